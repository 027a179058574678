// The settings window under the offscreen platform: its fields and their
// checks, what OK writes and where, the environment's values, the password
// and the keyring, "Проверить" against the service doubles, and the next
// search running with what was written, without a restart.

#include "formfixture.h"
#include "gui/settings/accountcheck.h"
#include "gui/settings/settingswindow.h"
#include "memorypasswordstore.h"
#include "servicedouble.h"
#include "testfiles.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/tokentracking.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

namespace Samples = TrackingApiSamples;

// Finds a child at any depth by type and object name. The names set in the window are therefore a
// contract with these tests, and a child of another type under the same name counts as missing. A
// miss ends the whole run through qFatal, so callers use the pointer without a null check.
template <typename Widget> Widget* Part(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("the settings window has no %s", name);
    return widget;
}

QLineEdit* Line(const QWidget& w, const char* name) {
    return Part<QLineEdit>(w, name);
}
// Takes a QString because the names are often put together, such as hostEdit with Problem, Note or
// Label added. The temporary behind qPrintable lives until the call returns.
QLabel* Label(const QWidget& w, const QString& name) {
    return Part<QLabel>(w, qPrintable(name));
}
QPushButton* OkButton(const QWidget& w) {
    return Part<QPushButton>(w, "okButton");
}

// Replaces a field's text as the user does: select all, type.
void Retype(QLineEdit* edit, const QString& text) {
    // An empty text leaves the field cleared, as no key follows the deletion. That is how the rows
    // with an empty value are made.
    edit->selectAll();
    edit->del();
    // QTest types Latin-1 only; other letters come as an input method sends them.
    if (QString::fromLatin1(text.toLatin1()) == text)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
    // A failed comparison leaves only this helper: the failure is recorded, but the calling test
    // runs on. The same holds for the check in SettingsFixture::search.
    QCOMPARE(edit->text(), text);
}

// The service list's entries, in the order offered.
enum ServiceIndex { kTokenService = 0, kApiService = 1, kSiteService = 2 };

// The enum's value is used as the row of the list, so the two orders must stay the same.
// eachServiceShowsItsOwnFields checks the row's stored name for each of the three.
void Choose(QWidget& settings, ServiceIndex service) {
    Part<QComboBox>(settings, "serviceChoice")->setCurrentIndex(service);
}

// Every file under folder (its subfolders too) whose bytes hold needle.
QStringList FilesHolding(const QString& folder, const QByteArray& needle) {
    // The search is over raw bytes, hidden files included, so the needle has to be a run of bytes
    // that would stand unbroken in a file.
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (ReadFile(path).contains(needle))
            found.append(path);
    }
    return found;
}

// A main window in a temporary application folder with an in-memory
// keyring; the settings file of the mode and the window opened over it.
struct SettingsFixture {
    // The store goes into the services before a main window exists, because the body of the
    // constructor runs before the first window() call. The mode also decides which path
    // settingsPath() returns.
    explicit SettingsFixture(RunMode mode = RunMode::Portable) : form(mode) {
        form.services.passwordStore = store;
    }

    // The file name is joined straight to appDir(), which therefore has to end with a slash, while
    // the home folder's path gets one here.
    QString settingsPath() const {
        return form.mode == RunMode::Installed
                   ? form.homeDirectory.path() + QStringLiteral("/config/Zelmora/zelmora.ini")
                   : form.appDir() + QStringLiteral("zelmora.ini");
    }

    // The main window is made on first use. Until then a test may still write the settings file or
    // change the environment and the settings in form.services; open() and search() both come
    // through here, so such preparation belongs before either of them.
    MainWindow& window() {
        if (!form.shell)
            form.create();
        return form.window();
    }

    // The reference lasts only as long as the dialog. Tests that open the window a second time
    // first wait until the closed one is gone from the main window's children.
    SettingsWindow& open() {
        window();
        SettingsWindow* settings = form.shell->OpenSettings();
        if (!settings)
            qFatal("no settings window");
        return *settings;
    }

    // OK pressed as the user does: Enter in a field.
    bool pressOk(SettingsWindow& settings, const char* field = "loginEdit") {
        // Enter reaches the dialog through the field, and a dialog passes it to its default button
        // only while that button is enabled. So the result is false when a bad field blocks OK,
        // which fieldChecks relies on.
        QSignalSpy accepted(&settings, &QDialog::accepted);
        QTest::keyClick(Line(settings, field), Qt::Key_Return);
        return accepted.size() == 1;
    }

    // Drives the main window that is already there, so a search after pressOk shows what the
    // running program took over from the dialog.
    void search(const QString& number) {
        numberBox(window())->setEditText(number);
        QTest::mouseClick(searchButton(window()), Qt::LeftButton);
        QVERIFY(form.waitForSearchEnd());
    }

    // Shared with form.services, so a test can read in entries what the program put into the
    // keyring.
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    FormFixture form;
};

} // namespace

// Each test builds its own SettingsFixture, with its own folders and keyring, so no order between
// the tests matters. The service doubles are real local servers, created before the fixture's
// window where a test needs their address. Several data functions are shared: the run modes and
// the remember choice each serve two tests.
class TestSettingsWindow : public QObject {
    Q_OBJECT

private slots:
    void gearButtonOpensTheWindow();
    void fieldChecks_data();
    void fieldChecks();
    void writesOnlyWhatChanged_data();
    void writesOnlyWhatChanged();
    void cancelAndUnchangedWriteNothing();
    void environmentValuesAreReadOnly();
    void updateSiteOnlyWhenPortable_data();
    void updateSiteOnlyWhenPortable();
    void passwordNeverReachesAFile_data();
    void passwordNeverReachesAFile();
    void checkSaysWhetherTheAccountWorks_data();
    void checkSaysWhetherTheAccountWorks();
    void nextSearchUsesTheNewSettings();
    void changedAccountDropsTheRememberedPassword_data();
    void changedAccountDropsTheRememberedPassword();
    void keyboardAndSize();
    void eachServiceShowsItsOwnFields_data();
    void eachServiceShowsItsOwnFields();
    void tokenNeverReachesAFile_data();
    void tokenNeverReachesAFile();
    void checkSaysWhetherTheTokenWorks_data();
    void checkSaysWhetherTheTokenWorks();
    void apiLoginOfAnOldFile();
    void siteLoginOfAnOldFileKeepsTheApisLogin_data();
    void siteLoginOfAnOldFileKeepsTheApisLogin();
    void screenshotAt800x600();
};

void TestSettingsWindow::gearButtonOpensTheWindow() {
    SettingsFixture f;
    MainWindow& window = f.window();
    auto* gear = Part<QToolButton>(window, "settingsButton");
    QVERIFY(!gear->toolTip().isEmpty());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(900, 500);
    // The layout follows the resize through the event loop, hence the retry. right() is the last
    // column inside a rectangle, so in a window 900 wide a button at the edge ends at 899.
    QTRY_COMPARE(printButton(window)->geometry().right(), 899);
    // At the right end of the top band, just left of Print.
    QCOMPARE(gear->geometry().right() + 1, printButton(window)->x());
    QCOMPARE(gear->y(), printButton(window)->y());
    // bottom() is the last row inside the button, so being less than the band's height means the
    // button does not stick out below it.
    QVERIFY(gear->geometry().bottom() < topBand(window)->height());

    QTest::mouseClick(gear, Qt::LeftButton);
    // The dialog is looked up as a child of the main window, which is also how the later tests
    // notice that a closed one has gone.
    auto* settings = window.findChild<SettingsWindow*>();
    QVERIFY(settings);
    QVERIFY(settings->isVisible());
    // A second click raises the same window.
    QTest::mouseClick(gear, Qt::LeftButton);
    QCOMPARE(window.findChildren<SettingsWindow*>().size(), 1);
}

void TestSettingsWindow::fieldChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem"); // a part of the reason; empty: the value is good

    // The row's name carries the field and the text, so a failure says which value was judged
    // wrongly. An empty problem marks the value as good.
    const auto good = [](const char* field, const QString& text) {
        QTest::addRow("%s good: %s", field, qPrintable(text)) << field << text << QString();
    };
    // The reason is a fragment in Russian and is searched for inside the label's text, so the rest
    // of the sentence may change without touching the table.
    const auto bad = [](const char* field, const QString& text, const char* problem) {
        QTest::addRow("%s bad: %s", field, qPrintable(text))
            << field << text << QString::fromUtf8(problem);
    };
    good("hostEdit", QStringLiteral("tracking.example.ru"));
    good("hostEdit", QStringLiteral("127.0.0.1:8080"));
    // An empty host is accepted by the window: a fresh install has none, and the search is what
    // then reports it, as nextSearchUsesTheNewSettings shows.
    good("hostEdit", QString());
    bad("hostEdit", QStringLiteral("http://tracking.example.ru"), "без http://");
    bad("hostEdit", QStringLiteral("tracking.example.ru/servlet"), "без пути");
    // A blank gets the same reason as a path, while a colon with no port after it gets a different
    // one.
    bad("hostEdit", QStringLiteral("tracking example"), "без пути");
    bad("hostEdit", QStringLiteral("tracking.example.ru:"), "Неверное имя");

    good("apiUrlEdit", QStringLiteral("https://tracking.russianpost.ru/rtm34"));
    good("apiUrlEdit", QStringLiteral("http://127.0.0.1:8080/rtm34"));
    good("apiUrlEdit", QStringLiteral("http://localhost/rtm34"));
    good("apiUrlEdit", QStringLiteral("http://[::1]:9000/rtm34"));
    bad("apiUrlEdit", QStringLiteral("http://tracking.example.ru/rtm34"), "только для этого");
    bad("apiUrlEdit", QStringLiteral("http://192.168.1.5/rtm34"), "только для этого");
    bad("apiUrlEdit", QStringLiteral("ftp://tracking.example.ru/rtm34"), "https://");
    bad("apiUrlEdit", QStringLiteral("tracking.russianpost.ru/rtm34"), "https://");
    bad("apiUrlEdit", QString(), "Укажите адрес");

    good("loginEdit", QStringLiteral("post"));
    bad("loginEdit", QString(), "Укажите имя");
    good("apiLoginEdit", QStringLiteral("shop-17"));
    bad("apiLoginEdit", QString(), "Укажите имя");

    good("tokenUrlEdit", QString::fromLatin1(kDefaultTokenTrackingUrl));
    good("tokenUrlEdit", QStringLiteral("http://127.0.0.1:8125/tracking/api/external/v1/info"));
    bad("tokenUrlEdit", QStringLiteral("http://postapi.example.ru/tracking"), "только для этого");
    bad("tokenUrlEdit", QString(), "Укажите адрес");

    // Unlike the two service addresses, the update site may be left empty. When given, it has to
    // end with a slash, and plain http on this computer is accepted here too.
    good("updateSiteEdit", QString());
    good("updateSiteEdit", QStringLiteral("https://updates.example.ru/zelmora/"));
    good("updateSiteEdit", QStringLiteral("http://127.0.0.1:9000/"));
    bad("updateSiteEdit", QStringLiteral("https://updates.example.ru/zelmora"), "знаком /");
    bad("updateSiteEdit", QStringLiteral("file:///srv/updates/"), "http://");

    // Both ends of the range are good and the next value outside is bad. Text that is no number,
    // and an empty field, get the same reason as a number out of range.
    good("intervalEdit", QStringLiteral("0"));
    good("intervalEdit", QStringLiteral("10080"));
    bad("intervalEdit", QStringLiteral("10081"), "от 0 до 10080");
    bad("intervalEdit", QStringLiteral("-1"), "от 0 до 10080");
    bad("intervalEdit", QStringLiteral("4ч"), "от 0 до 10080");
    bad("intervalEdit", QString(), "от 0 до 10080");
    good("dailyLimitEdit", QStringLiteral("1"));
    good("dailyLimitEdit", QStringLiteral("100000"));
    bad("dailyLimitEdit", QStringLiteral("0"), "от 1 до 100000");
    bad("dailyLimitEdit", QStringLiteral("100001"), "от 1 до 100000");
    good("parallelEdit", QStringLiteral("1"));
    good("parallelEdit", QStringLiteral("8"));
    bad("parallelEdit", QStringLiteral("0"), "от 1 до 8");
    bad("parallelEdit", QStringLiteral("9"), "от 1 до 8");

    // Empty, a bare file name and a full path all pass. A database address is refused as not being
    // a path, and an existing folder is refused with a reason of its own.
    good("databaseEdit", QString());
    good("databaseEdit", QStringLiteral("office.sqlite"));
    good("databaseEdit", QStringLiteral("/srv/lists/office.sqlite"));
    bad("databaseEdit", QStringLiteral("postgresql://db.example.ru/watch"), "путь к файлу");
    // The temporary folder is used because it surely exists on the machine that runs the test, and
    // the rule depends on what is on the disk.
    bad("databaseEdit", QDir::tempPath(), "Это папка");
}

void TestSettingsWindow::fieldChecks() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, problem);
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    // A fresh install: every field starts good.
    QVERIFY(OkButton(settings)->isEnabled());

    // A field is checked while its service is the one chosen.
    if (field == QLatin1String("apiUrlEdit") || field == QLatin1String("apiLoginEdit"))
        Choose(settings, kApiService);
    // The fixture starts with the site chosen, so without this switch a bad token address would
    // not be judged and OK would stay enabled.
    if (field == QLatin1String("tokenUrlEdit"))
        Choose(settings, kTokenService);
    QLineEdit* edit = Line(settings, qPrintable(field));
    Retype(edit, text);
    // Each field's helper labels are named after it: the field's name with Problem for the reason
    // and Label for the caption.
    QLabel* reason = Label(settings, field + QStringLiteral("Problem"));
    QLabel* summary = Label(settings, QStringLiteral("problemSummary"));
    if (problem.isEmpty()) {
        // isHidden() asks about the label itself. isVisible() would be false for a field on a tab
        // page that is not in front, and the check would pass without proving anything.
        QVERIFY2(reason->isHidden(), qPrintable(reason->text()));
        QVERIFY(OkButton(settings)->isEnabled());
        QVERIFY(summary->isHidden());
        return;
    }
    QVERIFY(!reason->isHidden());
    QVERIFY2(reason->text().contains(problem), qPrintable(reason->text()));
    QVERIFY(edit->property("invalid").toBool());
    QVERIFY(!OkButton(settings)->isEnabled());
    // OK covers all pages at once, so the summary has to be readable from any of them. The caption
    // is compared without its last character.
    QVERIFY(!summary->isHidden());
    // It names the field, which may be on another page.
    QVERIFY2(summary->text().contains(
                 Label(settings, field + QStringLiteral("Label"))->text().chopped(1)),
             qPrintable(summary->text()));
    // Enter does not get past it either.
    QVERIFY(!f.pressOk(settings, qPrintable(field)));
    // The refused Enter must not have saved part of the input: on a fresh fixture the file still
    // does not exist.
    QVERIFY(!QFile::exists(f.settingsPath()));
}

void TestSettingsWindow::writesOnlyWhatChanged_data() {
    QTest::addColumn<RunMode>("mode");
    QTest::newRow("portable") << RunMode::Portable;
    QTest::newRow("installed") << RunMode::Installed;
}

// Compares the whole file after a save, so a comment, a blank line or the unknown [custom] section
// lost on the way fails the test as surely as a wrong value.
void TestSettingsWindow::writesOnlyWhatChanged() {
    QFETCH(RunMode, mode);
    SettingsFixture f(mode);
    const QByteArray before = "; Настройки Zelmora, записаны рукой\n"
                              "[service]\n"
                              "# our office's site\n"
                              "host=old.example.ru\n"
                              "login=office\n"
                              "\n"
                              "[custom]\n"
                              "mine=1, 2\n";
    // In installed mode the file's folder lies two levels below the home folder and may not exist
    // yet. For a folder that is already there mkpath simply succeeds.
    QVERIFY(QDir().mkpath(QFileInfo(f.settingsPath()).absolutePath()));
    QVERIFY(WriteFile(f.settingsPath(), before));
    SettingsWindow& settings = f.open();
    QCOMPARE(Line(settings, "hostEdit")->text(), QStringLiteral("old.example.ru"));
    QCOMPARE(Line(settings, "loginEdit")->text(), QStringLiteral("office"));
    // The file has no [watch] section, so 2 is the built-in value; it must not be written unless
    // the user changes it.
    QCOMPARE(Line(settings, "parallelEdit")->text(), QStringLiteral("2"));

    Retype(Line(settings, "hostEdit"), QStringLiteral("new.example.ru"));
    Retype(Line(settings, "parallelEdit"), QStringLiteral("4"));
    Part<QCheckBox>(settings, "noticesBox")->click();
    // Changed and changed back: not a change.
    Retype(Line(settings, "loginEdit"), QStringLiteral("someone"));
    // What counts is the value at the moment of OK compared with the one the window opened with,
    // not whether the field was touched in between.
    Retype(Line(settings, "loginEdit"), QStringLiteral("office"));
    QVERIFY(f.pressOk(settings));

    // host is replaced in place and [watch] is added at the end. Its keys do not follow the order
    // of typing: parallel was changed first, yet notices comes before it.
    QCOMPARE(QString::fromUtf8(ReadFile(f.settingsPath())),
             QString::fromUtf8("; Настройки Zelmora, записаны рукой\n"
                               "[service]\n"
                               "# our office's site\n"
                               "host=new.example.ru\n"
                               "login=office\n"
                               "\n"
                               "[custom]\n"
                               "mine=1, 2\n"
                               "\n"
                               "[watch]\n"
                               "notices=false\n"
                               "parallel=4\n"));
    // Nothing else was made beside it.
    QCOMPARE(QDir(QFileInfo(f.settingsPath()).absolutePath()).entryList(QDir::Files),
             QStringList{QStringLiteral("zelmora.ini")});
    // An installed copy must leave its program folder alone, so the file may appear only under the
    // home folder.
    if (mode == RunMode::Installed)
        QVERIFY(!QFile::exists(f.form.appDir() + QStringLiteral("zelmora.ini")));
}

void TestSettingsWindow::cancelAndUnchangedWriteNothing() {
    SettingsFixture f;
    {
        // The reference lives only in this block, because the dialog is deleted some time after
        // Escape closes it.
        SettingsWindow& settings = f.open();
        Retype(Line(settings, "hostEdit"), QStringLiteral("typed.example.ru"));
        QSignalSpy rejected(&settings, &QDialog::rejected);
        QTest::keyClick(Line(settings, "hostEdit"), Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
    }
    // Deletion happens in the event loop, so the test has to wait. Otherwise the next open() could
    // meet the old dialog, with the typed host still in it.
    QTRY_VERIFY(!f.window().findChild<SettingsWindow*>());
    QVERIFY(!QFile::exists(f.settingsPath()));
    // OK with nothing changed makes no file either.
    QVERIFY(f.pressOk(f.open()));
    QVERIFY(!QFile::exists(f.settingsPath()));
}

// The environment goes before the file: the field shows the environment's value, cannot be edited,
// names its variable in a note, and is left out of what OK writes.
void TestSettingsWindow::environmentValuesAreReadOnly() {
    SettingsFixture f;
    // All four variables are inserted before open(), which builds the main window and the dialog
    // from these services.
    f.form.services.environment.insert(QStringLiteral("ZELMORA_SERVICE_HOST"),
                                       QStringLiteral("env.example.ru"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_WATCH_PARALLEL"),
                                       QStringLiteral("6"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_SERVICE_PASSWORD"),
                                       QStringLiteral("FromEnv1"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_WATCH_NOTICES"),
                                       QStringLiteral("false"));
    // The file names another host on purpose. It must not be shown while the variable is set, and
    // it must still be in the file after the save.
    QVERIFY(WriteFile(f.settingsPath(), "[service]\nhost=file.example.ru\n"));
    SettingsWindow& settings = f.open();

    const struct {
        const char* field;
        const char* variable;
        QString shown;
    } overridden[] = {{"hostEdit", "ZELMORA_SERVICE_HOST", QStringLiteral("env.example.ru")},
                      {"parallelEdit", "ZELMORA_WATCH_PARALLEL", QStringLiteral("6")}};
    for (const auto& field : overridden) {
        QLineEdit* edit = Line(settings, field.field);
        QCOMPARE(edit->text(), field.shown);
        QVERIFY(edit->isReadOnly());
        // A key press is tried as well as the flag. In an editable field the 9 would turn the
        // shown 6 into 69.
        QTest::keyClicks(edit, QStringLiteral("9"));
        QCOMPARE(edit->text(), field.shown);
        const QString note = Label(settings, QLatin1String(field.field) + "Note")->text();
        QVERIFY2(note.contains(QLatin1String(field.variable)), qPrintable(note));
    }
    // A check box has no read-only state, so it is disabled instead. It is on by default, so being
    // unchecked shows that the variable's false was taken.
    QVERIFY(!Part<QCheckBox>(settings, "noticesBox")->isEnabled());
    QVERIFY(!Part<QCheckBox>(settings, "noticesBox")->isChecked());
    QVERIFY(Label(settings, QStringLiteral("noticesBoxNote"))
                ->text()
                .contains(QStringLiteral("ZELMORA_WATCH_NOTICES")));
    QVERIFY(Line(settings, "passwordEdit")->isReadOnly());
    QVERIFY(Label(settings, QStringLiteral("passwordEditNote"))
                ->text()
                .contains(QStringLiteral("ZELMORA_SERVICE_PASSWORD")));
    // A field the environment does not set stays editable.
    QVERIFY(!Line(settings, "loginEdit")->isReadOnly());

    Retype(Line(settings, "loginEdit"), QStringLiteral("office"));
    // Only the login was edited, so the environment's host and its number of parallel requests
    // must not leak into the file: host keeps the file's own value and no [watch] section appears.
    QVERIFY(f.pressOk(settings));
    // The API keeps the login it had (the usual one) under its own key.
    QCOMPARE(ReadFile(f.settingsPath()),
             QByteArray("[service]\nhost=file.example.ru\napi_login=post\nlogin=office\n"));
}

void TestSettingsWindow::updateSiteOnlyWhenPortable_data() {
    writesOnlyWhatChanged_data();
}

void TestSettingsWindow::updateSiteOnlyWhenPortable() {
    QFETCH(RunMode, mode);
    SettingsFixture f(mode);
    SettingsWindow& settings = f.open();
    // Asked directly and not through Part, because in installed mode the field is rightly missing
    // and Part would end the run.
    const bool shown = settings.findChild<QLineEdit*>(QStringLiteral("updateSiteEdit")) != nullptr;
    QCOMPARE(shown, mode == RunMode::Portable);
    // In installed mode the whole page is left out, not just its field, which leaves two tabs of
    // three.
    QCOMPARE(Part<QTabWidget>(settings, "settingsTabs")->count(),
             mode == RunMode::Portable ? 3 : 2);
}

void TestSettingsWindow::passwordNeverReachesAFile_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembered") << true;
    QTest::newRow("for this run") << false;
}

// Saves an account and then searches the folders for the password's bytes. The remember choice may
// only decide whether the keyring gets an entry; the running program has the password either way.
void TestSettingsWindow::passwordNeverReachesAFile() {
    QFETCH(bool, remember);
    // Installed mode keeps the settings and the program in two separate folders, and both are
    // scanned below.
    SettingsFixture f(RunMode::Installed);
    TrackingApiDouble api;
    SettingsWindow& settings = f.open();
    Choose(settings, kApiService);
    Retype(Line(settings, "apiUrlEdit"), api.url());
    Retype(Line(settings, "apiLoginEdit"), QLatin1String(Samples::kLogin));
    Retype(Line(settings, "passwordEdit"), QLatin1String(Samples::kPassword));
    Part<QCheckBox>(settings, "rememberBox")->setChecked(remember);
    QVERIFY(f.pressOk(settings, "apiLoginEdit"));

    const QByteArray password = Samples::kPassword;
    for (const QString& folder : {f.form.homeDirectory.path(), f.form.appDirectory.path()})
        QCOMPARE(FilesHolding(folder, password), QStringList());
    // Shows that the save took place. Without it the empty search result above could simply mean
    // that nothing was written at all.
    QVERIFY(ReadFile(f.settingsPath()).contains("api=tracking-api"));
    const QString entry = QLatin1String(Samples::kLogin) + QStringLiteral("@127.0.0.1:") +
                          QString::number(api.port());
    if (remember)
        QCOMPARE(f.store->entries[entry], QString::fromLatin1(password));
    else
        QVERIFY(f.store->entries.empty());

    // Either way the next search signs in with it and asks nobody.
    f.search(QLatin1String(Samples::kUnknownItem));
    // The answer that nothing was found comes only after the service has accepted the login, so
    // this text also proves that the typed password was sent.
    QCOMPARE(busyText(f.window())->text(), QStringLiteral("Сведения об отправлении не найдены."));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 0);
}

void TestSettingsWindow::checkSaysWhetherTheAccountWorks_data() {
    QTest::addColumn<bool>("useApi");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("reachable");
    // The verdict travels through the table as an int and is cast back in the test, so the enum
    // needs no registration as a column type.
    QTest::addColumn<int>("verdict");
    using Verdict = AccountCheckResult::Verdict;
    QTest::newRow("API, right password") << true << true << true << int(Verdict::Works);
    QTest::newRow("API, wrong password") << true << false << true << int(Verdict::Refused);
    QTest::newRow("site, right password") << false << true << true << int(Verdict::Works);
    QTest::newRow("site, wrong password") << false << false << true << int(Verdict::Refused);
    QTest::newRow("API not reachable") << true << true << false << int(Verdict::Failed);
}

// One button serves both the site and the API. The test checks the text for each verdict, that
// only the chosen service was asked, and that asking left no trace on disk or in the keyring.
void TestSettingsWindow::checkSaysWhetherTheAccountWorks() {
    QFETCH(bool, useApi);
    QFETCH(bool, rightPassword);
    QFETCH(bool, reachable);
    QFETCH(int, verdict);
    // Both doubles run in every row, so a question sent to the wrong service is counted there and
    // does not get lost.
    TrackingApiDouble api;
    ServiceDouble site;
    if (!reachable)
        api.refuseConnections();
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    Choose(settings, useApi ? kApiService : kSiteService);
    // Both addresses are typed whichever service is chosen. The unchosen one is thus a working
    // address too, and the empty request list further down means something.
    Retype(Line(settings, "hostEdit"), site.host());
    Retype(Line(settings, "apiUrlEdit"), api.url());
    if (useApi)
        Retype(Line(settings, "apiLoginEdit"), QLatin1String(Samples::kLogin));
    else
        Retype(Line(settings, "loginEdit"), QStringLiteral("post"));
    // The site and the API share one password field but the doubles expect different passwords, so
    // the right one depends on the service of the row.
    const QString password =
        rightPassword ? QLatin1String(useApi ? Samples::kPassword : ServiceDouble::kPassword)
                      : QStringLiteral("Wrong123");
    Retype(Line(settings, "passwordEdit"), password);

    QLabel* result = Label(settings, QStringLiteral("checkResult"));
    auto* check = Part<QPushButton>(settings, "checkButton");
    QTest::mouseClick(check, Qt::LeftButton);
    // The window goes on while the service is asked.
    QVERIFY(!check->isEnabled());
    // The button coming back is the sign that the check has ended. The result text must not be
    // read before that, as it would not be the answer yet.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 10000);
    const QString text = result->text();
    switch (AccountCheckResult::Verdict(verdict)) {
    case AccountCheckResult::Verdict::Works:
        QVERIFY2(text.startsWith(QStringLiteral("Учетная запись работает")), qPrintable(text));
        break;
    case AccountCheckResult::Verdict::Refused:
        QVERIFY2(text.contains(QStringLiteral("не приняла имя пользователя или пароль")),
                 qPrintable(text));
        break;
    case AccountCheckResult::Verdict::Failed:
        QVERIFY2(text.startsWith(QStringLiteral("Проверить учетную запись не удалось: служба не "
                                                "ответила: ")),
                 qPrintable(text));
        break;
    }
    // With the API refusing connections there is no request to count on its side. What can still
    // be checked is that the program did not turn to the site instead.
    if (!reachable) {
        QVERIFY(site.requests().isEmpty());
    } else if (useApi) {
        // One check costs exactly one request, and it carries the special check number, not an
        // item the user has entered.
        const auto asked = api.requests();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.front().body.contains(kAccountCheckNumber));
        QVERIFY(site.requests().isEmpty());
    } else {
        // For the site the sign-in page alone decides, so one request to it is all that is
        // expected.
        QCOMPARE(site.requestsTo("/servlet/user").size(), 1);
        QVERIFY(api.requests().isEmpty());
    }
    // A check writes nothing and keeps nothing.
    QVERIFY(!QFile::exists(f.settingsPath()));
    // The typed password is used for the question only. It gets into the keyring through OK, which
    // was not pressed here.
    QVERIFY(f.store->entries.empty());
}

// The same main window searches twice with the dialog used in between. The second search succeeds
// without a new window, which is what shows that no restart is needed.
void TestSettingsWindow::nextSearchUsesTheNewSettings() {
    TrackingApiDouble api;
    SettingsFixture f;
    MainWindow& window = f.window();
    // A fresh install: the site without a host.
    f.search(QLatin1String(Samples::kUnknownItem));
    QVERIFY(busyText(window)->text().startsWith(QStringLiteral("Не задан адрес")));
    auto* offer = Part<QPushButton>(window, "settingsOffer");
    // The main window is not shown in this test, so isVisible() would be false. isVisibleTo asks
    // whether the button would appear once the window does.
    QVERIFY(offer->isVisibleTo(&window));
    // The button's geometry is relative to the panel, the panel's to the window. With the panel at
    // 0,60 a button at 10,80 moves to 10,140 and can then be compared with the panel's own
    // rectangle.
    QVERIFY(busyPanel(window)->geometry().contains(
        offer->geometry().translated(busyPanel(window)->pos())));

    QTest::mouseClick(offer, Qt::LeftButton);
    auto* settings = window.findChild<SettingsWindow*>();
    QVERIFY(settings);
    Choose(*settings, kApiService);
    Retype(Line(*settings, "apiUrlEdit"), api.url());
    Retype(Line(*settings, "apiLoginEdit"), QLatin1String(Samples::kLogin));
    Retype(Line(*settings, "passwordEdit"), QLatin1String(Samples::kPassword));
    QVERIFY(f.pressOk(*settings, "apiLoginEdit"));

    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(busyText(window)->text(), QStringLiteral("Сведения об отправлении не найдены."));
    QVERIFY(!offer->isVisibleTo(&window));
    // One request in all: the first search stopped at the missing host and did not reach any
    // service.
    QCOMPARE(api.requestsTo(TrackingApiDouble::Route::History).size(), 1);
    QCOMPARE(f.form.dialogs.passwordPrompts(), 0);
}

void TestSettingsWindow::changedAccountDropsTheRememberedPassword_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("prompts"); // password prompts after the change
    QTest::newRow("another login") << "apiLoginEdit"
                                   << "someone-else" << 1;
    QTest::newRow("only the watch list") << "parallelEdit"
                                         << "3" << 0;
}

// The password typed at a prompt belongs to the account it was typed for. Changing the login must
// bring a new prompt, while saving something unrelated must not ask the user again.
void TestSettingsWindow::changedAccountDropsTheRememberedPassword() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, prompts);
    TrackingApiDouble api;
    SettingsFixture f;
    QVERIFY(
        WriteFile(f.settingsPath(), "[service]\napi=tracking-api\napi_url=" + api.url().toUtf8() +
                                        "\nlogin=" + Samples::kLogin + "\n"));
    // As the program read them at start.
    ServiceSettings& started = f.form.services.settings.service;
    started.api = ServiceApi::TrackingApi;
    started.apiName = QStringLiteral("tracking-api");
    started.apiUrl = api.url();
    started.login = QLatin1String(Samples::kLogin);
    // Only one answer is queued, for the first prompt. Where a second prompt follows, the test
    // just counts it and does not need the search to succeed.
    f.form.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(Samples::kPassword), false});
    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 1);

    SettingsWindow& settings = f.open();
    Retype(Line(settings, qPrintable(field)), text);
    QVERIFY(f.pressOk(settings));
    f.search(QLatin1String(Samples::kUnknownItem));
    // The first search has already asked once, so another login gives 2 in total and a change to
    // the watch list stays at 1.
    QCOMPARE(f.form.dialogs.passwordPrompts(), 1 + prompts);
}

void TestSettingsWindow::keyboardAndSize() {
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    // Both the wanted and the real size are checked: a size hint over 800x600 would show as
    // cut-off fields on a small screen even if the window itself were held back.
    const QSize size = settings.sizeHint();
    QVERIFY2(size.width() <= 800 && size.height() <= 600,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QVERIFY(settings.width() <= 800 && settings.height() <= 600);

    // Tab goes through the service page in reading order.
    QWidget* first = Part<QComboBox>(settings, "serviceChoice");
    QStringList order{first->objectName()};
    // The focus chain is a ring, so the walk ends when it is back at the start, or after twelve
    // names. Hidden, disabled and unnamed widgets and those Tab skips are passed over, as the user
    // would not stop there.
    for (QWidget* next = first->nextInFocusChain(); next != first && order.size() < 12;
         next = next->nextInFocusChain())
        if (next->isVisibleTo(&settings) && (next->focusPolicy() & Qt::TabFocus) &&
            !next->objectName().isEmpty() && next->isEnabled())
            order.append(next->objectName());
    // A fresh install asks the site: the API's and the token's fields are not shown.
    const QStringList expected{QStringLiteral("serviceChoice"), QStringLiteral("hostEdit"),
                               QStringLiteral("loginEdit"),     QStringLiteral("passwordEdit"),
                               QStringLiteral("rememberBox"),   QStringLiteral("checkButton")};
    // Only the first six names are fixed. What follows on the way to the buttons is left open.
    QCOMPARE(order.mid(0, expected.size()), expected);
    // indexOf gives -1 for a name that is not in the list, so a missing OK or Cancel button fails
    // these comparisons too.
    QVERIFY(order.indexOf(QStringLiteral("okButton")) >
            order.indexOf(QStringLiteral("checkButton")));
    QVERIFY(order.indexOf(QStringLiteral("cancelButton")) >
            order.indexOf(QStringLiteral("okButton")));

    // A reason that appears gets its room: none of its lines is cut off.
    Choose(settings, kApiService);
    Retype(Line(settings, "apiUrlEdit"), QStringLiteral("http://tracking.example.ru/rtm34"));
    QLabel* reason = Label(settings, QStringLiteral("apiUrlEditProblem"));
    QTRY_VERIFY(reason->isVisible());
    // For wrapped text heightForWidth gives the height all lines need at the present width. A
    // smaller label would cut the last line. The layout is redone in the event loop, hence the
    // retry.
    QTRY_VERIFY(reason->height() >= reason->heightForWidth(reason->width()));
    // The room for the reason must not come from growing past a screen 600 high.
    QVERIFY(settings.height() <= 600);
}

// The shown column lists the fields that must be visible. Each other field the test goes through
// must be hidden, so a field left over from another service fails the row.
void TestSettingsWindow::eachServiceShowsItsOwnFields_data() {
    QTest::addColumn<int>("service");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("token service")
        << int(kTokenService) << "tracking-token" << QStringList{"tokenUrlEdit", "tokenEdit"};
    QTest::newRow("SOAP API") << int(kApiService) << "tracking-api"
                              << QStringList{"apiUrlEdit", "apiLoginEdit", "passwordEdit"};
    QTest::newRow("site") << int(kSiteService) << "site"
                          << QStringList{"hostEdit", "loginEdit", "passwordEdit"};
}

// The token service comes first, as the Russian Post's current one; each
// service shows only the fields it asks with, and a problem in a field of
// another service keeps nobody from OK.
void TestSettingsWindow::eachServiceShowsItsOwnFields() {
    QFETCH(int, service);
    QFETCH(QString, name);
    QFETCH(QStringList, shown);
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    // isVisible() is true only when the window and all parents are shown, so the dialog has to be
    // on screen before the loop below.
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    auto* choice = Part<QComboBox>(settings, "serviceChoice");
    // The row's data is the name that goes into the file as api=, so the text shown to the user
    // can change without touching saved settings.
    QCOMPARE(choice->itemData(0).toString(), QStringLiteral("tracking-token"));
    QVERIFY2(choice->itemText(0).contains(QStringLiteral("API Трекинга")),
             qPrintable(choice->itemText(0)));
    QVERIFY2(choice->itemText(0).contains(QStringLiteral("рекомендуется")),
             qPrintable(choice->itemText(0)));
    QCOMPARE(choice->count(), 3);

    // A bad value in the site's field, which only the site asks with.
    Retype(Line(settings, "hostEdit"), QStringLiteral("http://tracking.example.ru"));
    // The bad host is typed while the site is still chosen, so OK is disabled at this point.
    // Changing the service has to judge the fields again, or OK would stay disabled.
    choice->setCurrentIndex(service);
    QCOMPARE(choice->currentData().toString(), name);
    for (const char* field : {"hostEdit", "loginEdit", "apiUrlEdit", "apiLoginEdit", "passwordEdit",
                              "tokenUrlEdit", "tokenEdit"}) {
        const bool visible = Line(settings, field)->isVisible();
        QVERIFY2(visible == shown.contains(QLatin1String(field)), field);
        // A caption has to come and go with its field; one left behind would stand beside an empty
        // place.
        QVERIFY2(Label(settings, QLatin1String(field) + "Label")->isVisible() == visible, field);
    }
    // The bad host counts only in the site's row. In the other two OK is enabled although the text
    // is still in the hidden field.
    QCOMPARE(OkButton(settings)->isEnabled(), name != QLatin1String("site"));
    // Проверить stays, for every service.
    QVERIFY(Part<QPushButton>(settings, "checkButton")->isVisible());
}

void TestSettingsWindow::tokenNeverReachesAFile_data() {
    passwordNeverReachesAFile_data();
}

// A token pasted into its field (about 1 KB, as the service issues them) is
// kept for the run, and in the keyring with "Запомнить"; OK writes the
// service and its address, never the token; the next search asks nobody.
void TestSettingsWindow::tokenNeverReachesAFile() {
    QFETCH(bool, remember);
    SettingsFixture f(RunMode::Installed);
    TokenApiDouble service;
    SettingsWindow& settings = f.open();
    Choose(settings, kTokenService);
    Retype(Line(settings, "tokenUrlEdit"), service.url());
    QLineEdit* token = Line(settings, "tokenEdit");
    QCOMPARE(token->echoMode(), QLineEdit::Password);
    const QString sample = QString::fromLatin1(TokenApiSamples::SampleToken());
    // The length guarantees that all three pieces cut below hold something: for 1100 characters
    // they would be 300, 400 and 400.
    QVERIFY(sample.size() > 1000);
    // As copied from a page that wrapped it: the spaces and breaks go, the token stays.
    const QString pasted = sample.left(300) + QStringLiteral(" \t ") + sample.mid(300, 400) +
                           QStringLiteral("  ") + sample.mid(700) + QStringLiteral(" ");
    // The real clipboard is used, since pasting is how a token gets into the field and typing
    // would not go the same way.
    QGuiApplication::clipboard()->setText(pasted);
    token->setFocus();
    token->paste();
    // The field keeps the whole text, gaps included, which also shows that no length limit cuts
    // it. The gaps are removed later, on the way to the keyring and the service.
    QCOMPARE(token->text(), pasted);
    QGuiApplication::clipboard()->clear();
    Part<QCheckBox>(settings, "rememberTokenBox")->setChecked(remember);
    QVERIFY(f.pressOk(settings, "tokenUrlEdit"));

    const QByteArray bytes = TokenApiSamples::SampleToken();
    // A piece of 50 bytes is looked for, not the whole token. Bytes 300 to 349 lie inside the
    // second pasted part, from 300 to 699, so they stand unbroken whether the token was stored as
    // pasted or cleaned.
    for (const QString& folder : {f.form.homeDirectory.path(), f.form.appDirectory.path()})
        QCOMPARE(FilesHolding(folder, bytes.mid(300, 50)), QStringList());
    const QByteArray ini = ReadFile(f.settingsPath());
    QVERIFY2(ini.contains("api=tracking-token"), ini.constData());
    QVERIFY2(ini.contains("token_url=" + service.url().toUtf8()), ini.constData());
    // Neither token_url= nor api=tracking-token contains token= as a run of characters, so only a
    // key holding the token itself would fail this.
    QVERIFY2(!ini.contains("token="), ini.constData());
    const QString entry =
        QStringLiteral("tracking-token:127.0.0.1:") + QString::number(service.port());
    // The keyring gets the cleaned token, equal to the sample and without the pasted gaps.
    if (remember)
        QCOMPARE(f.store->entries[entry], sample);
    else
        QVERIFY(f.store->entries.empty());

    // Either way the next search sends it and asks nobody.
    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(busyText(f.window())->text(), QStringLiteral("Сведения об отправлении не найдены."));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 0);
    QCOMPARE(service.requests().size(), 1);
    // The header is compared in full, so a blank or break left over from the paste would show
    // here.
    QCOMPARE(service.requests().first().header("Authorization"), "ApiKey " + bytes);
}

// The result may say that the token works only when the service's answer proves it. The rows
// therefore include answers that look like success or like the expected error but are neither.
void TestSettingsWindow::checkSaysWhetherTheTokenWorks_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("answer"); // when not empty, the service's answer
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QString>("said"); // the start of the result's text
    const QString right = QString::fromLatin1(TokenApiSamples::SampleToken());
    // An empty answer leaves the double to reply in its own way, and the status of 0 in those rows
    // is then not used.
    const QByteArray usual;
    QTest::newRow("right token") << right << true << usual << 0 << 1 << "Токен работает";
    QTest::newRow("wrong token") << "eyJ.wrong.token" << true << usual << 0 << 1
                                 << "Служба не приняла токен";
    // The count of 1 is not compared in this row: the double is gone by then, and the test skips
    // the request checks.
    QTest::newRow("service not reachable")
        << right << false << usual << 0 << 1 << "Проверить токен не удалось";
    // An empty field is reported without asking the service, hence no request.
    QTest::newRow("no token") << "" << true << usual << 0 << 0 << "Проверить токен не удалось";
    // Only the service's verdict on the number shows it took the token.
    QTest::newRow("200 proves nothing")
        << right << true << QByteArray(R"({"barcode":"0000"})") << 200 << 1
        << "Проверить токен не удалось: служба прислала неожиданный ответ (HTTP/1.1 200 OK)";
    // Status 400 alone is not enough: code 2001 is reported as unexpected, while the next row's
    // 400 with code 1003 means the token works, even with the code as a JSON number and not a
    // string.
    QTest::newRow("400 of another code")
        << right << true << QByteArray(R"({"code":"2001","desc":"Другое"})") << 400 << 1
        << "Проверить токен не удалось: служба прислала неожиданный ответ (HTTP/1.1 400 Bad "
           "Request)";
    QTest::newRow("code 1003 as a number")
        << right << true << QByteArray(R"({"code":1003,"desc":"Validation error"})") << 400 << 1
        << "Токен работает";
    // Copied from a page, with its line breaks: a token has no spaces of its own.
    QTest::newRow("pasted with line breaks")
        << " " + right.left(400) + "\r\n" + right.mid(400, 300) + "  " + right.mid(700) + "\n"
        << true << usual << 0 << 1 << "Токен работает";
    // Refused here, so not the service's fault.
    QTest::newRow("a letter no token has")
        << right.left(500) + QStringLiteral("Ж") + right.mid(500) << true << usual << 0 << 0
        << "Проверить токен не удалось: в токене есть знаки, которых в токене не бывает";
}

// Проверить asks the service for a malformed number: no real item is spent.
void TestSettingsWindow::checkSaysWhetherTheTokenWorks() {
    QFETCH(QString, token);
    QFETCH(bool, reachable);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    QFETCH(int, requests);
    QFETCH(QString, said);
    // Held in an optional so that it can be destroyed in the middle of the test, which closes its
    // port. The address has to be read before that, because the field still needs it.
    std::optional<TokenApiDouble> service(std::in_place);
    const QString url = service->url();
    // The prepared answer is tied to the check number, so it is given only if the window asks
    // about exactly that number.
    if (!answer.isEmpty())
        service->setAnswerBody(QLatin1String(kTokenCheckNumber), answer, status);
    if (!reachable)
        service.reset();
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    Choose(settings, kTokenService);
    Retype(Line(settings, "tokenUrlEdit"), url);
    // The text is set in one step and not typed, because one row holds line breaks.
    Line(settings, "tokenEdit")->setText(token);

    QLabel* result = Label(settings, QStringLiteral("checkResult"));
    auto* check = Part<QPushButton>(settings, "checkButton");
    QTest::mouseClick(check, Qt::LeftButton);
    // Unlike the account check, nothing here demands that the button was disabled first: rows
    // refused before any request may have ended already.
    QTRY_VERIFY_WITH_TIMEOUT(check->isEnabled(), 10000);
    QVERIFY2(result->text().startsWith(said), qPrintable(result->text()));
    // Every text contains the empty string, so for an empty token a control character the message
    // does not hold is looked for. The outer blanks are trimmed, or a token shown without them
    // would go unnoticed.
    QVERIFY2(!result->text().contains(token.isEmpty() ? QStringLiteral("\x01") : token.trimmed()),
             "the token is shown");
    // The whole token would not be found if the message showed only its start or the cleaned form,
    // so the first 40 characters are looked for as well.
    QVERIFY2(!result->text().contains(TokenApiSamples::SampleToken().left(40)),
             "the token is shown");
    if (service) {
        const auto asked = service->requests();
        QCOMPARE(asked.size(), requests);
        if (!asked.isEmpty()) {
            QCOMPARE(asked.first().queryValue(QStringLiteral("barcodeList")),
                     QLatin1String(kTokenCheckNumber));
            const QByteArray sent = asked.first().header("Authorization");
            // "ApiKey " takes positions 0 to 6, so the token begins at 7. A blank found from there
            // on would be one left inside the token.
            QVERIFY2(sent.indexOf(' ', 7) < 0 && !sent.contains('\n'), sent.left(60).constData());
        }
    }
    // A check writes nothing and keeps nothing.
    QVERIFY(!QFile::exists(f.settingsPath()));
    QVERIFY(f.store->entries.empty());
}

// A file of before the two logins keeps serving the API with its one login;
// the API's login, once changed, goes to a key of its own.
void TestSettingsWindow::apiLoginOfAnOldFile() {
    SettingsFixture f;
    const QByteArray before = "[service]\napi=tracking-api\nlogin=zelmora-demo\n";
    QVERIFY(WriteFile(f.settingsPath(), before));
    {
        SettingsWindow& settings = f.open();
        QCOMPARE(Line(settings, "apiLoginEdit")->text(), QStringLiteral("zelmora-demo"));
        QVERIFY(Line(settings, "apiLoginEdit")->isVisibleTo(&settings));
        // Opening such a file and pressing OK must not convert it: the API's login is only shown
        // from the old key, so nothing has changed and the bytes stay the same.
        QVERIFY(f.pressOk(settings, "apiLoginEdit"));
    }
    QCOMPARE(ReadFile(f.settingsPath()), before);
    // The closed dialog has to be gone first, or the next open() might return it with its old
    // state.
    QTRY_VERIFY(!f.window().findChild<SettingsWindow*>());

    SettingsWindow& settings = f.open();
    Retype(Line(settings, "apiLoginEdit"), QStringLiteral("shop-17"));
    QVERIFY(f.pressOk(settings, "apiLoginEdit"));
    // The old login line stays, as it is still the site's login. The new key goes after it, at the
    // end of the section.
    QCOMPARE(ReadFile(f.settingsPath()),
             QByteArray("[service]\napi=tracking-api\nlogin=zelmora-demo\napi_login=shop-17\n"));
}

void TestSettingsWindow::siteLoginOfAnOldFileKeepsTheApisLogin_data() {
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    // Both logins came from one line here. The line takes the new site login, and the old value
    // moves to api_login, so the API goes on as apiuser.
    QTest::newRow("the old key served both")
        << QByteArray("[service]\napi=site\nlogin=apiuser\n")
        << QByteArray("[service]\napi=site\nlogin=siteuser\napi_login=apiuser\n");
    // With no login in the file both services use post. Once a site login is written the API would
    // follow it, so post is written down as its own.
    QTest::newRow("no login yet: the API's stays the usual one")
        << QByteArray("[service]\napi=site\n")
        << QByteArray("[service]\napi=site\napi_login=post\nlogin=siteuser\n");
    // The API does not depend on the login key here, so its line must stay as it is and only the
    // site's login changes.
    QTest::newRow("the API's login has its own key")
        << QByteArray("[service]\napi=site\nlogin=apiuser\napi_login=shop-17\n")
        << QByteArray("[service]\napi=site\nlogin=siteuser\napi_login=shop-17\n");
}

// A file of before the two logins: its one login served the API too, so a
// new site login must not become the API's unseen at the next start.
void TestSettingsWindow::siteLoginOfAnOldFileKeepsTheApisLogin() {
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    SettingsFixture f;
    QVERIFY(WriteFile(f.settingsPath(), before));
    SettingsWindow& settings = f.open();
    Choose(settings, kSiteService);
    Retype(Line(settings, "loginEdit"), QStringLiteral("siteuser"));
    QVERIFY(f.pressOk(settings, "loginEdit"));
    // The exact text matters, as the order of the keys differs: a replaced login stays in its
    // place, while a login that is new comes after api_login.
    QCOMPARE(ReadFile(f.settingsPath()), after);
}

// The window at 800x600 with the token service's page: everything on it
// fits. The picture is kept as settings-token.png in the test's folder.
void TestSettingsWindow::screenshotAt800x600() {
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    Choose(settings, kTokenService);
    settings.resize(800, 600);
    settings.show();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    // The window system applies the size in its own time. A layout that needs more room would hold
    // the window larger, and the comparison would then fail.
    QTRY_COMPARE(settings.size(), QSize(800, 600));
    const QImage picture = settings.grab().toImage();
    // save() reports failure through its result, so a folder that cannot be written to fails the
    // test.
    QVERIFY(picture.save(QDir::current().filePath(QStringLiteral("settings-token.png"))));
    for (const char* name : {"tokenUrlEdit", "tokenEdit", "rememberTokenBox", "checkButton",
                             "okButton", "cancelButton"}) {
        auto* widget = Part<QWidget>(settings, name);
        // A widget's position is relative to its parent, so it is first mapped to the window. A
        // button at 700,560 of 90x30 ends at 789,589 and fits; at 110 wide it would end at 809,
        // past the last column 799.
        const QRect inWindow(widget->mapTo(&settings, QPoint(0, 0)), widget->size());
        QVERIFY2(settings.rect().contains(inWindow), name);
    }
}

// Widgets need a full application object, which this main function creates before the tests run.
QTEST_MAIN(TestSettingsWindow)
#include "test_settingswindow.moc"
