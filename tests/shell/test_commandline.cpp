/*
 * Checks command line handling in three stages: arguments parsed into a CommandLine, that value
 * run against a text stream, and the built program started as a child process. The first two
 * stages stay in memory, so only the last one depends on the environment. A run result of 0 is an
 * exit code to leave with, while nullopt means that the normal start should go on.
 */
#include "common/buildversion.h"
#include "shell/commandline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>
#include <QTextStream>

class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void versionPrintsTheBareVersionText();
    void normalStartRunsNothing();
    void programAnswersVersionWithoutADisplay();
};

void TestCommandLine::parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("version");

    QTest::newRow("nothing") << QStringList{"zelmora"} << false;
    QTest::newRow("--version") << QStringList{"zelmora", "--version"} << true;
    // Only the double dash form counts; a single dash must leave the flag false.
    QTest::newRow("-version, Qt's single-dash long form")
        << QStringList{"zelmora", "-version"} << false;
    // The toolkit's own options are still passed on to it, unharmed.
    QTest::newRow("toolkit options around it")
        << QStringList{"zelmora", "-platform", "offscreen", "--version", "-style", "fusion"}
        << true;
    QTest::newRow("toolkit options only")
        << QStringList{"zelmora", "-platform", "offscreen"} << false;
    QTest::newRow("unknown option") << QStringList{"zelmora", "--frobnicate"} << false;
    QTest::newRow("a file name") << QStringList{"zelmora", "Справка.txt"} << false;
    // A bare "--" ends the options, so the "--version" behind it is a plain argument.
    QTest::newRow("after --") << QStringList{"zelmora", "--", "--version"} << false;
}

void TestCommandLine::parse() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, version);
    QCOMPARE(ParseCommandLine(arguments).version, version);
}

void TestCommandLine::versionPrintsTheBareVersionText() {
    QString printed;
    QTextStream out(&printed);
    CommandLine commandLine;
    commandLine.version = true;
    QCOMPARE(RunCommandLine(commandLine, out), std::optional<int>(0));
    QCOMPARE(printed, QString::fromStdString(BuildVersionText()) + "\n");
}

void TestCommandLine::normalStartRunsNothing() {
    QString printed;
    QTextStream out(&printed);
    QCOMPARE(RunCommandLine(ParseCommandLine({"zelmora"}), out), std::nullopt);
    QVERIFY(printed.isEmpty());
}

// The real program: no display and no platform plugin named, so a window or
// even an application object would make it fail.
void TestCommandLine::programAnswersVersionWithoutADisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    // With both display variables gone, xcb has nothing to connect to: a GUI application object
    // would abort, and the exit status check below would fail.
    environment.insert("QT_QPA_PLATFORM", "xcb");
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(ZELMORA_PROGRAM, {"--version"});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    // The whole output is compared, so one extra line on stdout fails too.
    QCOMPARE(program.readAllStandardOutput(), QByteArray(ZELMORA_PROGRAM_VERSION "\n"));
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "test_commandline.moc"
