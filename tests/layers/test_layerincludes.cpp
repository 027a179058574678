// The build's rule that tracking/ and report/ include no shell/ header: the
// check it runs, on small source trees that keep or break the rule, and on
// the program's own sources.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct CheckResult {
    int exitCode = -1;
    QString output;
};

CheckResult runCheck(const QString& sourceRoot) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELMORA_CMAKE_COMMAND),
                  {QStringLiteral("-DSOURCE_ROOT=") + sourceRoot, QStringLiteral("-P"),
                   QStringLiteral(ZELMORA_LAYER_SCRIPT)});
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

bool writeSource(const QString& path, const QByteArray& text) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

} // namespace

class TestLayerIncludes : public QObject {
    Q_OBJECT

private slots:
    void includeLines_data();
    void includeLines();
    void theProgramKeepsTheRule();
};

void TestLayerIncludes::includeLines_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("refused");

    QTest::newRow("window header in tracking")
        << "tracking/search.cpp" << QByteArray("#include \"shell/tform1.h\"") << true;
    QTest::newRow("dialog seam in report")
        << "report/view.cpp" << QByteArray("#include \"shell/dialogs.h\"") << true;
    QTest::newRow("in a header, angle brackets, blanks")
        << "report/view.h" << QByteArray("  #  include <shell/dialogs.h>") << true;
    QTest::newRow("relative path")
        << "tracking/deep/x.cpp" << QByteArray("#include \"../../shell/tform1.h\"") << true;
    QTest::newRow("other layers may be used")
        << "tracking/search.cpp" << QByteArray("#include \"report/composition.h\"") << false;
    QTest::newRow("a name that only contains the word")
        << "tracking/search.cpp" << QByteArray("#include \"tracking/shellcommand.h\"") << false;
    QTest::newRow("commented out")
        << "report/view.cpp" << QByteArray("// #include \"shell/tform1.h\"") << false;
    QTest::newRow("the shell itself may")
        << "shell/tform1.cpp" << QByteArray("#include \"shell/tform1.h\"") << false;
    QTest::newRow("update is not checked")
        << "update/x.cpp" << QByteArray("#include \"common/error.h\"") << false;
}

void TestLayerIncludes::includeLines() {
    QFETCH(QString, file);
    QFETCH(QByteArray, line);
    QFETCH(bool, refused);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeSource(root.filePath(QStringLiteral("tracking/fine.cpp")),
                        "#include \"tracking/fine.h\"\n#include <QString>\n"));
    QVERIFY(writeSource(root.filePath(file), "// a source\n" + line + "\nint x;\n"));

    const CheckResult result = runCheck(root.path());
    QCOMPARE(result.exitCode != 0, refused);
    if (refused) {
        QVERIFY2(result.output.contains(file), qPrintable(result.output));
        QVERIFY2(result.output.contains(QString::fromUtf8(line.trimmed())),
                 qPrintable(result.output));
    }
}

void TestLayerIncludes::theProgramKeepsTheRule() {
    const CheckResult result = runCheck(QStringLiteral(ZELMORA_SOURCE_ROOT));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

QTEST_GUILESS_MAIN(TestLayerIncludes)
#include "test_layerincludes.moc"
