/*
 * Builds the surroundings a main window needs in a test: temporary folders, recorded dialogs and
 * short network limits, all handed over through the services. The constructor prepares folders and
 * environment, create() then builds the shell from the services as they stand, and the destructor
 * undoes it in reverse. The installed mode also changes process-wide XDG variables, so two such
 * fixtures should not overlap unless they are nested.
 */
#include "formfixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

namespace {

constexpr const char* kUserFolders[][2] = {
    {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}, {"XDG_CONFIG_HOME", "/config"}};

void setMode(const QString& path, mode_t mode) {
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

FormFixture::FormFixture(RunMode runMode) : mode(runMode) {
    services.dialogs = &dialogs;
    const QString app = appDir();
    const QString desktop = desktopDir();
    // The path is captured by value, so the callback does not refer back to the fixture.
    services.applicationDirectory = [app] { return app; };
    services.desktopDirectory = [desktop] { return desktop; };
    services.screenSize = [] { return QSize(1920, 1080); };
    services.runSelfUpdate = [] { return false; };
    services.requestQuit = [] {};
    services.moduleDirectories = {QStringLiteral(ZELMORA_TEST_MODULE_DIR)};
    services.httpLimits.connectTimeout = std::chrono::milliseconds(2000);
    services.httpLimits.stallTimeout = std::chrono::milliseconds(2000);
    services.httpLimits.totalTimeout = std::chrono::milliseconds(5000);

    if (mode != RunMode::Installed)
        return;
    // The marker has to be written before the directory loses its write permission below.
    QFile marker(app + QLatin1String(kInstalledMarkerName));
    if (!marker.open(QIODevice::WriteOnly))
        qFatal("cannot write the installed marker");
    marker.close();
    setMode(appDirectory.path(), 0555);
    // Reachable for the ordinary user that permission tests switch to.
    setMode(homeDirectory.path(), 0755);
    for (const auto& [variable, folder] : kUserFolders) {
        // An unset variable is kept as nullopt, apart from one set to an empty value, so the
        // destructor can unset the first and restore the second.
        m_savedEnvironment.emplace_back(variable, qEnvironmentVariableIsSet(variable)
                                                      ? std::optional(qgetenv(variable))
                                                      : std::nullopt);
        qputenv(variable, QFile::encodeName(homeDirectory.path() + QLatin1String(folder)));
    }
    QDir().mkpath(dataDir());
    QDir().mkpath(cacheDir());
}

FormFixture::~FormFixture() {
    // The shell goes first, while the XDG variables still point into the temporary home.
    shell.reset();
    for (const auto& [variable, value] : m_savedEnvironment) {
        if (value)
            qputenv(variable.constData(), *value);
        else
            qunsetenv(variable.constData());
    }
    // Writable again, so the temporary directory can be removed.
    setMode(appDirectory.path(), 0700);
}

QString FormFixture::dataDir() const {
    return mode == RunMode::Installed ? homeDirectory.path() + QStringLiteral("/data/Zelmora/")
                                      : appDir();
}

QString FormFixture::cacheDir() const {
    return mode == RunMode::Installed ? homeDirectory.path() + QStringLiteral("/cache/Zelmora/")
                                      : appDir();
}

QStringList FormFixture::filesBesideExecutable() const {
    QStringList files =
        QDir(appDir()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // Removes nothing in the portable mode, where no marker is written.
    files.removeAll(QLatin1String(kInstalledMarkerName));
    return files;
}

MainWindow& FormFixture::create() {
    // A second call replaces the shell, and references from the first one then dangle.
    shell = std::make_unique<Shell>(services);
    return shell->window();
}

bool FormFixture::waitForSearchEnd(int timeoutMs) const {
    return QTest::qWaitFor([this] { return !shell->search().isSearching(); }, timeoutMs);
}

void AddRunModeRows() {
    QTest::addColumn<RunMode>("mode");
    QTest::newRow("portable") << RunMode::Portable;
    QTest::newRow("installed") << RunMode::Installed;
}

RunMode CurrentRunMode() {
    // The macro looks the value up by the variable's name, so it must match the column name "mode"
    // in AddRunModeRows().
    QFETCH_GLOBAL(RunMode, mode);
    return mode;
}
