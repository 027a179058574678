#include "minisigntestkey.h"
#include "testfiles.h"
#include "updatesitedouble.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <memory>

// The real programs: the one that is installed (1.0.0.13) and the one the
// update site publishes (1.0.0.14), built from the same sources.
class TestSelfUpdateEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void oldProgramIsReplacedByTheNewOne();
    void tamperedProgramIsNotInstalled();
    void secondCopyLeavesThePendingUpdateAlone();
    void copyReachingItsCheckAfterTheUpdateStaysQuiet();
    void installedProgramLeavesUpdatesToItsPackage();

private:
    QString appDir() const { return m_root->path() + QStringLiteral("/Мои программы/Zel mora/"); }
    QString installedProgram() const { return appDir() + QStringLiteral("zelmora"); }
    // Each program's module carries its version in its name.
    QString oldModule() const { return appDir() + QStringLiteral("zelmora-report-1.0.0.13.so"); }
    QString newModule() const { return appDir() + QStringLiteral("zelmora-report-1.0.0.14.so"); }
    void publish(const QByteArray& servedProgram);
    void startOldProgram();
    std::unique_ptr<QProcess> startInstalledProgram();

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<UpdateSiteDouble> m_site;
    std::unique_ptr<MinisignTestKey> m_key;
    std::unique_ptr<QProcess> m_oldProgram;
    std::unique_ptr<QProcess> m_secondCopy;
    QByteArray m_oldBytes;
    QByteArray m_newBytes;
    QByteArray m_oldModuleBytes;
    QByteArray m_newModuleBytes;
    qint64 m_newPid = 0;
};

namespace {

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Titles of the top-level windows whose _NET_WM_PID is pid.
QStringList windowTitlesOf(qint64 pid) {
    QStringList titles;
    static const QRegularExpression window(QStringLiteral(R"re(^\s*(0x[0-9a-f]+) "(.*)":)re"));
    const QStringList lines =
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
            .split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = window.match(line);
        if (!match.hasMatch())
            continue;
        const QString owner =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), match.captured(1), QStringLiteral("_NET_WM_PID")});
        if (owner.trimmed().endsWith(QStringLiteral(" = ") + QString::number(pid)))
            titles.append(match.captured(2));
    }
    return titles;
}

// The process, other than excluded, whose executable is path.
qint64 processRunning(const QString& path, qint64 excluded = 0) {
    const QString wanted = QFileInfo(path).canonicalFilePath();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == excluded)
            continue;
        const QString exe = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
        if (!exe.isEmpty() && exe == wanted)
            return pid;
    }
    return 0;
}

// True when the process has the library at path mapped.
bool hasMapped(qint64 pid, const QString& path) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return maps.readAll().contains(QFileInfo(path).canonicalFilePath().toUtf8());
}

// Whether the process has the shared object named name mapped.
bool hasMappedNamed(qint64 pid, const QByteArray& name) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

bool hasTitleWithVersion(qint64 pid, const QString& version) {
    for (const QString& title : windowTitlesOf(pid))
        if (title.endsWith(QLatin1Char(' ') + version))
            return true;
    return false;
}

// Waits until the process shows a window titled with version. The answer is
// not asked again afterwards: the window is briefly unmapped when the report
// module's view first joins it, so a second look may miss it.
bool showsTitleWithVersion(qint64 pid, const QString& version, int timeoutMs = 60000) {
    return QTest::qWaitFor([&] { return hasTitleWithVersion(pid, version); }, timeoutMs);
}

} // namespace

void TestSelfUpdateEndToEnd::init() {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb") ||
        qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run under xvfb-run)");
    m_oldBytes = ReadFile(QStringLiteral(ZELMORA_OLD_PROGRAM));
    m_newBytes = ReadFile(QStringLiteral(ZELMORA_NEW_PROGRAM));
    QVERIFY(!m_oldBytes.isEmpty());
    QVERIFY(!m_newBytes.isEmpty());
    QVERIFY(m_oldBytes != m_newBytes);
    m_oldModuleBytes = ReadFile(QStringLiteral(ZELMORA_OLD_MODULE));
    m_newModuleBytes = ReadFile(QStringLiteral(ZELMORA_NEW_MODULE));
    QVERIFY(!m_oldModuleBytes.isEmpty());
    QVERIFY(!m_newModuleBytes.isEmpty());

    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir().mkpath(appDir()));
    QVERIFY(QDir().mkpath(m_root->path() + QStringLiteral("/home")));
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_OLD_PROGRAM), installedProgram()));
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_OLD_MODULE), oldModule()));
    m_site = std::make_unique<UpdateSiteDouble>();
    m_key = std::make_unique<MinisignTestKey>();

    QSettings settings(appDir() + QStringLiteral("zelmora.ini"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("update/site_url"), m_site->url());
    settings.setValue(QStringLiteral("update/public_key"), m_key->publicKeyLine());
    settings.sync();
    QCOMPARE(settings.status(), QSettings::NoError);
}

void TestSelfUpdateEndToEnd::cleanup() {
    // A copy held stopped must run again to be able to end.
    if (m_secondCopy && m_secondCopy->state() != QProcess::NotRunning)
        kill(pid_t(m_secondCopy->processId()), SIGCONT);
    if (m_newPid > 0)
        kill(pid_t(m_newPid), SIGTERM);
    if (m_secondCopy && m_secondCopy->state() != QProcess::NotRunning) {
        m_secondCopy->terminate();
        if (!m_secondCopy->waitForFinished(10000))
            m_secondCopy->kill();
        m_secondCopy->waitForFinished(5000);
    }
    m_secondCopy.reset();
    if (m_oldProgram && m_oldProgram->state() != QProcess::NotRunning) {
        m_oldProgram->terminate();
        if (!m_oldProgram->waitForFinished(10000))
            m_oldProgram->kill();
        m_oldProgram->waitForFinished(5000);
    }
    if (m_newPid > 0) {
        // Not our child: wait until it has gone, so its directory can be removed.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QFile::exists(QStringLiteral("/proc/%1/exe").arg(m_newPid)) ||
                QFileInfo(QStringLiteral("/proc/%1/exe").arg(m_newPid)).symLinkTarget().isEmpty(),
            15000);
    }
    m_newPid = 0;
    m_oldProgram.reset();
    m_site.reset();
    m_root.reset();
}

void TestSelfUpdateEndToEnd::publish(const QByteArray& servedProgram) {
    // The program module is an additional file of the release, signed like the program.
    m_site->setFile(QStringLiteral("ftversion.txt"),
                    "1.0.0.14\r\nZelmora 1.0.0.14\r\nzelmora-report-1.0.0.14.so\r\n");
    m_site->setFile(QStringLiteral("zelmora.tmp"), servedProgram);
    m_site->setFile(QStringLiteral("zelmora.tmp.minisig"),
                    m_key->sign(m_newBytes, QStringLiteral("file:zelmora.tmp version:1.0.0.14")));
    m_site->setFile(QStringLiteral("zelmora-report-1.0.0.14.so"), m_newModuleBytes);
    m_site->setFile(
        QStringLiteral("zelmora-report-1.0.0.14.so.minisig"),
        m_key->sign(m_newModuleBytes, QStringLiteral("file:zelmora-report-1.0.0.14.so")));
}

void TestSelfUpdateEndToEnd::startOldProgram() {
    m_oldProgram = startInstalledProgram();
}

std::unique_ptr<QProcess> TestSelfUpdateEndToEnd::startInstalledProgram() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys())
        if (name.startsWith(QStringLiteral("ZELMORA_")))
            environment.remove(name);
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("HOME"), m_root->path() + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       m_root->path() + QStringLiteral("/home/.config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"),
                       m_root->path() + QStringLiteral("/home/.local/share"));

    auto program = std::make_unique<QProcess>();
    program->setProcessEnvironment(environment);
    program->setWorkingDirectory(appDir());
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start(installedProgram(), {});
    program->waitForStarted(10000);
    return program;
}

void TestSelfUpdateEndToEnd::oldProgramIsReplacedByTheNewOne() {
    publish(m_newBytes);
    startOldProgram();

    // The old program updates and ends by itself; reaping it lets the script go on.
    QVERIFY(m_oldProgram->waitForFinished(60000));
    QCOMPARE(m_oldProgram->exitStatus(), QProcess::NormalExit);

    QTRY_VERIFY_WITH_TIMEOUT((m_newPid = processRunning(installedProgram())) > 0, 30000);
    QCOMPARE(ReadFile(installedProgram()), m_newBytes);
    QVERIFY(showsTitleWithVersion(m_newPid, QStringLiteral("1.0.0.14")));
    QVERIFY(QFileInfo(installedProgram()).isExecutable());
    // The module came with the update, and the new program uses it: it loads
    // it once its window is idle. The old program's module stays until the
    // next update, for a copy of the old program that may still need it.
    QCOMPARE(ReadFile(newModule()), m_newModuleBytes);
    QTRY_VERIFY_WITH_TIMEOUT(hasMapped(m_newPid, newModule()), 30000);
    QCOMPARE(ReadFile(oldModule()), m_oldModuleBytes);

    QVERIFY(!QFile::exists(appDir() + QStringLiteral("Temp/zelmora.tmp")));
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("update.sh")));
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("zelmora.new")));
    // The new program ran its own check and found nothing newer.
    QCOMPARE(m_site->requestsFor(QStringLiteral("zelmora.tmp")).size(), 2);
    QVERIFY(m_site->requestsFor(QStringLiteral("ftversion.txt")).size() >= 4);
}

void TestSelfUpdateEndToEnd::tamperedProgramIsNotInstalled() {
    QByteArray tampered = m_newBytes;
    tampered[tampered.size() / 2] = char(tampered.at(tampered.size() / 2) ^ 0x20);
    publish(tampered);
    startOldProgram();

    const qint64 pid = m_oldProgram->processId();
    QVERIFY(showsTitleWithVersion(pid, QStringLiteral("1.0.0.13")));
    QCOMPARE(m_oldProgram->state(), QProcess::Running);
    QCOMPARE(m_site->requestsFor(QStringLiteral("zelmora.tmp")).size(), 2);
    QCOMPARE(ReadFile(installedProgram()), m_oldBytes);
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("update.sh")));
    // The new module is signed on its own and still comes, but the old
    // program keeps using the module it was built with.
    QCOMPARE(ReadFile(newModule()), m_newModuleBytes);
    QTRY_VERIFY_WITH_TIMEOUT(hasMapped(pid, oldModule()), 30000);
    QVERIFY(!hasMapped(pid, newModule()));
}

// Installed by a package, the program never asks the update site, even with
// one configured and a newer version published there.
void TestSelfUpdateEndToEnd::installedProgramLeavesUpdatesToItsPackage() {
    QVERIFY(WriteFile(appDir() + QStringLiteral("zelmora.installed"), ""));
    publish(m_newBytes);
    startOldProgram();

    const qint64 pid = m_oldProgram->processId();
    QVERIFY(showsTitleWithVersion(pid, QStringLiteral("1.0.0.13")));
    QCOMPARE(m_oldProgram->state(), QProcess::Running);
    QCOMPARE(m_site->requests().size(), 0);
    QCOMPARE(ReadFile(installedProgram()), m_oldBytes);
    QCOMPARE(QDir(appDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("zelmora"), QStringLiteral("zelmora-report-1.0.0.13.so"),
                          QStringLiteral("zelmora.ini"), QStringLiteral("zelmora.installed")}));
}

// A second copy started while the first one fetches the new program must
// neither fetch nor install anything, nor disturb the first one's files: the
// program afterwards is the published one, byte for byte, and starts.
void TestSelfUpdateEndToEnd::secondCopyLeavesThePendingUpdateAlone() {
    publish(m_newBytes);
    m_site->setFault(QStringLiteral("zelmora.tmp"), UpdateSiteDouble::Fault::Trickle);
    m_site->setTrickleRate(m_newBytes.size() / 4); // the first copy fetches for about 4 s
    startOldProgram();
    QCOMPARE(m_oldProgram->state(), QProcess::Running);
    const auto fetching = [this] {
        for (const UpdateSiteDouble::Request& request :
             m_site->requestsFor(QStringLiteral("zelmora.tmp")))
            if (request.method == "GET")
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(fetching(), 60000);

    m_secondCopy = startInstalledProgram();
    QCOMPARE(m_secondCopy->state(), QProcess::Running);
    const qint64 secondPid = m_secondCopy->processId();
    // It skips the update and opens at once, the old version.
    QVERIFY(showsTitleWithVersion(secondPid, QStringLiteral("1.0.0.13")));
    QCOMPARE(m_oldProgram->state(), QProcess::Running);

    QVERIFY(m_oldProgram->waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT((m_newPid = processRunning(installedProgram(), secondPid)) > 0, 30000);
    QVERIFY(showsTitleWithVersion(m_newPid, QStringLiteral("1.0.0.14")));
    QCOMPARE(ReadFile(installedProgram()), m_newBytes);
    QVERIFY(QFileInfo(installedProgram()).isExecutable());

    // Only the first copy and then the new program asked the site.
    QCOMPARE(m_site->requestsFor(QStringLiteral("zelmora.tmp")).size(), 2);
    QCOMPARE(m_site->requestsFor(QStringLiteral("ftversion.txt")).size(), 4);
    QCOMPARE(m_secondCopy->state(), QProcess::Running);
    QVERIFY(showsTitleWithVersion(secondPid, QStringLiteral("1.0.0.13")));
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("update.sh")));
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("Temp/zelmora.tmp")));
    QCOMPARE(QDir(appDir() + QStringLiteral("Temp"))
                 .entryList({QStringLiteral("verified-*")}, QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());
}

// Two copies started together: the first one (here "late") is held once Qt
// knows its path, before its update check; the other one updates, and the
// new program starts and runs its own check. Then the late copy, still the
// old image, reaches its check. It is no longer the installed program: it
// shows no update box, records nothing, and can still load its module.
void TestSelfUpdateEndToEnd::copyReachingItsCheckAfterTheUpdateStaysQuiet() {
    publish(m_newBytes);
    m_secondCopy = startInstalledProgram();
    const qint64 latePid = m_secondCopy->processId();
    QVERIFY(latePid > 0);
    // Held as soon as its display's platform plugin is loaded: Qt has taken
    // the program's path by then, and the update check comes much later.
    QElapsedTimer waited;
    waited.start();
    bool platformLoaded = false;
    while (!(platformLoaded = hasMappedNamed(latePid, "libqxcb.so")) && waited.elapsed() < 30000) {
    }
    QCOMPARE(kill(pid_t(latePid), SIGSTOP), 0);
    QVERIFY(platformLoaded);
    QVERIFY(!QFile::exists(appDir() + QStringLiteral("Temp/ftversion.txt")));

    startOldProgram();
    QVERIFY(m_oldProgram->waitForFinished(60000));
    QTRY_VERIFY_WITH_TIMEOUT((m_newPid = processRunning(installedProgram(), latePid)) > 0, 30000);
    QVERIFY(showsTitleWithVersion(m_newPid, QStringLiteral("1.0.0.14")));
    QTRY_VERIFY_WITH_TIMEOUT(hasMapped(m_newPid, newModule()), 30000);
    const QByteArray record = ReadFile(appDir() + QStringLiteral("lastupdate.txt"));
    QVERIFY2(record.startsWith("1.0.0.14\ninstalled\n"), record.constData());
    const qsizetype versionChecks = m_site->requestsFor(QStringLiteral("ftversion.txt")).size();

    QCOMPARE(kill(pid_t(latePid), SIGCONT), 0);
    QVERIFY(showsTitleWithVersion(latePid, QStringLiteral("1.0.0.13")));
    // Its module is still there, and it loads it once its window is idle.
    QTRY_VERIFY_WITH_TIMEOUT(hasMapped(latePid, oldModule()), 30000);
    // No error box beside its window, nothing asked, nothing recorded.
    QTest::qWait(1000);
    const QStringList titles = windowTitlesOf(latePid);
    QVERIFY2(!titles.contains(QStringLiteral("zelmora")), qPrintable(titles.join(", ")));
    QCOMPARE(m_site->requestsFor(QStringLiteral("ftversion.txt")).size(), versionChecks);
    QCOMPARE(ReadFile(appDir() + QStringLiteral("lastupdate.txt")), record);
    QCOMPARE(m_secondCopy->state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestSelfUpdateEndToEnd)
#include "test_selfupdate_endtoend.moc"
