// The build's table of the layers and the folders each may include: the
// check it runs, on small source trees that keep or break each edge, and on
// the program's own sources.

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The layers as they are meant to be, lowest first: what each folder may
// include besides itself. Every other pair is an edge the build refuses.
const QMap<QString, QStringList>& allowedEdges() {
    // Built on the first call and shared from then on, so iterators and references into it stay
    // valid. QMap sorts its keys, so the test rows come in alphabetical order, not in the order
    // written here. A new folder needs its own entry and a place in the list of each folder that
    // may include it.
    static const QMap<QString, QStringList> edges{
        {"common", {}},
        {"tracking", {"common"}},
        {"report", {"common", "tracking"}},
        {"update", {"common"}},
        {"keyring", {"common", "tracking"}},
        {"watchlist", {"common", "tracking"}},
        {"module", {"common", "tracking"}},
        {"reportview", {"common", "tracking", "module"}},
        {"gui", {"common", "tracking", "update", "keyring", "watchlist", "reportview"}},
        {"gui/search",
         {"common", "tracking", "report", "update", "keyring", "watchlist", "reportview", "gui"}},
        {"gui/settings",
         {"common", "tracking", "update", "keyring", "watchlist", "reportview", "gui"}},
        {"gui/watch",
         {"common", "tracking", "report", "keyring", "watchlist", "reportview", "gui",
          "gui/search"}},
        {"cli", {"common", "tracking", "update", "keyring", "watchlist"}},
        {"app",
         {"common", "tracking", "report", "update", "keyring", "watchlist", "reportview", "gui",
          "gui/search", "gui/settings", "gui/watch", "cli"}},
    };
    return edges;
}

// An exit code of -1 stands for a run that did not end normally: not started, timed out or
// crashed.
struct CheckResult {
    int exitCode = -1;
    QString output;
};

// Runs the layer script in CMake's script mode on the tree at sourceRoot. The definition has to
// stand before -P, or the script does not see it.
CheckResult runCheck(const QString& sourceRoot) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELMORA_CMAKE_COMMAND),
                  {QStringLiteral("-DSOURCE_ROOT=") + sourceRoot, QStringLiteral("-P"),
                   QStringLiteral(ZELMORA_LAYER_SCRIPT)});
    // Also false when the program cannot be started. The empty output of this result matters:
    // includeLines() would take -1 for a refusal, but then finds no file name in the output and
    // fails.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

// Creates missing folders first. The file is flushed and closed when the function returns, before
// the check reads it from a separate process.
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

    // Every pair of folders: a source of one including a header of the other.
    const auto& edges = allowedEdges();
    for (auto from = edges.cbegin(); from != edges.cend(); ++from) {
        for (const QString& to : edges.keys()) {
            // The table does not list a folder under itself, so without this skip a folder's own
            // headers would be expected to be refused.
            if (to == from.key())
                continue;
            // Compares whole names: "gui" in a list does not cover "gui/search". The list of
            // gui/settings has the first but not the second, so its row for gui/search/y.h expects
            // a refusal.
            const bool allowed = from.value().contains(to);
            QTest::addRow("%s includes %s", qPrintable(from.key()), qPrintable(to))
                << from.key() + "/x.cpp" << ("#include \"" + to.toLatin1() + "/y.h\"") << !allowed;
        }
    }

    // How the include is written.
    QTest::newRow("in a header, angle brackets, blanks")
        << "report/view.h" << QByteArray("  #  include <gui/dialogs.h>") << true;
    QTest::newRow("relative path")
        << "tracking/deep/x.cpp" << QByteArray("#include \"../../gui/mainwindow.h\"") << true;
    QTest::newRow("a window's folder, relative")
        << "gui/watch/x.cpp" << QByteArray("#include \"../../gui/settings/y.h\"") << true;
    // Relative paths name their folder only once resolved: refused outright.
    QTest::newRow("a sibling window's folder, from the including file's")
        << "gui/watch/x.cpp" << QByteArray("#include \"../settings/settingswindow.h\"") << true;
    QTest::newRow("through the current folder")
        << "cli/x.cpp" << QByteArray("#include \"./../gui/dialogs.h\"") << true;
    // Begins with a folder that cli may include but ends up in gui, so judging by the first part
    // of the path is not enough.
    QTest::newRow("through an allowed folder")
        << "cli/x.cpp" << QByteArray("#include \"watchlist/../gui/errorguard.h\"") << true;
    QTest::newRow("through the source root")
        << "cli/x.cpp" << QByteArray("#include \"../../src/gui/dialogs.h\"") << true;
    // gui/search may include gui but not gui/settings; here "settings" is a file name, so the
    // folder is gui.
    QTest::newRow("the shared folder's file named like a window's folder")
        << "gui/search/x.cpp" << QByteArray("#include \"gui/settings.h\"") << false;
    QTest::newRow("the shared folder reaching into a window's")
        << "gui/x.cpp" << QByteArray("#include \"gui/search/y.h\"") << true;
    QTest::newRow("a name that only contains the word")
        << "tracking/search.cpp" << QByteArray("#include \"tracking/guicommand.h\"") << false;
    QTest::newRow("commented out")
        << "report/view.cpp" << QByteArray("// #include \"gui/mainwindow.h\"") << false;
    QTest::newRow("a system header's folder")
        << "common/x_posix.cpp" << QByteArray("#include <sys/stat.h>") << false;
    QTest::newRow("a folder of its own")
        << "update/x.cpp" << QByteArray("#include \"update/updatenames.h\"") << false;
}

void TestLayerIncludes::includeLines() {
    QFETCH(QString, file);
    QFETCH(QByteArray, line);
    QFETCH(bool, refused);

    // A fresh tree for each row, with one source that keeps the rule and the row's own, so a
    // refusal can only be due to the latter.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QVERIFY(writeSource(root.filePath(QStringLiteral("tracking/fine.cpp")),
                        "#include \"tracking/fine.h\"\n#include <QString>\n"));
    QVERIFY(writeSource(root.filePath(file), "// a source\n" + line + "\nint x;\n"));

    const CheckResult result = runCheck(root.path());
    QCOMPARE(result.exitCode != 0, refused);
    if (refused) {
        QVERIFY2(result.output.contains(file), qPrintable(result.output));
        // Blanks around the line are not expected in the output, those inside it are: the row with
        // a spaced-out include keeps the two after its hash sign.
        QVERIFY2(result.output.contains(QString::fromUtf8(line.trimmed())),
                 qPrintable(result.output));
    }
}

// On failure the script's whole output is shown, as it names the file and the include to change.
void TestLayerIncludes::theProgramKeepsTheRule() {
    const CheckResult result = runCheck(QStringLiteral(ZELMORA_SOURCE_ROOT));
    QVERIFY2(result.exitCode == 0, qPrintable(result.output));
}

QTEST_GUILESS_MAIN(TestLayerIncludes)
#include "test_layerincludes.moc"
