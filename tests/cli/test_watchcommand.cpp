// The real program's watch verbs, run as a child process with no display and
// no platform named: each verb's output, exit code and message, the list it
// leaves behind, and files the program must refuse without touching them.

#include "noticebus.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "tracking/tokentracking.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/sqldialect.h"
#include "watchlist/watchcsv.h"
#include "watchlist/watchstore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace {

struct Run {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

// The line of a list's output that starts with the number, with its line end.
QByteArray lineOf(const QByteArray& output, const QString& number) {
    for (const QByteArray& line : output.split('\n'))
        if (line.startsWith(number.toLatin1() + '\t'))
            return line + '\n';
    return {};
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

WatchEvent operation(const QString& time, const QString& attrName, const QString& place) {
    return WatchEvent{
        time, QDateTime::fromString(time, Qt::ISODate), "8", "Обработка", "2", attrName, "101000",
        place};
}

} // namespace

class TestWatchCommand : public QObject {
    Q_OBJECT

private slots:
    void init();
    void verbs_data();
    void verbs();
    void exportGivesTheListAsCsv();
    void exportThenImportIntoAnEmptyList();
    void exportOntoTheListItselfIsRefused_data();
    void exportOntoTheListItselfIsRefused();
    void refusedServerAddressSaysWhy();
    void refusedFilesAreLeftAsTheyWere_data();
    void refusedFilesAreLeftAsTheyWere();
    void refreshWithoutAPasswordFails();
    void refreshReadsTheKeyringWithoutTheReportEngine();
    void installedWithoutAHomeFolderFails();
    void refreshAgainstTheApiDouble();
    void refreshDueTakesOnlyTheItemsDue_data();
    void refreshDueTakesOnlyTheItemsDue();
    void refreshThroughTheApiWithItsOwnLogin();
    void refreshWithARefusedAccount();
    void refreshThroughTheTokenService_data();
    void refreshThroughTheTokenService();
    void refreshFailsWhenNoItemIsAnswered_data();
    void refreshFailsWhenNoItemIsAnswered();
    void outputThatCannotBeWrittenFails_data();
    void outputThatCannotBeWrittenFails();
    void importOfMoreThanTheLimitIsRefused_data();
    void importOfMoreThanTheLimitIsRefused();
    void importOfWhatIsNoFileIsRefused_data();
    void importOfWhatIsNoFileIsRefused();

private:
    Run run(const QStringList& arguments, const QByteArray& input = {},
            const QString& database = {}, const QStringList& variables = {},
            const QString& outputFile = {}) const;
    // "NUMBER=NAME" for each item of the shelf, sorted.
    QStringList shelf(WatchShelf which) const;

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_database;
};

Run TestWatchCommand::run(const QStringList& arguments, const QByteArray& input,
                          const QString& database, const QStringList& variables,
                          const QString& outputFile) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // No display and no platform: anything that made a window or even a GUI
    // application object would fail.
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("QT_QPA_PLATFORM");
    environment.remove("ZELMORA_SERVICE_PASSWORD");
    environment.remove("ZELMORA_SERVICE_TOKEN");
    // The SOAP double's cases name the list's service; the token
    // service's cases set their own.
    environment.insert("ZELMORA_WATCH_SERVICE", "tracking-api");
    environment.insert("HOME", m_folder->path());
    // No session bus: the keyring answers at once that it has nothing.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + m_folder->filePath("no-bus"));
    environment.insert("ZELMORA_WATCH_DATABASE", database.isEmpty() ? m_database : database);
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_folder->path());
    if (!outputFile.isEmpty())
        program.setStandardOutputFile(outputFile);
    program.start(ZELMORA_PROGRAM, QStringList{"watch"} + arguments);
    if (!program.waitForStarted(30000))
        return {};
    program.write(input);
    program.closeWriteChannel();
    if (!program.waitForFinished(60000) || program.exitStatus() != QProcess::NormalExit)
        return {};
    return {program.exitCode(), program.readAllStandardOutput(),
            QString::fromUtf8(program.readAllStandardError())};
}

QStringList TestWatchCommand::shelf(WatchShelf which) const {
    const auto store = WatchStore::Open(m_database);
    if (!store.ok())
        return {store.error()};
    const Result<QList<WatchItem>> listed = store.value()->Items(which);
    if (!listed.ok())
        return {listed.error()};
    QStringList items;
    for (const WatchItem& item : *listed)
        items.append(item.number + u'=' + item.name);
    items.sort();
    return items;
}

// A list of two active items (one with operations) and one archived, all
// added in the same second: the list gives them in the order of their numbers.
void TestWatchCommand::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
    m_database = m_folder->filePath("список.sqlite");
    auto store = WatchStore::Open(m_database);
    QVERIFY2(store.ok(), qPrintable(store.error()));
    QVERIFY(store.value()
                ->Add({{"RA644000005RU", "Иванов"},
                       {"80082245123450", "Петров;\t\"ООО\""},
                       {"RA123456785RU", "в архиве"}})
                .ok());
    QVERIFY(store.value()
                ->RecordCheck("RA644000005RU",
                              {operation("2024-03-01T10:00:00+03:00", "Принято", "Москва"),
                               operation("2024-03-02T08:15:00+05:00", "Прибыло в место вручения",
                                         "Екатеринбург")},
                              QDateTime::currentDateTimeUtc(), QString())
                .ok());
    QVERIFY(store.value()->SetArchived("RA123456785RU", true).ok());
    writeFile(m_folder->filePath("список.txt"),
              "Отправлено сегодня:\r\n1. ra644000014ru — Сидоров, заказ 17\r\n"
              "2. 14500031000008; «Ромашка»\r\n3. RA644000001RU неверная цифра\r\n");
    writeFile(m_folder->filePath("пусто.txt"), "Здесь номеров нет.\n");
}

void TestWatchCommand::verbs_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err"); // a part of what stderr says
    QTest::addColumn<QStringList>("active");

    const QStringList before{"RA644000005RU=Иванов", "80082245123450=Петров;\t\"ООО\""};
    const QString usage = "Использование: zelmora watch";

    QTest::newRow("add with a name, in lower case with blanks")
        << QStringList{"add", " ra644000014ru ", "Сидоров, заказ 17"} << QByteArray() << 0 << ""
        << "" << before + QStringList{"RA644000014RU=Сидоров, заказ 17"};
    QTest::newRow("add without a name")
        << QStringList{"add", "14500031000008"} << QByteArray() << 0 << ""
        << "" << before + QStringList{"14500031000008="};
    QTest::newRow("add keeps the name of a number on the list")
        << QStringList{"add", "RA644000005RU", "другое"} << QByteArray() << 0 << ""
        << "уже в списке" << before;
    QTest::newRow("add refuses a bad check digit")
        << QStringList{"add", "RA644000001RU", "x"} << QByteArray() << 1 << ""
        << "В номере RA644000001RU неверная контрольная цифра; номер не добавлен" << before;
    QTest::newRow("add refuses what is no tracking number")
        << QStringList{"add", "ABC123"} << QByteArray() << 1 << ""
        << "ABC123 не похож на номер отправления" << before;
    QTest::newRow("add --force still refuses what is no tracking number")
        << QStringList{"add", "--force", "hello <x>&'", "x"} << QByteArray() << 1 << ""
        << "HELLO <X>&' не похож на номер отправления (13 знаков вида RA123456789RU или 14 "
           "цифр); номер не добавлен."
        << before;
    QTest::newRow("add --force takes a bad check digit")
        << QStringList{"add", "--force", "RA644000001RU", "x"} << QByteArray() << 0 << ""
        << "" << before + QStringList{"RA644000001RU=x"};
    QTest::newRow("add without a number")
        << QStringList{"add"} << QByteArray() << 2 << "" << usage << before;
    QTest::newRow("add an empty number, even with --force")
        << QStringList{"add", "", "--force"} << QByteArray() << 2 << ""
        << "Не указан номер отправления." << before;
    QTest::newRow("add a blank number")
        << QStringList{"add", "  ", "имя"} << QByteArray() << 2 << ""
        << "Не указан номер отправления." << before;
    QTest::newRow("add a name that starts with a minus after --")
        << QStringList{"add", "--", "RA644000014RU", "-5 кг"} << QByteArray() << 0 << ""
        << "" << before + QStringList{"RA644000014RU=-5 кг"};
    QTest::newRow("add with too much")
        << QStringList{"add", "RA644000014RU", "a", "b"} << QByteArray() << 2 << ""
        << "Неверное число аргументов команды add" << before;

    QTest::newRow("remove") << QStringList{"remove", "ra644000005ru"} << QByteArray() << 0 << ""
                            << "" << QStringList{"80082245123450=Петров;\t\"ООО\""};
    QTest::newRow("remove an empty number") << QStringList{"remove", ""} << QByteArray() << 2 << ""
                                            << "Не указан номер отправления." << before;
    QTest::newRow("remove a number not on the list")
        << QStringList{"remove", "RA644000014RU"} << QByteArray() << 1 << ""
        << "Номера RA644000014RU нет в списке." << before;
    QTest::newRow("remove --force is no option of remove")
        << QStringList{"remove", "--force", "RA644000005RU"} << QByteArray() << 2 << ""
        << "Неизвестный параметр \"--force\" команды remove" << before;

    QTest::newRow("import skips bad check digits and says so")
        << QStringList{"import", "список.txt"} << QByteArray() << 1
        << "Добавлено номеров: 2 (найдено 3, уже были в списке 0, пропущено 1).\n"
        << "В номере RA644000001RU неверная контрольная цифра; номер пропущен."
        << before + QStringList{"RA644000014RU=Сидоров, заказ 17", "14500031000008=«Ромашка»"};
    QTest::newRow("import --force")
        << QStringList{"import", "список.txt", "--force"} << QByteArray() << 0
        << "Добавлено номеров: 3 (найдено 3, уже были в списке 0, пропущено 0).\n"
        << ""
        << before + QStringList{"RA644000014RU=Сидоров, заказ 17", "14500031000008=«Ромашка»",
                                "RA644000001RU=неверная цифра"};
    QTest::newRow("import from standard input, a number on the list keeps its name")
        << QStringList{"import", "-"} << QByteArray("RA644000005RU Новое имя\nra644000014ru\n") << 0
        << "Добавлено номеров: 1 (найдено 2, уже были в списке 1, пропущено 0).\n"
        << "" << before + QStringList{"RA644000014RU="};
    QTest::newRow("import --force of a hand-edited list skips what is no number")
        << QStringList{"import", "-", "--force"}
        << QByteArray("\xEF\xBB\xBF"
                      "Номер;Название;Последняя операция;Дата;Место;Индекс;"
                      "Добавлено;Архив\r\n"
                      "ra644000014ru;Сидоров;;;;;;\r\nзаказ 17;Петрова;;;;;;\r\n")
        << 1 << "Добавлено номеров: 1 (найдено 2, уже были в списке 0, пропущено 1).\n"
        << "ЗАКАЗ 17 не похож на номер отправления"
        << before + QStringList{"RA644000014RU=Сидоров"};
    QTest::newRow("import of what is no text")
        << QStringList{"import", "-", "--force"}
        << QByteArray("SQLite format 3") + '\0' + QByteArray("RA644000014RU Иванов") + '\0' << 1
        << ""
        << "Входные данные не похожи на текст" << before;
    QTest::newRow("import of UTF-16 text, which has NUL bytes")
        << QStringList{"import", "-"}
        << QByteArray("\xFF\xFE") +
               QByteArray(reinterpret_cast<const char*>(u"RA644000014RU Сидоров\r\n"), 46)
        << 0 << "Добавлено номеров: 1 (найдено 1, уже были в списке 0, пропущено 0).\n"
        << "" << before + QStringList{"RA644000014RU=Сидоров"};
    QTest::newRow("import a file with no numbers")
        << QStringList{"import", "пусто.txt"} << QByteArray() << 1 << ""
        << "В файле \"пусто.txt\" нет номеров отправлений." << before;
    QTest::newRow("import a missing file")
        << QStringList{"import", "нет.txt"} << QByteArray() << 1 << ""
        << "Не удается прочитать файл \"нет.txt\"" << before;

    QTest::newRow("list: tab-separated, one line per item")
        << QStringList{"list"} << QByteArray() << 0
        << "80082245123450\tПетров; \"ООО\"\t\t\t\n"
           "RA644000005RU\tИванов\tПрибыло в место вручения\t02.03.2024 08:15\tЕкатеринбург\n"
        << "" << before;
    QTest::newRow("list --archive") << QStringList{"list", "--archive"} << QByteArray() << 0
                                    << "RA123456785RU\tв архиве\t\t\t\n"
                                    << "" << before;
    QTest::newRow("list with an operand")
        << QStringList{"list", "x"} << QByteArray() << 2 << "" << usage << before;

    QTest::newRow("no verb") << QStringList{} << QByteArray() << 2 << "" << usage << before;
    QTest::newRow("unknown verb") << QStringList{"show"} << QByteArray() << 2 << ""
                                  << "Неизвестная команда \"show\"" << before;
    QTest::newRow("--help") << QStringList{"--help"} << QByteArray() << 0 << ""
                            << "" << before;
}

void TestWatchCommand::verbs() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QFETCH(QStringList, active);

    const Run done = run(arguments, input);
    QVERIFY2(done.exitCode == exitCode,
             qPrintable(QStringLiteral("exit %1: %2").arg(done.exitCode).arg(done.err)));
    if (QByteArray(QTest::currentDataTag()) == "--help")
        QVERIFY2(done.out.startsWith("Использование: zelmora watch"), done.out.constData());
    else
        QCOMPARE(QString::fromUtf8(done.out), out);
    if (err.isEmpty() && exitCode == 0)
        QCOMPARE(done.err, QString());
    QVERIFY2(done.err.contains(err), qPrintable(done.err));
    active.sort();
    QCOMPARE(shelf(WatchShelf::Active), active);
}

// The same bytes the list's own export makes, archive included.
void TestWatchCommand::exportGivesTheListAsCsv() {
    QByteArray expected;
    {
        const auto store = WatchStore::Open(m_database);
        QVERIFY(store.ok());
        QList<WatchItem> items = *store.value()->Items(WatchShelf::Active);
        items += *store.value()->Items(WatchShelf::Archive);
        expected = WatchCsv(items);
    }
    QVERIFY(expected.contains("Прибыло в место вручения;02.03.2024 08:15;Екатеринбург;101000"));
    const Run toOutput = run({"export", "-"});
    QCOMPARE(toOutput.exitCode, 0);
    QCOMPARE(toOutput.out, expected);

    const Run toFile = run({"export", "выгрузка.csv"});
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(readFile(m_folder->filePath("выгрузка.csv")), expected);

    const Run nowhere = run({"export", m_folder->filePath("нет/выгрузка.csv")});
    QCOMPARE(nowhere.exitCode, 1);
    QVERIFY2(nowhere.err.contains("Не удается записать файл"), qPrintable(nowhere.err));
}

// Names with ';', quotes, tabs and line breaks come back as they were.
void TestWatchCommand::exportThenImportIntoAnEmptyList() {
    QCOMPARE(run({"add", "RA644000014RU", "две\r\nстроки; \"и кавычки\""}).exitCode, 0);
    QCOMPARE(run({"export", "выгрузка.csv"}).exitCode, 0);
    const QStringList active = shelf(WatchShelf::Active);
    const QStringList archive = shelf(WatchShelf::Archive);

    m_database = m_folder->filePath("новый.sqlite");
    const Run imported = run({"import", "выгрузка.csv"});
    QVERIFY2(imported.exitCode == 0, qPrintable(imported.err));
    QStringList everything = active + archive;
    everything.sort();
    QCOMPARE(shelf(WatchShelf::Active), everything);
}

// A shared list's address the settings refused is reported with its reason,
// and the password written into it is shown nowhere.
// An export that named the list's own file would have replaced the database
// it was read from with a CSV text: every operation, archive date and the
// day's budget gone. It is refused by whatever name reaches that file.
void TestWatchCommand::exportOntoTheListItselfIsRefused_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("link"); // made first as a link to the list; empty: none
    QTest::newRow("its own name") << "список.sqlite"
                                  << "";
    QTest::newRow("a longer way to it") << "./папка/../список.sqlite"
                                        << "";
    QTest::newRow("a link to it") << "ссылка.csv"
                                  << "ссылка.csv";
    QTest::newRow("its write-ahead log") << "список.sqlite-wal"
                                         << "";
}

void TestWatchCommand::exportOntoTheListItselfIsRefused() {
    QFETCH(QString, target);
    QFETCH(QString, link);
    QVERIFY(QDir(m_folder->path()).mkdir("папка"));
    if (!link.isEmpty())
        QVERIFY(QFile::link(m_database, m_folder->filePath(link)));
    const QByteArray before = [this] {
        QFile file(m_database);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const Run done = run({"export", target});
    QVERIFY2(done.exitCode == 1, qPrintable(done.err));
    QVERIFY2(done.err.contains("это сам список отслеживания"), qPrintable(done.err));
    QFile file(m_database);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), before);
    QCOMPARE(shelf(WatchShelf::Archive), QStringList{"RA123456785RU=в архиве"});
}

void TestWatchCommand::refusedServerAddressSaysWhy() {
    const Run refused =
        run({"list"}, {}, QStringLiteral("postgresql://clerk:Sekret42@db.example/list"));
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains(QStringLiteral("пароля")), qPrintable(refused.err));
    QVERIFY2(!refused.err.contains(QStringLiteral("Sekret42")), qPrintable(refused.err));
}

void TestWatchCommand::refusedFilesAreLeftAsTheyWere_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("no database") << "text"
                                 << "не является базой данных";
    QTest::newRow("a newer version's") << "newer"
                                       << "более новой версией";
}

void TestWatchCommand::refusedFilesAreLeftAsTheyWere() {
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString path = m_folder->filePath("чужой.sqlite");
    if (kind == "text") {
        writeFile(path, QByteArray("Это не база данных.\n").repeated(200));
    } else {
        QVERIFY(QFile::copy(m_database, path));
        {
            QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
            raw.setDatabaseName(path);
            QVERIFY(raw.open());
            QSqlQuery query(raw);
            QVERIFY(query.exec(QStringLiteral("UPDATE watch_meta SET value = '%1' WHERE name = "
                                              "'schema_version'")
                                   .arg(CurrentSchemaVersion() + 1)));
            raw.close();
        }
        QSqlDatabase::removeDatabase("raw");
    }
    const QByteArray before = readFile(path);
    for (const QStringList& arguments :
         {QStringList{"list"}, QStringList{"add", "RA644000014RU"}, QStringList{"import", "-"},
          QStringList{"export", "-"}, QStringList{"refresh"}}) {
        const Run refused = run(arguments, "RA644000014RU\n", path);
        QCOMPARE(refused.exitCode, 1);
        QCOMPARE(refused.out, QByteArray());
        QVERIFY2(refused.err.contains(path), qPrintable(refused.err));
        QVERIFY2(refused.err.contains(message), qPrintable(refused.err));
        QCOMPARE(readFile(path), before);
    }
}

// A timer's run never asks: no password in the environment and none in the
// keyring is a failure with a message.
void TestWatchCommand::refreshWithoutAPasswordFails() {
    const Run refresh = run({"refresh"});
    QCOMPARE(refresh.exitCode, 1);
    QVERIFY2(refresh.err.contains("Нет пароля учётной записи") &&
                 refresh.err.contains("ZELMORA_SERVICE_PASSWORD"),
             qPrintable(refresh.err));
    QCOMPARE(refresh.out, QByteArray());
}

// The keyring is read without the report view's engine: while the refresh
// waits for a keyring that never answers (its service is started on demand
// and never takes its name), the process has mapped the keyring's library and
// no Qt WebEngine library.
void TestWatchCommand::refreshReadsTheKeyringWithoutTheReportEngine() {
    const QString busFolder = m_folder->filePath("bus");
    QVERIFY(QDir().mkpath(busFolder + "/services"));
    writeFile(busFolder + "/services/org.freedesktop.secrets.service",
              "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 10\n");
    writeFile(busFolder + "/session.conf",
              ("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path=" +
               busFolder + "/socket</listen><servicedir>" + busFolder +
               "/services</servicedir><policy context=\"default\"><allow send_destination=\"*\"/>"
               "<allow own=\"*\"/></policy></busconfig>\n")
                  .toUtf8());
    QProcess bus;
    bus.start("dbus-daemon",
              {"--config-file=" + busFolder + "/session.conf", "--nofork", "--print-address"});
    QVERIFY2(bus.waitForReadyRead(10000), qPrintable(bus.errorString()));
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "ZELMORA_SERVICE_PASSWORD",
          "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        environment.remove(name);
    environment.insert("HOME", m_folder->path());
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("ZELMORA_WATCH_DATABASE", m_database);
    environment.insert("ZELMORA_SERVICE_API", "tracking-api");
    environment.insert("ZELMORA_SERVICE_API_URL", "http://127.0.0.1:9/rtm34");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(ZELMORA_PROGRAM, {"watch", "refresh", "--no-notify"});
    QVERIFY(program.waitForStarted());
    const QString maps = QStringLiteral("/proc/%1/maps").arg(program.processId());
    bool keyringAsked = false;
    QByteArray engineLine;
    QElapsedTimer waited;
    waited.start();
    while (program.state() == QProcess::Running && waited.elapsed() < 4000 && !keyringAsked) {
        for (const QByteArray& line : readFile(maps).split('\n')) {
            keyringAsked = keyringAsked || line.contains("libsecret-1");
            if (line.contains("WebEngine") && engineLine.isEmpty())
                engineLine = line;
        }
        QTest::qWait(20);
    }
    QVERIFY2(keyringAsked, "the refresh never reached the keyring");
    QVERIFY2(engineLine.isEmpty(), engineLine.constData());
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 1); // no password in the keyring
    bus.kill();
    bus.waitForFinished();
}

// Installed (the package's marker beside the executable), the list lives in
// the user's data folder: with HOME unset there is none, and the verb says so.
void TestWatchCommand::installedWithoutAHomeFolderFails() {
    const QString folder = m_folder->filePath("установлено");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(QFile::copy(ZELMORA_PROGRAM, folder + "/zelmora"));
    writeFile(folder + "/zelmora.installed", {});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "HOME", "XDG_DATA_HOME",
          "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "ZELMORA_WATCH_DATABASE"})
        environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(folder + "/zelmora", {"watch", "list"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(program.readAllStandardError());
    QVERIFY2(err.contains("переменная HOME не задана"), qPrintable(err));
}

// Three refreshes of one list against the API double on loopback, with a
// recording notification service on a session bus of the test's own: the
// first fills the items (no news, no notice), each later one finds the
// growing item's new operation and prints it as `list` would, with a notice
// unless --no-notify.
void TestWatchCommand::refreshAgainstTheApiDouble() {
    PrivateBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.error()));
    RecordingNoticeService notices(bus);
    QVERIFY(notices.start());
    TrackingApiDouble api;
    m_database = m_folder->filePath("обновление.sqlite");
    {
        auto store = WatchStore::Open(m_database);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY(store.value()
                    ->Add({{TrackingApiSamples::kGrowingItem, "Растущая"},
                           {TrackingApiSamples::kDomesticItem, "Доставлена"},
                           {TrackingApiSamples::kUnknownItem, ""}})
                    .ok());
    }
    const QStringList variables{
        "ZELMORA_SERVICE_API_URL=" + api.url(),
        QStringLiteral("ZELMORA_SERVICE_LOGIN=") + TrackingApiSamples::kLogin,
        QStringLiteral("ZELMORA_SERVICE_PASSWORD=") + TrackingApiSamples::kPassword,
        "DBUS_SESSION_BUS_ADDRESS=" + bus.address()};
    const QString growing = TrackingApiSamples::kGrowingItem;

    const Run first = run({"refresh"}, {}, {}, variables);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    QCOMPARE(first.out, QByteArray());
    QVERIFY2(first.err.contains(
                 QStringLiteral("%1: Сведения не найдены").arg(TrackingApiSamples::kUnknownItem)),
             qPrintable(first.err));
    // The delivered item went to the archive.
    QCOMPARE(shelf(WatchShelf::Archive),
             QStringList{QStringLiteral("%1=Доставлена").arg(TrackingApiSamples::kDomesticItem)});

    const Run quiet = run({"refresh", "--no-notify"}, {}, {}, variables);
    QVERIFY2(quiet.exitCode == 0, qPrintable(quiet.err));
    const Run listed = run({"list"}, {}, {}, variables);
    const QByteArray growingLine = lineOf(listed.out, growing);
    QVERIFY2(growingLine.startsWith(growing.toLatin1() + "\tРастущая\t"), growingLine.constData());
    QCOMPARE(quiet.out, growingLine);
    QCOMPARE(api.historyRequestsFor(growing), 2);

    const Run told = run({"refresh"}, {}, {}, variables);
    QVERIFY2(told.exitCode == 0, qPrintable(told.err));
    QCOMPARE(told.out, lineOf(run({"list"}, {}, {}, variables).out, growing));
    QVERIFY(told.out != growingLine);
    // The archived item is asked no more.
    QCOMPARE(api.historyRequestsFor(TrackingApiSamples::kDomesticItem), 1);
    QVERIFY(notices.waitForNotices(1, 5000));
    QTest::qWait(200);
    QCOMPARE(notices.notices().size(), 1);
    QCOMPARE(notices.notices().constFirst().value("summary").toString(), QString("Растущая"));
}

// A timer's run (--due) leaves the items checked within the interval, by
// this or any other program on the list, and spends no request on them.
void TestWatchCommand::refreshDueTakesOnlyTheItemsDue_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("interval"); // watch/interval_minutes
    QTest::addColumn<int>("askedForTheFreshItem");
    QTest::newRow("--due") << QStringList{"refresh", "--due", "--no-notify"} << "240" << 0;
    QTest::newRow("--due without an interval: all")
        << QStringList{"refresh", "--due", "--no-notify"} << "0" << 1;
    QTest::newRow("without --due: all") << QStringList{"refresh", "--no-notify"} << "240" << 1;
}

void TestWatchCommand::refreshDueTakesOnlyTheItemsDue() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, interval);
    QFETCH(int, askedForTheFreshItem);
    TrackingApiDouble api;
    const QString fresh = TrackingApiSamples::kGrowingItem;
    const QString stale = TrackingApiSamples::kDomesticItem;
    const QString never = TrackingApiSamples::kUnknownItem;
    m_database = m_folder->filePath("таймер.sqlite");
    {
        auto store = WatchStore::Open(m_database);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY(store.value()->Add({{fresh, ""}, {stale, ""}, {never, ""}}).ok());
        const QDateTime now = QDateTime::currentDateTimeUtc();
        QVERIFY(store.value()->RecordCheck(fresh, {}, now.addSecs(-10 * 60), QString()).ok());
        QVERIFY(store.value()->RecordCheck(stale, {}, now.addSecs(-5 * 3600), QString()).ok());
    }
    const Run done =
        run(arguments, {}, {},
            {"ZELMORA_SERVICE_API_URL=" + api.url(),
             QStringLiteral("ZELMORA_SERVICE_LOGIN=") + TrackingApiSamples::kLogin,
             QStringLiteral("ZELMORA_SERVICE_PASSWORD=") + TrackingApiSamples::kPassword,
             "ZELMORA_WATCH_INTERVAL_MINUTES=" + interval});
    QVERIFY2(done.exitCode == 0, qPrintable(done.err));
    QCOMPARE(api.historyRequestsFor(fresh), askedForTheFreshItem);
    QCOMPARE(api.historyRequestsFor(stale), 1);
    QCOMPARE(api.historyRequestsFor(never), 1);
}

// The service refuses the account: the refresh stops with a message.
// With the search on the site the list asks the token service (its
// default), with the token of the environment only: the site's login and
// password never go out, and without a token nothing is sent and the
// message says where one comes from. A refused token and the service's day
// limit end the verb with the service's own words.
void TestWatchCommand::refreshThroughTheTokenService_data() {
    QTest::addColumn<bool>("withToken");
    QTest::addColumn<int>("answer"); // TokenApiDouble::Answer for every request
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err"); // a part of it; empty: none at all
    QTest::addColumn<int>("requests");

    const int normal = int(TokenApiDouble::Answer::Normal);
    QTest::newRow("the token of the environment")
        << true << normal << 0 << QStringLiteral("RA000000005RU: Сведения не найдены") << 3;
    QTest::newRow("no token")
        << false << normal << 1
        << QStringLiteral("задайте его в переменной ZELMORA_SERVICE_TOKEN или сохраните в связке "
                          "ключей")
        << 0;
    QTest::newRow("a refused token")
        << true << int(TokenApiDouble::Answer::RefusedToken) << 1
        << QStringLiteral("Токен выдается в настройках личного кабинета юридического лица на сайте "
                          "Почты России.")
        << 1;
    QTest::newRow("the service's day limit")
        << true << int(TokenApiDouble::Answer::DailyLimit) << 1
        << DailyLimitText(DailyLimitReached{QStringLiteral("3600")}) << 1;
}

void TestWatchCommand::refreshThroughTheTokenService() {
    QFETCH(bool, withToken);
    QFETCH(int, answer);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(int, requests);

    TokenApiDouble service;
    TrackingApiDouble api;
    service.setAnswer(TokenApiDouble::Answer(answer));
    m_database = m_folder->filePath("токен.sqlite");
    {
        auto store = WatchStore::Open(m_database);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY(store.value()
                    ->Add({{TrackingApiSamples::kDomesticItem, "Доставлена"},
                           {TrackingApiSamples::kInternationalItem, "В пути"},
                           {TrackingApiSamples::kUnknownItem, ""}})
                    .ok());
    }
    QStringList variables{"ZELMORA_WATCH_SERVICE=",
                          "ZELMORA_WATCH_PARALLEL=1",
                          "ZELMORA_SERVICE_API=site",
                          "ZELMORA_SERVICE_HOST=127.0.0.1:9",
                          "ZELMORA_SERVICE_TOKEN_URL=" + service.url(),
                          "ZELMORA_SERVICE_API_URL=" + api.url(),
                          "ZELMORA_SERVICE_LOGIN=site-login",
                          "ZELMORA_SERVICE_PASSWORD=SitePass1"};
    if (withToken)
        variables.append("ZELMORA_SERVICE_TOKEN=" +
                         QString::fromLatin1(TokenApiSamples::SampleToken()));

    const Run refresh = run({"refresh", "--no-notify"}, {}, {}, variables);
    QVERIFY2(refresh.exitCode == exitCode, qPrintable(refresh.err));
    QVERIFY2(refresh.err.contains(err), qPrintable(refresh.err));
    QCOMPARE(int(service.requests().size()), requests);
    QVERIFY(api.requests().isEmpty());
    for (const TokenApiDouble::Request& request : service.requests()) {
        QCOMPARE(request.header("Authorization"), "ApiKey " + TokenApiSamples::SampleToken());
        for (const auto& header : request.headers)
            QVERIFY(!header.second.contains("SitePass1") && !header.second.contains("site-login"));
    }
    const auto store = WatchStore::Open(m_database);
    QVERIFY2(store.ok(), qPrintable(store.error()));
    const auto international = *store.value()->Item(TrackingApiSamples::kInternationalItem);
    QVERIFY(international);
    QCOMPARE(international->lastEvent.has_value(), exitCode == 0);
    QCOMPARE(international->checkedAt.isValid(), exitCode == 0);
}

// The search on the site with its own login; the list on the SOAP service
// with the API's login (service/api_login): the site's never goes there.
void TestWatchCommand::refreshThroughTheApiWithItsOwnLogin() {
    TrackingApiDouble api;
    const Run refresh =
        run({"refresh", "--no-notify"}, {}, {},
            {"ZELMORA_WATCH_SERVICE=tracking-api", "ZELMORA_SERVICE_API=site",
             "ZELMORA_SERVICE_HOST=127.0.0.1:9", "ZELMORA_SERVICE_API_URL=" + api.url(),
             "ZELMORA_SERVICE_LOGIN=site-login",
             QStringLiteral("ZELMORA_SERVICE_API_LOGIN=") + TrackingApiSamples::kLogin,
             QStringLiteral("ZELMORA_SERVICE_PASSWORD=") + TrackingApiSamples::kPassword});
    QVERIFY2(refresh.exitCode == 0, qPrintable(refresh.err));
    QVERIFY(!api.requests().isEmpty());
    for (const auto& request : api.requests())
        QVERIFY(!request.body.contains("site-login"));
}

void TestWatchCommand::refreshWithARefusedAccount() {
    TrackingApiDouble api;
    const Run refused = run({"refresh"}, {}, {},
                            {"ZELMORA_SERVICE_API_URL=" + api.url(),
                             QStringLiteral("ZELMORA_SERVICE_LOGIN=") + TrackingApiSamples::kLogin,
                             "ZELMORA_SERVICE_PASSWORD=не тот пароль"});
    QCOMPARE(refused.exitCode, 1);
    QCOMPARE(refused.out, QByteArray());
    QVERIFY2(refused.err.contains(
                 QStringLiteral("не приняла учётную запись %1 (%2)")
                     .arg(TrackingApiSamples::kLogin, TrackingApiSamples::kAuthorizationReason)),
             qPrintable(refused.err));
    QVERIFY2(!refused.err.contains("не тот пароль"), qPrintable(refused.err));
}

// Items the service fails on are named; the refresh fails only when no item
// was answered at all. A request that never reached the service costs no
// part of the day's budget.
void TestWatchCommand::refreshFailsWhenNoItemIsAnswered_data() {
    QTest::addColumn<bool>("refused"); // nothing listens: every item fails
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    QTest::addColumn<int>("used"); // requests counted today
    QTest::newRow("some items fail") << false << 0
                                     << QStringLiteral("%1: Служба отслеживания ответила ошибкой")
                                            .arg(TrackingApiSamples::kDomesticItem)
                                     << 3;
    QTest::newRow("no item answered")
        << true << 1
        << "Не удалось проверить ни одного отправления (ошибок: 3), причина каждой — выше. "
           "Проверьте подключение к интернету и адрес службы отслеживания; если служба отвечает "
           "ошибкой, повторите проверку позже."
        << 0;
}

void TestWatchCommand::refreshFailsWhenNoItemIsAnswered() {
    QFETCH(bool, refused);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QFETCH(int, used);
    TrackingApiDouble api;
    m_database = m_folder->filePath("обновление.sqlite");
    {
        auto store = WatchStore::Open(m_database);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY(store.value()
                    ->Add({{TrackingApiSamples::kGrowingItem, ""},
                           {TrackingApiSamples::kDomesticItem, ""},
                           {TrackingApiSamples::kUnknownItem, ""}})
                    .ok());
    }
    if (refused)
        api.refuseConnections();
    else
        api.setFault(QString::fromLatin1(TrackingApiSamples::kDomesticItem), PeerFault::Status500);
    const Run refresh =
        run({"refresh", "--no-notify"}, {}, {},
            {"ZELMORA_SERVICE_API_URL=" + api.url(),
             QStringLiteral("ZELMORA_SERVICE_LOGIN=") + TrackingApiSamples::kLogin,
             QStringLiteral("ZELMORA_SERVICE_PASSWORD=") + TrackingApiSamples::kPassword});
    QVERIFY2(refresh.exitCode == exitCode, qPrintable(refresh.err));
    QVERIFY2(refresh.err.contains(err), qPrintable(refresh.err));
    const auto store = WatchStore::Open(m_database);
    QVERIFY2(store.ok(), qPrintable(store.error()));
    QCOMPARE(*store.value()->RequestsToday(QString::fromLatin1(TrackingApiSamples::kLogin)), used);
}

// A full disk behind the standard output: a cut list is no success.
void TestWatchCommand::outputThatCannotBeWrittenFails_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("list") << QStringList{"list"};
    QTest::newRow("export to the standard output") << QStringList{"export", "-"};
}

void TestWatchCommand::outputThatCannotBeWrittenFails() {
    QFETCH(QStringList, arguments);
    if (!QFile::exists("/dev/full"))
        QSKIP("no /dev/full here");
    const Run done = run(arguments, {}, {}, {}, "/dev/full");
    QCOMPARE(done.exitCode, 1);
    QVERIFY2(done.err.contains("Не удается записать в стандартный вывод"), qPrintable(done.err));
}

// An import reads at most the limit, from a file or the standard input.
void TestWatchCommand::importOfMoreThanTheLimitIsRefused_data() {
    QTest::addColumn<bool>("fromInput");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("err");
    const qint64 limit = 16 * 1024 * 1024;
    QTest::newRow("a file at the limit") << false << limit << 0 << "";
    QTest::newRow("a file past the limit")
        << false << limit + 1 << 1
        << "Файл \"большой.txt\" слишком велик для импорта: больше 16 МБ.";
    QTest::newRow("the standard input past the limit")
        << true << limit + 1 << 1 << "Входные данные слишком велики для импорта: больше 16 МБ.";
}

void TestWatchCommand::importOfMoreThanTheLimitIsRefused() {
    QFETCH(bool, fromInput);
    QFETCH(qint64, size);
    QFETCH(int, exitCode);
    QFETCH(QString, err);
    QByteArray text = "RA644000014RU Сидоров\n";
    text += QByteArray(size - text.size(), ' ');
    if (!fromInput)
        writeFile(m_folder->filePath("большой.txt"), text);
    const Run done = fromInput ? run({"import", "-"}, text) : run({"import", "большой.txt"});
    QVERIFY2(done.exitCode == exitCode, qPrintable(done.err));
    QVERIFY2(done.err.contains(err), qPrintable(done.err));
    QCOMPARE(shelf(WatchShelf::Active).contains("RA644000014RU=Сидоров"), exitCode == 0);
}

// Only a regular file is imported: a pipe would hold the program until
// something writes to it, a folder has no text. Both are refused at once.
void TestWatchCommand::importOfWhatIsNoFileIsRefused_data() {
    QTest::addColumn<bool>("pipe");
    QTest::newRow("a pipe") << true;
    QTest::newRow("a folder") << false;
}

void TestWatchCommand::importOfWhatIsNoFileIsRefused() {
    QFETCH(bool, pipe);
    const QString name = pipe ? QStringLiteral("канал") : QStringLiteral("папка");
    const QString path = m_folder->filePath(name);
    if (pipe) {
#if defined(Q_OS_UNIX)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#else
        QSKIP("pipes with names are a POSIX matter");
#endif
    } else {
        QVERIFY(QDir(m_folder->path()).mkdir(name));
    }
    const Run done = run({"import", name});
    QVERIFY2(done.exitCode == 1, qPrintable(done.err));
    QVERIFY2(done.err.contains(QStringLiteral("\"%1\" не является обычным файлом").arg(name)),
             qPrintable(done.err));
    QCOMPARE(shelf(WatchShelf::Active),
             (QStringList{"80082245123450=Петров;\t\"ООО\"", "RA644000005RU=Иванов"}));
}

QTEST_GUILESS_MAIN(TestWatchCommand)
#include "test_watchcommand.moc"
