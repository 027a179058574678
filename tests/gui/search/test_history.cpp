/*
 * Drives the list of searched numbers through a real window, or through HistoryFile alone, and
 * compares the drop-down, the box text and the bytes of barcod.lst. The table in steps_data()
 * describes sequences of user actions as Step values, which steps() plays one after another on the
 * same window. Other tests cover byte-order marks, a search that fails at the service, and saves
 * that the system refuses or cuts short. The run mode comes from the global rows and is read with
 * CurrentRunMode(). The file has to be in place before fixture.create(), because the window loads
 * it while starting.
 */
#include "common/error.h"
#include "formfixture.h"
#include "gui/search/historyfile.h"
#include "ordinaryuser.h"
#include "servicedouble.h"
#include "testfiles.h"

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>
#include <QToolButton>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One user action on the window and what the box shows afterwards.
struct Step {
    // The action selects the branch in steps(); the fields after it hold its input and then the
    // expected state.
    enum class Action { Search, Pick, Clear } action;
    QString text;     // Search: the number; Pick: unused; Clear: the box text
    int index = -1;   // Pick: the entry chosen from the drop-down
    QStringList list; // the drop-down afterwards
    QString boxText;  // the box text afterwards
    bool written;     // whether barcod.lst was written
};

// The number becomes the box text as well. Pass written as false when the number is already on
// top, since the order then stays as it is.
Step search(const QString& number, const QStringList& list, bool written = true) {
    return {Step::Action::Search, number, -1, list, number, written};
}

// A pick changes the box text alone: the order stays and nothing is written, so written is fixed
// to false.
Step pick(int index, const QStringList& list, const QString& boxText) {
    return {Step::Action::Pick, QString(), index, list, boxText, false};
}

// The text stays in the box after its entry has gone, so one argument serves as the input and as
// the expected text.
Step clear(const QString& boxText, const QStringList& list, bool written) {
    return {Step::Action::Clear, boxText, -1, list, boxText, written};
}

// The form in which a list without a mark is saved: every line, the last included, ends with a
// carriage return and a line feed. {"A", "B"} gives "A\r\nB\r\n" and an empty list gives no bytes.
QByteArray crlfLines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}

// Both ends are included: numbered("N", 0, 5) gives the six entries N0 to N5.
QStringList numbered(const QString& prefix, int from, int to) {
    QStringList list;
    for (int i = from; i <= to; ++i)
        list.append(prefix + QString::number(i));
    return list;
}

QStringList comboEntries(const QComboBox& box) {
    QStringList entries;
    for (int i = 0; i < box.count(); ++i)
        entries.append(box.itemText(i));
    return entries;
}

// A file that is missing or cannot be opened reads as empty, so a test that must tell it from an
// empty file has to check its existence too.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A time far in the past, put on the file before each step. Any write moves the file to the
// present, so it shows even when two steps fall within the same clock tick.
const QDateTime kOldTime(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);

// Gives a directory back its permissions so the temporary directory can go.
class ModeRestorer {
public:
    // Takes the path only; the caller changes the permissions afterwards.
    explicit ModeRestorer(QString path) : m_path(std::move(path)) {}
    // Runs on every way out of the test, a failed QVERIFY or a QSKIP included. Without write
    // permission on the directory its files could not be deleted.
    ~ModeRestorer() { ::chmod(QFile::encodeName(m_path).constData(), 0700); }
    // A copy would restore the permissions when it is destroyed, perhaps while the test still
    // needs them removed.
    ModeRestorer(const ModeRestorer&) = delete;
    ModeRestorer& operator=(const ModeRestorer&) = delete;

private:
    QString m_path;
};

// Writes into the fixture's settings by reference; the tests call it before the window is created.
void useService(FormFixture& fixture, const ServiceDouble& service) {
    ServiceSettings& settings = fixture.services.settings.service;
    settings.host = service.host();
    settings.login = ServiceDouble::kLogin;
    settings.password = ServiceDouble::kPassword;
}

// What the program leaves beside the executable: its files when portable,
// nothing when installed.
QStringList besideExecutable(const FormFixture& fixture, const QStringList& portable) {
    return fixture.mode == RunMode::Portable ? portable : QStringList();
}

} // namespace

// Lets QList<Step> be stored as a column of the test table.
Q_DECLARE_METATYPE(Step)

class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Every behaviour of the history holds in both ways to run.
    void initTestCase_data() { AddRunModeRows(); }

    // Each row gives the file before the start, the list expected after loading, and the steps.
    // The steps build on each other, so the list of one step is the starting point of the next.
    void steps_data() {
        QTest::addColumn<QByteArray>("fileBefore"); // null: no barcod.lst
        QTest::addColumn<QStringList>("loaded");
        QTest::addColumn<QList<Step>>("steps");

        const QString ra = QStringLiteral("RA123456789RU");
        QTest::newRow("first search ever creates the file")
            << QByteArray() << QStringList() << QList<Step>{search(ra, {ra})};

        QTest::newRow("number on top writes nothing")
            << crlfLines({"RA1", "RB2"}) << QStringList{"RA1", "RB2"}
            << QList<Step>{search("RA1", {"RA1", "RB2"}, false)};

        // Positions count from 0, so N4 is the fifth entry. Searching it again finds it on top and
        // writes nothing.
        const QStringList six = numbered("N", 0, 5);
        QTest::newRow("position 4 moves to the top")
            << crlfLines(six) << six
            << QList<Step>{search("N4", {"N4", "N0", "N1", "N2", "N3", "N5"}),
                           search("N4", {"N4", "N0", "N1", "N2", "N3", "N5"}, false)};

        QList<Step> growing;
        QStringList expected;
        for (int i = 1; i <= 11; ++i) {
            // Pads the counter with zeros to nine digits: 1 gives RR000000001 and 11 gives
            // RR000000011.
            const QString number = QStringLiteral("RR%1").arg(i, 9, 10, QLatin1Char('0'));
            expected.prepend(number);
            // The new number is put in front first and the list cut afterwards. At i = 11 there
            // are eleven entries, and the one at index 10, RR000000001, is dropped.
            if (expected.size() > 10)
                expected.removeAt(10);
            growing.append(search(number, expected));
        }
        QTest::newRow("eleventh distinct number drops the oldest")
            << QByteArray() << QStringList() << growing;

        // Numbers are compared with regard to case, so "ra1" and "RA1" are kept side by side.
        QTest::newRow("letter case makes two entries")
            << QByteArray() << QStringList()
            << QList<Step>{search("ra1", {"ra1"}), search("RA1", {"RA1", "ra1"}),
                           search("ra1", {"ra1", "RA1"})};

        const QStringList fifteen = numbered("L", 0, 14);
        QStringList afterNew = QStringList{"NEW"} + fifteen;
        // A new number removes one entry, the one at index 10, however long the list is. NEW
        // before L0 to L14 makes 16 entries, index 10 is L9, and 15 remain.
        afterNew.removeAt(10);
        QStringList afterMove = afterNew;
        // A number already listed is moved, so the length does not change and nothing is dropped.
        afterMove.move(afterMove.indexOf("L12"), 0);
        QStringList afterSecondNew = QStringList{"NEW2"} + afterMove;
        // The list now starts NEW2, L12, NEW, L0, so index 10 holds L7, the entry dropped this
        // time.
        afterSecondNew.removeAt(10);
        QTest::newRow("15-line file loads whole and is never cut below 15")
            << crlfLines(fifteen) << fifteen
            << QList<Step>{search("NEW", afterNew), search("L12", afterMove),
                           search("NEW2", afterSecondNew)};

        // Loading does not remove duplicates. A search moves the first equal entry and leaves the
        // second where it is.
        QTest::newRow("duplicates kept, first occurrence moves")
            << crlfLines({"B", "A", "C", "A"}) << QStringList{"B", "A", "C", "A"}
            << QList<Step>{search("A", {"A", "B", "C", "A"}), search("C", {"C", "A", "B", "A"})};

        // Line feed and carriage return in this order are two breaks, with an empty entry between
        // them; reversed they would be one. A lone carriage return is a break as well.
        QTest::newRow("empty line inside and lone breaks load as entries")
            << QByteArray("A\n\rB\rC") << QStringList{"A", "", "B", "C"}
            << QList<Step>{search("B", {"B", "A", "", "C"})};

        // The pick leaves N3 at its place and the file untouched; the search that follows moves it
        // to the top.
        QTest::newRow("picked entry searched again")
            << crlfLines(six) << six
            << QList<Step>{pick(3, six, "N3"), search("N3", {"N3", "N0", "N1", "N2", "N4", "N5"})};

        // The second click finds the text still in the box but no longer in the list, so it writes
        // nothing.
        QTest::newRow("clear button with a listed number")
            << crlfLines({"A", "B", "C"}) << QStringList{"A", "B", "C"}
            << QList<Step>{clear("B", {"A", "C"}, true), clear("B", {"A", "C"}, false)};

        // The text must match an entry exactly: another letter case or a leading blank removes
        // nothing.
        QTest::newRow("clear button with an unlisted number")
            << crlfLines({"A", "B", "C"}) << QStringList{"A", "B", "C"}
            << QList<Step>{clear("Z", {"A", "B", "C"}, false), clear("b", {"A", "B", "C"}, false),
                           clear(" B", {"A", "B", "C"}, false)};

        QTest::newRow("clear button removes only the first equal entry")
            << crlfLines({"A", "B", "A"}) << QStringList{"A", "B", "A"}
            << QList<Step>{clear("A", {"B", "A"}, true)};

        // Removing the current entry of a combo box can bring another entry's text into the box,
        // so each removal here follows a pick of the same entry. The last removal leaves an empty
        // file, not a missing one.
        QTest::newRow("clear button on the picked entry keeps the box text")
            << crlfLines({"A", "B", "C"}) << QStringList{"A", "B", "C"}
            << QList<Step>{pick(1, {"A", "B", "C"}, "B"), clear("B", {"A", "C"}, true),
                           pick(0, {"A", "C"}, "A"),      clear("A", {"C"}, true),
                           pick(0, {"C"}, "C"),           clear("C", {}, true)};

        // An empty box is a text like any other and removes an empty entry, if there is one.
        QTest::newRow("clear button with an empty box")
            << crlfLines({"A", "", "B"}) << QStringList{"A", "", "B"}
            << QList<Step>{clear("", {"A", "B"}, true), clear("", {"A", "B"}, false)};
    }

    // Plays the steps on one window. After each one it compares the list, the box text, whether
    // the file was written and the file's bytes, so a wrong save is reported at the step that
    // caused it.
    void steps() {
        QFETCH(QByteArray, fileBefore);
        QFETCH(QStringList, loaded);
        QFETCH(QList<Step>, steps);

        FormFixture fixture(CurrentRunMode());
        const QString path = fixture.historyPath();
        // A null array stands for no file at all, which differs from a file without content.
        if (!fileBefore.isNull())
            QVERIFY(WriteFile(path, fileBefore));
        MainWindow& form = fixture.create();
        QCOMPARE(fixture.search().historyFilePath(), path);
        QCOMPARE(comboEntries(*numberBox(form)), loaded);
        // Loading fills the drop-down but must leave the box empty, although a combo box tends to
        // select its first entry.
        QCOMPARE(numberBox(form)->currentText(), QString());

        for (qsizetype i = 0; i < steps.size(); ++i) {
            const Step& step = steps.at(i);
            const QString where = QStringLiteral("step %1").arg(i);
            QFile file(path);
            if (file.exists()) {
                QVERIFY(file.open(QIODevice::ReadWrite));
                // The time can be set only on an open file, hence the ReadWrite open above, which
                // changes no content.
                QVERIFY(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
                file.close();
            }
            const QByteArray before = readAll(path);

            switch (step.action) {
            case Step::Action::Search:
                // The search command writes the trimmed number back into the box first.
                numberBox(form)->setEditText(step.text);
                // Calls the history directly, so that no search request is started and the step
                // depends on the history alone.
                fixture.search().AddToHistory(step.text);
                break;
            case Step::Action::Pick:
                numberBox(form)->setCurrentIndex(step.index);
                break;
            case Step::Action::Clear:
                numberBox(form)->setEditText(step.text);
                clearHistoryButton(form)->click();
                break;
            }

            QVERIFY2(comboEntries(*numberBox(form)) == step.list, qPrintable(where));
            QVERIFY2(numberBox(form)->currentText() == step.boxText, qPrintable(where));
            QVERIFY2(numberBox(form)->lineEdit()->text() == step.boxText, qPrintable(where));
            // A file that does not exist counts as not written, which covers a step before the
            // first save.
            const bool written =
                QFileInfo(path).exists() &&
                QFileInfo(path).fileTime(QFileDevice::FileModificationTime) != kOldTime;
            QVERIFY2(written == step.written, qPrintable(where));
            // After a step without a write the bytes must be those from before the step, in
            // whatever line breaks they had.
            QVERIFY2(readAll(path) == (step.written ? crlfLines(step.list) : before),
                     qPrintable(where));
        }
        QCOMPARE(fixture.dialogs.shown.size(), 0);
        // Also shows that no temporary copy was left behind by the saves.
        QCOMPARE(QDir(fixture.dataDir()).entryList(QDir::Files), QStringList{"barcod.lst"});
        QCOMPARE(fixture.filesBesideExecutable(), besideExecutable(fixture, {"barcod.lst"}));
    }

    // The Enter key goes on to the box after the search; it must not add the text.
    void enterAddsNothingByItself() {
        FormFixture fixture(CurrentRunMode());
        MainWindow& form = fixture.create();
        numberBox(form)->setEditText("XYZ");
        // An editable combo box by default adds its text to the list on Return, which would bypass
        // the order and the limit of the history.
        QTest::keyClick(numberBox(form)->lineEdit(), Qt::Key_Return);
        QCOMPARE(numberBox(form)->findText("XYZ"), -1);
    }

    void encodings_data() {
        QTest::addColumn<QByteArray>("fileBefore");
        QTest::addColumn<QByteArray>("fileAfter");
        // The encoder writes no byte-order mark unless told to, so the mark is put in front by
        // hand.
        const auto utf16le = [](const char16_t* text) {
            return QByteArray("\xFF\xFE") +
                   QByteArray(QStringEncoder(QStringEncoder::Utf16LE).encode(QStringView(text)));
        };
        const auto utf16be = [](const char16_t* text) {
            return QByteArray("\xFE\xFF") +
                   QByteArray(QStringEncoder(QStringEncoder::Utf16BE).encode(QStringView(text)));
        };
        const QByteArray utf8Mark("\xEF\xBB\xBF");
        // The mark found at loading is written back, once and at the very start, before the new
        // first line.
        QTest::newRow("utf-8 mark") << utf8Mark + "RA1\r\nRB2\r\n"
                                    << utf8Mark + "RN3\r\nRA1\r\nRB2\r\n";
        QTest::newRow("utf-16 le mark") << utf16le(u"RA1\r\n") << utf16le(u"RN3\r\nRA1\r\n");
        // The last line has no break here; it is still loaded, and the save ends it with one.
        QTest::newRow("utf-16 be mark") << utf16be(u"RA1") << utf16be(u"RN3\r\nRA1\r\n");
        // Without a mark none is added. Single line feeds become the two-character break on
        // saving.
        QTest::newRow("no mark") << QByteArray("RA1\nRB2") << QByteArray("RN3\r\nRA1\r\nRB2\r\n");
    }

    void encodings() {
        QFETCH(QByteArray, fileBefore);
        QFETCH(QByteArray, fileAfter);
        FormFixture fixture(CurrentRunMode());
        const QString path = fixture.historyPath();
        QVERIFY(WriteFile(path, fileBefore));
        MainWindow& form = fixture.create();
        // A mark taken for text would stick invisibly to the first number, and searching for that
        // number would no longer match it.
        QVERIFY(!numberBox(form)->itemText(0).startsWith(QChar(0xFEFF)));
        QCOMPARE(numberBox(form)->itemText(0), QString("RA1"));
        numberBox(form)->setEditText("RN3");
        fixture.search().AddToHistory("RN3");
        QCOMPARE(readAll(path), fileAfter);
    }

    // Only a save after a load with a mark writes one: a new file has none.
    void newFileHasNoMark() {
        // Starts without a load, so there is no encoding remembered from an earlier file.
        HistoryFile history;
        QTemporaryDir dir;
        const QString path = dir.filePath("barcod.lst");
        history.save(path, {QString::fromUtf8("Ж1")});
        // The letter takes the two bytes D0 96 in UTF-8. The literal is split because the digit 1
        // right after \x96 would be read as part of the hex escape.
        QCOMPARE(readAll(path), QByteArray("\xD0\x96"
                                           "1\r\n"));
        history.save(path, {});
        QCOMPARE(readAll(path), QByteArray(""));
        // Needed beside the comparison above, since readAll() gives empty bytes for a missing file
        // too.
        QVERIFY(QFileInfo::exists(path));
    }

    // A history file that cannot be read stops the start-up with the error box.
    void unreadableFileAtStart() {
        FormFixture fixture(CurrentRunMode());
        // A directory under the file's name cannot be read as a file, not even by root, so this
        // failure needs no change of permissions.
        QVERIFY(QDir(fixture.dataDir()).mkdir("barcod.lst"));
        MainWindow& form = fixture.create();
        QCOMPARE(numberBox(form)->count(), 0);
        const QStringList errors = fixture.dialogs.errors();
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains(fixture.historyPath()), qPrintable(errors.first()));
        // No step follows the failed one: the start-up ends at loading the history.
        QCOMPARE(fixture.shell->startupSteps().last(), QString("LoadHistory"));
    }

    // The search command trims the box text before the history sees it and
    // stores the number as typed; a search that then fails at the service
    // still leaves its number on top, in the list and in the file.
    void searchCommand_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QStringList>("listAfter");
        // The blanks, the tab included, are cut off, while the small letters stay in the list and
        // in the file.
        QTest::newRow("blanks around a new number")
            << " \t ra123456789cn  " << false
            << QStringList{"ra123456789cn", "RA000000001RU", "RA000000002RU", "RA000000003RU"};
        QTest::newRow("listed number, sign-in fails")
            << "RA000000003RU" << false
            << QStringList{"RA000000003RU", "RA000000001RU", "RA000000002RU"};
        QTest::newRow("listed number, service unreachable")
            << "RA000000002RU " << true
            << QStringList{"RA000000002RU", "RA000000001RU", "RA000000003RU"};
    }

    void searchCommand() {
        QFETCH(QString, typed);
        QFETCH(bool, refused);
        QFETCH(QStringList, listAfter);

        ServiceDouble service;
        // Sign-in answers with an error, so the search ends soon and with a known message, long
        // after the history has been saved.
        service.setFault(ServiceDouble::Route::SignIn, ServiceDouble::Fault::Status500);
        if (refused)
            service.refuseConnections();
        FormFixture fixture(CurrentRunMode());
        useService(fixture, service);
        const QString path = fixture.historyPath();
        QVERIFY(WriteFile(path, crlfLines({"RA000000001RU", "RA000000002RU", "RA000000003RU"})));
        MainWindow& form = fixture.create();

        numberBox(form)->setEditText(typed);
        searchButton(form)->click();
        QVERIFY(fixture.waitForSearchEnd());

        QCOMPARE(comboEntries(*numberBox(form)), listAfter);
        QCOMPARE(readAll(path), crlfLines(listAfter));
        // The box shows the number in capitals while the list keeps it as typed: "ra123456789cn"
        // is listed and RA123456789CN stands in the box.
        QCOMPARE(numberBox(form)->currentText(), listAfter.first().toUpper());
        // The search did fail at the service, after the history was saved.
        QVERIFY(!busyPanel(form)->isHidden());
        // The two failures read differently: a refused connection names the address, a failed
        // sign-in gives the status line.
        QVERIFY2(
            busyText(form)->text().contains(refused ? "127.0.0.1" : "500 Internal Server Error"),
            qPrintable(busyText(form)->text()));
        // The item was not asked for, since the sign-in before it had failed.
        QCOMPARE(service.requestsTo("/servlet/track_post_item").size(), 0);
        QCOMPARE(fixture.dialogs.shown.size(), 0);
    }

    void unwritableFile_data() {
        QTest::addColumn<bool>("clearButton");
        QTest::addColumn<QStringList>("listAfter");
        // Either action changes the list in the window, so both rows show the new order although
        // the save fails.
        QTest::newRow("search") << false
                                << QStringList{"RA000000004RU", "RA000000001RU", "RA000000002RU",
                                               "RA000000003RU", "RA000000005RU"};
        QTest::newRow("clear button")
            << true
            << QStringList{"RA000000001RU", "RA000000002RU", "RA000000003RU", "RA000000005RU"};
    }

    // The file and its directory are read-only for the running user: the save
    // fails with an error box naming the file and the reason, before any
    // request is sent; the list keeps its new order and the file its old content.
    void unwritableFile() {
        QFETCH(bool, clearButton);
        QFETCH(QStringList, listAfter);

        ServiceDouble service;
        FormFixture fixture(CurrentRunMode());
        useService(fixture, service);
        const QString path = fixture.historyPath();
        const QByteArray old = crlfLines(
            {"RA000000001RU", "RA000000002RU", "RA000000003RU", "RA000000004RU", "RA000000005RU"});
        QVERIFY(WriteFile(path, old));
        MainWindow& form = fixture.create();
        QCOMPARE(numberBox(form)->count(), 5);

        // Declared outside the inner block, so it is destroyed after the switched user and gives
        // the permissions back as the original one.
        const ModeRestorer restore(fixture.dataDir());
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ReadOther));
        // Mode 0555 forbids new files in the directory, so a temporary copy cannot be made; the
        // file's own mode stops a rewrite in place.
        QCOMPARE(::chmod(QFile::encodeName(fixture.dataDir()).constData(), 0555), 0);
        {
            const OrdinaryUser user;
            // Root passes permission checks, so the save would succeed and the test would say
            // nothing; it is skipped when the user cannot be switched.
            if (!user.ordinary())
                QSKIP("cannot drop root's permission checks here");
            numberBox(form)->setEditText("RA000000004RU");
            if (clearButton)
                clearHistoryButton(form)->click();
            else
                searchButton(form)->click();
            QVERIFY(fixture.waitForSearchEnd());
            QVERIFY(fixture.waitForSearchEnd());
        }

        const QStringList errors = fixture.dialogs.errors();
        QCOMPARE(errors.size(), 1);
        // The reason is the system's own text for EACCES, fetched with strerror so that the
        // comparison holds in any language setting.
        QVERIFY2(errors.first().contains(path) &&
                     errors.first().contains(QString::fromLocal8Bit(std::strerror(EACCES))),
                 qPrintable(errors.first()));
        QCOMPARE(comboEntries(*numberBox(form)), listAfter);
        QCOMPARE(numberBox(form)->currentText(), QString("RA000000004RU"));
        QCOMPARE(readAll(path), old);
        QCOMPARE(QDir(fixture.dataDir()).entryList(QDir::Files), QStringList{"barcod.lst"});
        QCOMPARE(fixture.filesBesideExecutable(), besideExecutable(fixture, {"barcod.lst"}));
        // The save comes before the first request, and its failure stops the command there.
        QCOMPARE(service.requests().size(), 0);
        QVERIFY(busyPanel(form)->isHidden());
    }

    // A directory that takes no new file cannot hold the temporary copy; a
    // writable file there is then rewritten in place.
    void readOnlyDirectoryWritableFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("barcod.lst");
        QVERIFY(WriteFile(path, "OLD\r\n"));
        // Declared after the temporary directory and so destroyed before it, which makes the
        // directory writable again in time for its removal.
        const ModeRestorer restore(dir.path());
        // Writable for every class: the switched user keeps root's group.
        QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther));
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        // Keeps the inode number for the comparison at the end. A copy renamed over the old file
        // would bring another inode, so an equal number shows that the same file was rewritten.
        struct stat before {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
        {
            const OrdinaryUser user;
            if (!user.ordinary())
                QSKIP("cannot drop root's permission checks here");
            QVERIFY_THROWS_NO_EXCEPTION(HistoryFile().save(path, {"NEW", "OLD"}));
        }
        QCOMPARE(readAll(path), QByteArray("NEW\r\nOLD\r\n"));
        struct stat after {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
        QCOMPARE(after.st_ino, before.st_ino);
    }

    // The file size limit makes the write of the new history fail half-way,
    // as a full disk would, for root too. The old file must stay whole.
    void interruptedSaveLeavesOldFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath("barcod.lst");
        // Two lines of 13 characters and a two-byte break each: 30 bytes, below the limit of 40
        // set further down.
        const QByteArray old = crlfLines({"RA111111111RU", "RB222222222RU"});
        QVERIFY(WriteFile(path, old));
        // Ten lines of 11 characters and a break make 130 bytes, so the write cannot finish within
        // 40.
        const QStringList longer = numbered("RC00000000", 0, 9);

        rlimit limit{};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit saved = limit;
        // Changes the soft limit only. The hard limit stays, so the old value can be set again
        // without special rights.
        limit.rlim_cur = 40;
        // Going over the limit raises SIGXFSZ, which ends the process by default. When it is
        // ignored, the write fails with EFBIG instead and the program can report it.
        const auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        QString message;
        try {
            HistoryFile().save(path, longer);
        } catch (const Error& error) {
            message = error.message();
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // The limit and the signal are put back before the first check, because a failed QVERIFY2
        // returns at once and would leave them in force for the tests that follow.
        std::signal(SIGXFSZ, previous);

        // An empty message, left when nothing was thrown, fails here as well.
        QVERIFY2(message.contains(path) &&
                     message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(message));
        QCOMPARE(readAll(path), old);
        // Hidden files are listed too, so a half-written copy under a hidden name would be
        // noticed.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"barcod.lst"});

        // The same save succeeds with the limit lifted, which shows that the limit was the cause
        // of the failure.
        HistoryFile().save(path, longer);
        QCOMPARE(readAll(path), crlfLines(longer));
    }

    // A replaced file keeps the permissions the user gave it.
    void replacedFileKeepsPermissions() {
        QTemporaryDir dir;
        const QString path = dir.filePath("barcod.lst");
        QVERIFY(WriteFile(path, "OLD\r\n"));
        // Group write is included because the usual umask takes it away from a new file; a
        // replacement created with default permissions would fail the comparison.
        const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                          QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(path, mode));
        HistoryFile().save(path, {"NEW"});
        QCOMPARE(readAll(path), QByteArray("NEW\r\n"));
        // Qt also reports what the current user may do, in separate bits beside the owner's. They
        // are masked out because they were not part of the mode that was set.
        const auto userBits = QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser;
        QCOMPARE(QFile::permissions(path) & ~userBits, mode);
    }
};

QTEST_MAIN(TestHistory)
#include "test_history.moc"
