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
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTabWidget>

namespace {

namespace Samples = TrackingApiSamples;

template <typename Widget> Widget* Part(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("the settings window has no %s", name);
    return widget;
}

QLineEdit* Line(const QWidget& w, const char* name) {
    return Part<QLineEdit>(w, name);
}
QLabel* Label(const QWidget& w, const QString& name) {
    return Part<QLabel>(w, qPrintable(name));
}
QPushButton* OkButton(const QWidget& w) {
    return Part<QPushButton>(w, "okButton");
}

// Replaces a field's text as the user does: select all, type.
void Retype(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    edit->del();
    // QTest types Latin-1 only; other letters come as an input method sends them.
    if (QString::fromLatin1(text.toLatin1()) == text)
        QTest::keyClicks(edit, text);
    else
        edit->insert(text);
    QCOMPARE(edit->text(), text);
}

// Every file under folder (its subfolders too) whose bytes hold needle.
QStringList FilesHolding(const QString& folder, const QByteArray& needle) {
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
    explicit SettingsFixture(RunMode mode = RunMode::Portable) : form(mode) {
        form.services.passwordStore = store;
    }

    QString settingsPath() const {
        return form.mode == RunMode::Installed
                   ? form.homeDirectory.path() + QStringLiteral("/config/Zelmora/zelmora.ini")
                   : form.appDir() + QStringLiteral("zelmora.ini");
    }

    MainWindow& window() {
        if (!form.shell)
            form.create();
        return form.window();
    }

    SettingsWindow& open() {
        window();
        SettingsWindow* settings = form.shell->OpenSettings();
        if (!settings)
            qFatal("no settings window");
        return *settings;
    }

    // OK pressed as the user does: Enter in a field.
    bool pressOk(SettingsWindow& settings, const char* field = "loginEdit") {
        QSignalSpy accepted(&settings, &QDialog::accepted);
        QTest::keyClick(Line(settings, field), Qt::Key_Return);
        return accepted.size() == 1;
    }

    void search(const QString& number) {
        numberBox(window())->setEditText(number);
        QTest::mouseClick(searchButton(window()), Qt::LeftButton);
        QVERIFY(form.waitForSearchEnd());
    }

    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    FormFixture form;
};

} // namespace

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
};

void TestSettingsWindow::gearButtonOpensTheWindow() {
    SettingsFixture f;
    MainWindow& window = f.window();
    auto* gear = Part<QToolButton>(window, "settingsButton");
    QVERIFY(!gear->toolTip().isEmpty());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.resize(900, 500);
    QTRY_COMPARE(printButton(window)->geometry().right(), 899);
    // At the right end of the top band, just left of Print.
    QCOMPARE(gear->geometry().right() + 1, printButton(window)->x());
    QCOMPARE(gear->y(), printButton(window)->y());
    QVERIFY(gear->geometry().bottom() < topBand(window)->height());

    QTest::mouseClick(gear, Qt::LeftButton);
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

    const auto good = [](const char* field, const QString& text) {
        QTest::addRow("%s good: %s", field, qPrintable(text)) << field << text << QString();
    };
    const auto bad = [](const char* field, const QString& text, const char* problem) {
        QTest::addRow("%s bad: %s", field, qPrintable(text))
            << field << text << QString::fromUtf8(problem);
    };
    good("hostEdit", QStringLiteral("tracking.example.ru"));
    good("hostEdit", QStringLiteral("127.0.0.1:8080"));
    good("hostEdit", QString());
    bad("hostEdit", QStringLiteral("http://tracking.example.ru"), "без http://");
    bad("hostEdit", QStringLiteral("tracking.example.ru/servlet"), "без пути");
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

    good("updateSiteEdit", QString());
    good("updateSiteEdit", QStringLiteral("https://updates.example.ru/zelmora/"));
    good("updateSiteEdit", QStringLiteral("http://127.0.0.1:9000/"));
    bad("updateSiteEdit", QStringLiteral("https://updates.example.ru/zelmora"), "знаком /");
    bad("updateSiteEdit", QStringLiteral("file:///srv/updates/"), "http://");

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

    good("databaseEdit", QString());
    good("databaseEdit", QStringLiteral("office.sqlite"));
    good("databaseEdit", QStringLiteral("/srv/lists/office.sqlite"));
    bad("databaseEdit", QStringLiteral("postgresql://db.example.ru/watch"), "путь к файлу");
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

    QLineEdit* edit = Line(settings, qPrintable(field));
    Retype(edit, text);
    QLabel* reason = Label(settings, field + QStringLiteral("Problem"));
    QLabel* summary = Label(settings, QStringLiteral("problemSummary"));
    if (problem.isEmpty()) {
        QVERIFY2(reason->isHidden(), qPrintable(reason->text()));
        QVERIFY(OkButton(settings)->isEnabled());
        QVERIFY(summary->isHidden());
        return;
    }
    QVERIFY(!reason->isHidden());
    QVERIFY2(reason->text().contains(problem), qPrintable(reason->text()));
    QVERIFY(edit->property("invalid").toBool());
    QVERIFY(!OkButton(settings)->isEnabled());
    QVERIFY(!summary->isHidden());
    // It names the field, which may be on another page.
    QVERIFY2(summary->text().contains(
                 Label(settings, field + QStringLiteral("Label"))->text().chopped(1)),
             qPrintable(summary->text()));
    // Enter does not get past it either.
    QVERIFY(!f.pressOk(settings, qPrintable(field)));
    QVERIFY(!QFile::exists(f.settingsPath()));
}

void TestSettingsWindow::writesOnlyWhatChanged_data() {
    QTest::addColumn<RunMode>("mode");
    QTest::newRow("portable") << RunMode::Portable;
    QTest::newRow("installed") << RunMode::Installed;
}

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
    QVERIFY(QDir().mkpath(QFileInfo(f.settingsPath()).absolutePath()));
    QVERIFY(WriteFile(f.settingsPath(), before));
    SettingsWindow& settings = f.open();
    QCOMPARE(Line(settings, "hostEdit")->text(), QStringLiteral("old.example.ru"));
    QCOMPARE(Line(settings, "loginEdit")->text(), QStringLiteral("office"));
    QCOMPARE(Line(settings, "parallelEdit")->text(), QStringLiteral("2"));

    Retype(Line(settings, "hostEdit"), QStringLiteral("new.example.ru"));
    Retype(Line(settings, "parallelEdit"), QStringLiteral("4"));
    Part<QCheckBox>(settings, "noticesBox")->click();
    // Changed and changed back: not a change.
    Retype(Line(settings, "loginEdit"), QStringLiteral("someone"));
    Retype(Line(settings, "loginEdit"), QStringLiteral("office"));
    QVERIFY(f.pressOk(settings));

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
    if (mode == RunMode::Installed)
        QVERIFY(!QFile::exists(f.form.appDir() + QStringLiteral("zelmora.ini")));
}

void TestSettingsWindow::cancelAndUnchangedWriteNothing() {
    SettingsFixture f;
    {
        SettingsWindow& settings = f.open();
        Retype(Line(settings, "hostEdit"), QStringLiteral("typed.example.ru"));
        QSignalSpy rejected(&settings, &QDialog::rejected);
        QTest::keyClick(Line(settings, "hostEdit"), Qt::Key_Escape);
        QCOMPARE(rejected.size(), 1);
    }
    QTRY_VERIFY(!f.window().findChild<SettingsWindow*>());
    QVERIFY(!QFile::exists(f.settingsPath()));
    // OK with nothing changed makes no file either.
    QVERIFY(f.pressOk(f.open()));
    QVERIFY(!QFile::exists(f.settingsPath()));
}

void TestSettingsWindow::environmentValuesAreReadOnly() {
    SettingsFixture f;
    f.form.services.environment.insert(QStringLiteral("ZELMORA_SERVICE_HOST"),
                                       QStringLiteral("env.example.ru"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_WATCH_PARALLEL"),
                                       QStringLiteral("6"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_SERVICE_PASSWORD"),
                                       QStringLiteral("FromEnv1"));
    f.form.services.environment.insert(QStringLiteral("ZELMORA_WATCH_NOTICES"),
                                       QStringLiteral("false"));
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
        QTest::keyClicks(edit, QStringLiteral("9"));
        QCOMPARE(edit->text(), field.shown);
        const QString note = Label(settings, QLatin1String(field.field) + "Note")->text();
        QVERIFY2(note.contains(QLatin1String(field.variable)), qPrintable(note));
    }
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
    QVERIFY(f.pressOk(settings));
    QCOMPARE(ReadFile(f.settingsPath()),
             QByteArray("[service]\nhost=file.example.ru\nlogin=office\n"));
}

void TestSettingsWindow::updateSiteOnlyWhenPortable_data() {
    writesOnlyWhatChanged_data();
}

void TestSettingsWindow::updateSiteOnlyWhenPortable() {
    QFETCH(RunMode, mode);
    SettingsFixture f(mode);
    SettingsWindow& settings = f.open();
    const bool shown = settings.findChild<QLineEdit*>(QStringLiteral("updateSiteEdit")) != nullptr;
    QCOMPARE(shown, mode == RunMode::Portable);
    QCOMPARE(Part<QTabWidget>(settings, "settingsTabs")->count(),
             mode == RunMode::Portable ? 3 : 2);
}

void TestSettingsWindow::passwordNeverReachesAFile_data() {
    QTest::addColumn<bool>("remember");
    QTest::newRow("remembered") << true;
    QTest::newRow("for this run") << false;
}

void TestSettingsWindow::passwordNeverReachesAFile() {
    QFETCH(bool, remember);
    SettingsFixture f(RunMode::Installed);
    TrackingApiDouble api;
    SettingsWindow& settings = f.open();
    Part<QComboBox>(settings, "serviceChoice")->setCurrentIndex(1);
    Retype(Line(settings, "apiUrlEdit"), api.url());
    Retype(Line(settings, "loginEdit"), QLatin1String(Samples::kLogin));
    Retype(Line(settings, "passwordEdit"), QLatin1String(Samples::kPassword));
    Part<QCheckBox>(settings, "rememberBox")->setChecked(remember);
    QVERIFY(f.pressOk(settings));

    const QByteArray password = Samples::kPassword;
    for (const QString& folder : {f.form.homeDirectory.path(), f.form.appDirectory.path()})
        QCOMPARE(FilesHolding(folder, password), QStringList());
    QVERIFY(ReadFile(f.settingsPath()).contains("api=tracking-api"));
    const QString entry = QLatin1String(Samples::kLogin) + QStringLiteral("@127.0.0.1:") +
                          QString::number(api.port());
    if (remember)
        QCOMPARE(f.store->entries[entry], QString::fromLatin1(password));
    else
        QVERIFY(f.store->entries.empty());

    // Either way the next search signs in with it and asks nobody.
    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(busyText(f.window())->text(), QStringLiteral("Сведения об отправлении не найдены."));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 0);
}

void TestSettingsWindow::checkSaysWhetherTheAccountWorks_data() {
    QTest::addColumn<bool>("useApi");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<int>("verdict");
    using Verdict = AccountCheckResult::Verdict;
    QTest::newRow("API, right password") << true << true << true << int(Verdict::Works);
    QTest::newRow("API, wrong password") << true << false << true << int(Verdict::Refused);
    QTest::newRow("site, right password") << false << true << true << int(Verdict::Works);
    QTest::newRow("site, wrong password") << false << false << true << int(Verdict::Refused);
    QTest::newRow("API not reachable") << true << true << false << int(Verdict::Failed);
}

void TestSettingsWindow::checkSaysWhetherTheAccountWorks() {
    QFETCH(bool, useApi);
    QFETCH(bool, rightPassword);
    QFETCH(bool, reachable);
    QFETCH(int, verdict);
    TrackingApiDouble api;
    ServiceDouble site;
    if (!reachable)
        api.refuseConnections();
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    Part<QComboBox>(settings, "serviceChoice")->setCurrentIndex(useApi ? 1 : 0);
    Retype(Line(settings, "hostEdit"), site.host());
    Retype(Line(settings, "apiUrlEdit"), api.url());
    Retype(Line(settings, "loginEdit"), QLatin1String(useApi ? Samples::kLogin : "post"));
    const QString password =
        rightPassword ? QLatin1String(useApi ? Samples::kPassword : ServiceDouble::kPassword)
                      : QStringLiteral("Wrong123");
    Retype(Line(settings, "passwordEdit"), password);

    QLabel* result = Label(settings, QStringLiteral("checkResult"));
    auto* check = Part<QPushButton>(settings, "checkButton");
    QTest::mouseClick(check, Qt::LeftButton);
    // The window goes on while the service is asked.
    QVERIFY(!check->isEnabled());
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
    if (!reachable) {
        QVERIFY(site.requests().isEmpty());
    } else if (useApi) {
        const auto asked = api.requests();
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked.front().body.contains(kAccountCheckNumber));
        QVERIFY(site.requests().isEmpty());
    } else {
        QCOMPARE(site.requestsTo("/servlet/user").size(), 1);
        QVERIFY(api.requests().isEmpty());
    }
    // A check writes nothing and keeps nothing.
    QVERIFY(!QFile::exists(f.settingsPath()));
    QVERIFY(f.store->entries.empty());
}

void TestSettingsWindow::nextSearchUsesTheNewSettings() {
    TrackingApiDouble api;
    SettingsFixture f;
    MainWindow& window = f.window();
    // A fresh install: the site without a host.
    f.search(QLatin1String(Samples::kUnknownItem));
    QVERIFY(busyText(window)->text().startsWith(QStringLiteral("Не задан адрес")));
    auto* offer = Part<QPushButton>(window, "settingsOffer");
    QVERIFY(offer->isVisibleTo(&window));
    QVERIFY(busyPanel(window)->geometry().contains(
        offer->geometry().translated(busyPanel(window)->pos())));

    QTest::mouseClick(offer, Qt::LeftButton);
    auto* settings = window.findChild<SettingsWindow*>();
    QVERIFY(settings);
    Part<QComboBox>(*settings, "serviceChoice")->setCurrentIndex(1);
    Retype(Line(*settings, "apiUrlEdit"), api.url());
    Retype(Line(*settings, "loginEdit"), QLatin1String(Samples::kLogin));
    Retype(Line(*settings, "passwordEdit"), QLatin1String(Samples::kPassword));
    QVERIFY(f.pressOk(*settings));

    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(busyText(window)->text(), QStringLiteral("Сведения об отправлении не найдены."));
    QVERIFY(!offer->isVisibleTo(&window));
    QCOMPARE(api.requestsTo(TrackingApiDouble::Route::History).size(), 1);
    QCOMPARE(f.form.dialogs.passwordPrompts(), 0);
}

void TestSettingsWindow::changedAccountDropsTheRememberedPassword_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("prompts"); // password prompts after the change
    QTest::newRow("another login") << "loginEdit"
                                   << "someone-else" << 1;
    QTest::newRow("only the watch list") << "parallelEdit"
                                         << "3" << 0;
}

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
    f.form.dialogs.queuePasswordAnswer(
        Dialogs::PasswordAnswer{QLatin1String(Samples::kPassword), false});
    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 1);

    SettingsWindow& settings = f.open();
    Retype(Line(settings, qPrintable(field)), text);
    QVERIFY(f.pressOk(settings));
    f.search(QLatin1String(Samples::kUnknownItem));
    QCOMPARE(f.form.dialogs.passwordPrompts(), 1 + prompts);
}

void TestSettingsWindow::keyboardAndSize() {
    SettingsFixture f;
    SettingsWindow& settings = f.open();
    QVERIFY(QTest::qWaitForWindowExposed(&settings));
    const QSize size = settings.sizeHint();
    QVERIFY2(size.width() <= 800 && size.height() <= 600,
             qPrintable(QStringLiteral("%1x%2").arg(size.width()).arg(size.height())));
    QVERIFY(settings.width() <= 800 && settings.height() <= 600);

    // Tab goes through the service page in reading order.
    QWidget* first = Part<QComboBox>(settings, "serviceChoice");
    QStringList order{first->objectName()};
    for (QWidget* next = first->nextInFocusChain(); next != first && order.size() < 12;
         next = next->nextInFocusChain())
        if (next->isVisibleTo(&settings) && (next->focusPolicy() & Qt::TabFocus) &&
            !next->objectName().isEmpty() && next->isEnabled())
            order.append(next->objectName());
    const QStringList expected{QStringLiteral("serviceChoice"), QStringLiteral("hostEdit"),
                               QStringLiteral("apiUrlEdit"),    QStringLiteral("loginEdit"),
                               QStringLiteral("passwordEdit"),  QStringLiteral("rememberBox"),
                               QStringLiteral("checkButton")};
    QCOMPARE(order.mid(0, expected.size()), expected);
    QVERIFY(order.indexOf(QStringLiteral("okButton")) >
            order.indexOf(QStringLiteral("checkButton")));
    QVERIFY(order.indexOf(QStringLiteral("cancelButton")) >
            order.indexOf(QStringLiteral("okButton")));

    // A reason that appears gets its room: none of its lines is cut off.
    Retype(Line(settings, "apiUrlEdit"), QStringLiteral("http://tracking.example.ru/rtm34"));
    QLabel* reason = Label(settings, QStringLiteral("apiUrlEditProblem"));
    QTRY_VERIFY(reason->isVisible());
    QTRY_VERIFY(reason->height() >= reason->heightForWidth(reason->width()));
    QVERIFY(settings.height() <= 600);
}

QTEST_MAIN(TestSettingsWindow)
#include "test_settingswindow.moc"
