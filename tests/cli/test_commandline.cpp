#include "cli/commandline.h"
#include "common/buildversion.h"
#include "update/compiledkey.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTextStream>

Q_DECLARE_METATYPE(std::optional<QStringList>)

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpListsTheOptions();
    void versionPrintsTheBareVersionText();
    void normalStartRunsNothing();
    void watchTakesTheArgumentsAfterIt_data();
    void watchTakesTheArgumentsAfterIt();
    void programAnswersWithoutADisplay_data();
    void programAnswersWithoutADisplay();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");

    QTest::newRow("nothing") << QStringList{"zelmora"} << false << false;
    QTest::newRow("--version") << QStringList{"zelmora", "--version"} << false << true;
    QTest::newRow("-version, Qt's single-dash long form")
        << QStringList{"zelmora", "-version"} << false << false;
    // The toolkit's own options are still passed on to it, unharmed.
    QTest::newRow("toolkit options around it")
        << QStringList{"zelmora", "-platform", "offscreen", "--version", "-style", "fusion"}
        << false << true;
    QTest::newRow("toolkit options only")
        << QStringList{"zelmora", "-platform", "offscreen"} << false << false;
    QTest::newRow("unknown option") << QStringList{"zelmora", "--frobnicate"} << false << false;
    QTest::newRow("a file name") << QStringList{"zelmora", "Справка.txt"} << false << false;
    QTest::newRow("after --") << QStringList{"zelmora", "--", "--version"} << false << false;

    QTest::newRow("-h") << QStringList{"zelmora", "-h"} << true << false;
    QTest::newRow("--help") << QStringList{"zelmora", "--help"} << true << false;
    QTest::newRow("help and version") << QStringList{"zelmora", "--version", "-h"} << true << true;
    QTest::newRow("-h after --") << QStringList{"zelmora", "--", "-h"} << false << false;
    // Qt's single-dash options that hold an h are no bundle of -h.
    QTest::newRow("-stylesheet") << QStringList{"zelmora", "-stylesheet", "look.qss"} << false
                                 << false;
    QTest::newRow("-platformtheme")
        << QStringList{"zelmora", "-platformtheme", "gtk3"} << false << false;
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    QFETCH(bool, version);
    const CommandLine commandLine = ParseCommandLine(arguments);
    QCOMPARE(commandLine.help, help);
    QCOMPARE(commandLine.version, version);
}

// The usual form: the synopsis, then each option with its description in
// one column; help is answered before version.
void TestCommandLine::helpListsTheOptions() {
    const QString text = HelpText();
    QVERIFY2(text.startsWith("Usage: zelmora [options]\n"), qPrintable(text));
    QVERIFY2(text.contains("\nOptions:\n"
                           "  -h, --help  Print this help and exit.\n"
                           "  --version   Print the version and exit.\n"),
             qPrintable(text));
    QVERIFY(text.endsWith('\n'));
    for (const char* verb : {"add NUMBER [NAME] [--force]", "remove NUMBER",
                             "import FILE|- [--force]", "export FILE|-", "list [--archive]",
                             "refresh [--no-notify] [--due]", "copy --to|--from LIST"})
        QVERIFY2(text.contains(QStringLiteral("  zelmora watch %1\n").arg(verb)), verb);

    QString printed;
    QTextStream out(&printed);
    CommandLine commandLine;
    commandLine.help = true;
    commandLine.version = true;
    QCOMPARE(RunCommandLine(commandLine, out), std::optional<int>(0));
    QCOMPARE(printed, text);
}

namespace {

// What --version prints: the bare version text on the first line (the
// publishing script compares it as it is); a developer's build, with no
// publisher key compiled in, says below it that it updates only with a key
// from the settings.
QByteArray versionOutput() {
    QByteArray output = QByteArray::fromStdString(BuildVersionText()) + "\n";
    if (CompiledPublicKey().isEmpty())
        output += NoCompiledKeyNote().toUtf8() + "\n";
    return output;
}

} // namespace

void TestCommandLine::versionPrintsTheBareVersionText() {
    QString printed;
    QTextStream out(&printed);
    CommandLine commandLine;
    commandLine.version = true;
    QCOMPARE(RunCommandLine(commandLine, out), std::optional<int>(0));
    QCOMPARE(printed.toUtf8(), versionOutput());
    const QStringList lines = printed.split('\n');
    QCOMPARE(lines.first(), QString::fromStdString(BuildVersionText()));
    if (CompiledPublicKey().isEmpty())
        QVERIFY2(lines.at(1).contains("ключ") && lines.at(1).contains("update/public_key"),
                 qPrintable(printed));
}

void TestCommandLine::normalStartRunsNothing() {
    QString printed;
    QTextStream out(&printed);
    QCOMPARE(RunCommandLine(ParseCommandLine({"zelmora"}), out), std::nullopt);
    QVERIFY(printed.isEmpty());
}

// "watch" as the first argument hands the rest to the verb, options
// included: --help there is the verb's own, not the program's.
void TestCommandLine::watchTakesTheArgumentsAfterIt_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<std::optional<QStringList>>("watch");
    QTest::newRow("a verb") << QStringList{"zelmora", "watch", "add", "RA644000005RU", "Иванов"}
                            << std::optional(QStringList{"add", "RA644000005RU", "Иванов"});
    QTest::newRow("nothing after it")
        << QStringList{"zelmora", "watch"} << std::optional(QStringList{});
    QTest::newRow("its own --help and --version")
        << QStringList{"zelmora", "watch", "--help", "--version"}
        << std::optional(QStringList{"--help", "--version"});
    QTest::newRow("not first") << QStringList{"zelmora", "--version", "watch", "list"}
                               << std::optional<QStringList>();
    QTest::newRow("a file named so")
        << QStringList{"zelmora", "Watch"} << std::optional<QStringList>();
}

void TestCommandLine::watchTakesTheArgumentsAfterIt() {
    QFETCH(QStringList, arguments);
    QFETCH(std::optional<QStringList>, watch);
    const CommandLine commandLine = ParseCommandLine(arguments);
    QCOMPARE(commandLine.watch, watch);
    if (watch) {
        QVERIFY(!commandLine.help && !commandLine.version);
        QString printed;
        QTextStream out(&printed);
        QCOMPARE(RunCommandLine(commandLine, out), std::nullopt);
        QVERIFY(printed.isEmpty());
    }
}

// The real program: no display and no platform plugin named, so a window or
// even an application object would make it fail.
void TestCommandLine::programAnswersWithoutADisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QByteArray>("output");
    QVERIFY(versionOutput().startsWith(ZELMORA_PROGRAM_VERSION "\n"));
    QTest::newRow("--version") << "--version" << versionOutput();
    QTest::newRow("--help") << "--help" << HelpText().toUtf8();
    QTest::newRow("-h") << "-h" << HelpText().toUtf8();
}

void TestCommandLine::programAnswersWithoutADisplay() {
    QFETCH(QString, option);
    QFETCH(QByteArray, output);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(ZELMORA_PROGRAM, {option});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), output);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
