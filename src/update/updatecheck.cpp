#include "update/updatecheck.h"

#include "common/apppaths.h"
#include "common/error.h"
#include "common/modulefilename.h"
#include "common/textlist.h"
#include "common/trim.h"
#include "update/download.h"
#include "update/filenames.h"
#include "update/installrecord.h"
#include "update/replacementscript.h"
#include "update/signature.h"
#include "update/updatecontext.h"
#include "update/updatelock.h"
#include "update/updatenames.h"
#include "update/updatesettings.h"
#include "update/updatestep.h"
#include "update/versionnumber.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
// A failed replacement is tried again this long after the last attempt, up
// to this many attempts of one version.
constexpr std::chrono::seconds kInstallRetryAfter = std::chrono::hours(24);
constexpr int kMaxInstallAttempts = 3;
// The step is told the progress of a long hash or copy this often.
constexpr qint64 kReportEveryBytes = 4 * 1024 * 1024;

QString downloadedPath(const UpdateContext& context, const QString& name) {
    return context.downloadDirectory() + QLatin1Char('/') + name;
}

std::filesystem::path nativePath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdU16String());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString withSlash(QString directory) {
    if (!directory.endsWith(QLatin1Char('/')))
        directory += QLatin1Char('/');
    return directory;
}

QString lockPath(const QString& applicationDirectory) {
    return withSlash(applicationDirectory) + QLatin1String(UpdateLockFileName);
}

std::optional<UpdateLock> takeLock(const QString& applicationDirectory) {
    return UpdateLock::TryTake(nativePath(lockPath(applicationDirectory)));
}

// The lock for the update step. A lock file that cannot be opened at all
// would switch the update off for good without a word: that is said in the
// error box (the update step is the one place that says it), and the program
// starts without updating.
std::optional<UpdateLock> takeLockOrSay(const QString& applicationDirectory) {
    UpdateLock::Attempt attempt = UpdateLock::Take(nativePath(lockPath(applicationDirectory)));
    if (!attempt.lock && !attempt.openError.empty())
        throw Error(QStringLiteral("Обновление программы пропущено: не удается открыть файл "
                                   "\"%1\": %2")
                        .arg(QDir::toNativeSeparators(lockPath(applicationDirectory)),
                             QString::fromLocal8Bit(attempt.openError.c_str())));
    return std::move(attempt.lock);
}

// Said in the error box like a lock file that cannot be opened: without it,
// a download folder left by another user's run would end every update silently.
void prepareDownloadsOrSay(const UpdateContext& context) {
    const Result<void> prepared = PrepareDownloadDirectory(context);
    if (!prepared)
        throw Error(prepared.error());
}

struct Leftovers {
    QStringList files;    // the script, a half-copied executable, a quit marker
    QStringList verified; // directories of verified downloads
    bool any() const { return !files.isEmpty() || !verified.isEmpty(); }
};

Leftovers findLeftovers(const QString& applicationDirectory, const QString& executableName) {
    const QString directory = withSlash(applicationDirectory);
    Leftovers leftovers;
    // "<exe>.new" is the script's copy before its rename: a script killed in
    // between leaves it.
    for (const QString& name :
         {QLatin1String(ReplacementScriptName) + QString(), executableName + QStringLiteral(".new"),
          QLatin1String(QuitMarkerName) + QString()}) {
        if (!name.startsWith(QLatin1Char('.')) && QFileInfo::exists(directory + name))
            leftovers.files.append(directory + name);
    }
    const QDir downloads(directory + QLatin1String(DownloadDirectoryName));
    const QStringList verified =
        downloads.entryList({QLatin1String(VerifiedDirectoryPrefix) + QLatin1Char('*')},
                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& name : verified)
        leftovers.verified.append(downloads.filePath(name));
    return leftovers;
}

// Only called while the lock is held: nobody else's update is pending then.
void removeLeftovers(const QString& applicationDirectory, const QString& executableName) {
    const Leftovers leftovers = findLeftovers(applicationDirectory, executableName);
    for (const QString& file : leftovers.files)
        QFile::remove(file);
    for (const QString& directory : leftovers.verified)
        QDir(directory).removeRecursively();
}

// Every release brings its module under a name of its own; once the program
// itself is newer, the modules of older versions are not its own. The
// previous version's module stays until the next update: a copy of that
// version started before the update may still run without having loaded it.
// Newer ones stay: they belong to a release whose installation may yet come.
void removeOutdatedModules(const QString& applicationDirectory, const QString& ownVersion) {
    const std::int32_t own = VersionToNumber(ownVersion);
    if (own <= 0)
        return;
    const QString pattern = ProgramModuleFileName(QStringLiteral("*"));
    struct Module {
        QString path;
        std::int32_t version;
    };
    std::vector<Module> older;
    std::int32_t previous = 0;
    // The folders the program looks for its module in.
    for (const QString& folder :
         {applicationDirectory, applicationDirectory + QStringLiteral("lib")}) {
        const QDir directory(folder);
        for (const QString& name : directory.entryList({pattern}, QDir::Files | QDir::Hidden)) {
            const std::int32_t version = VersionToNumber(ProgramModuleVersion(name));
            if (version > 0 && version < own) {
                older.push_back({directory.filePath(name), version});
                previous = std::max(previous, version);
            }
        }
    }
    for (const Module& module : older)
        if (module.version != previous)
            QFile::remove(module.path);
}

std::optional<MinisignPublicKey> trustedKey(const UpdateContext& context) {
    if (context.publicKey.isEmpty())
        return std::nullopt;
    return ParseMinisignPublicKey(context.publicKey.toStdString());
}

// The signature of name is fetched from the site afresh every time a file is
// put in place, like the file itself.
std::optional<MinisignSignature> fetchSignature(const UpdateContext& context, UpdateStep& step,
                                                const QString& name) {
    const QString signatureName = name + QStringLiteral(".minisig");
    if (!DownloadUpdateFile(context, step, signatureName, context.limits.signatureMaxBytes))
        return std::nullopt;
    QFile file(downloadedPath(context, signatureName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > context.limits.signatureMaxBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return ParseMinisignSignature(std::string_view(bytes.constData(), size_t(bytes.size())));
}

// Reads path in pieces into hasher (and out, when given), telling the step.
bool readThrough(const QString& path, const QString& name, UpdateStep& step, MinisignHasher& hasher,
                 QSaveFile* out) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const qint64 total = in.size();
    qint64 done = 0;
    qint64 reportedAt = 0;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunkBytes);
        if (chunk.isEmpty() || (out && out->write(chunk) != chunk.size()))
            return false;
        hasher.update(chunk.constData(), size_t(chunk.size()));
        done += chunk.size();
        if (done - reportedAt >= kReportEveryBytes) {
            reportedAt = done;
            if (!step.report(name, done, total))
                return false;
        }
    }
    return !step.ended();
}

// Copies source over target through a file beside target that is renamed
// into place only when the bytes copied are the ones the signature covers.
bool installSigned(const QString& source, const QString& target, const QString& name,
                   UpdateStep& step, const MinisignPublicKey& key,
                   const MinisignSignature& signature, const std::string& expectedComment) {
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    MinisignHasher hasher;
    // Qt 6.4 commits a truncated file when the final flush fails: flush first.
    if (!readThrough(source, name, step, hasher, &out) || !out.flush() ||
        !VerifyMinisign(key, signature, hasher.finish(), expectedComment)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void installAdditionalFile(const UpdateContext& context, UpdateStep& step,
                           const std::optional<MinisignPublicKey>& key, const QString& name) {
    if (!IsPlainFileName(name) || step.ended())
        return;
    const QString installedPath = context.applicationDirectory + name;
    if (!QFileInfo(installedPath).isFile() &&
        !DownloadUpdateFile(context, step, name, context.limits.fileMaxBytes))
        return;
    const QString copyPath = downloadedPath(context, name);
    if (!QFileInfo(copyPath).isFile() || !key)
        return;
    const std::optional<MinisignSignature> signature = fetchSignature(context, step, name);
    if (!signature)
        return;
    installSigned(copyPath, installedPath, name, step, *key, *signature,
                  QStringLiteral("file:%1").arg(name).toStdString());
}

Failure noSite() {
    return Failure{QStringLiteral("Адрес сайта обновлений не задан.")};
}

// A developer's build: nothing it fetched could ever be installed.
Failure noKey() {
    return Failure{QStringLiteral("Открытый ключ издателя обновлений не задан.")};
}

Failure anotherCopyUpdates() {
    return Failure{QStringLiteral("Программу уже обновляет другая её копия.")};
}

// Runs with the update lock held.
Result<SiteVersion> check(const UpdateContext& context, UpdateStep& step) {
    if (context.siteUrl.isEmpty())
        return noSite();
    if (!DownloadUpdateFile(context, step, QLatin1String(VersionFileName),
                            context.limits.versionFileMaxBytes))
        return Failure{QStringLiteral("Не удалось загрузить файл \"%1\" с сайта обновлений.")
                           .arg(QLatin1String(VersionFileName))};

    TextList versionFile;
    versionFile.loadFromFile(downloadedPath(context, QLatin1String(VersionFileName)));
    const QStringList& lines = versionFile.entries();
    // A site that lists more names than any release needs is not trusted
    // with any of them.
    if (lines.size() - 2 > context.limits.additionalFilesMax)
        return Failure{QStringLiteral("Файл \"%1\" называет %2 дополнительных файлов, а "
                                      "допускается не больше %3.")
                           .arg(QLatin1String(VersionFileName))
                           .arg(lines.size() - 2)
                           .arg(context.limits.additionalFilesMax)};
    SiteVersion result;
    result.version = lines.isEmpty() ? QString() : Trim(lines.first());
    result.newer = IsSiteNewer(result.version, context.ownVersion);

    const std::optional<MinisignPublicKey> key = trustedKey(context);
    for (qsizetype i = 2; i < lines.size(); ++i)
        installAdditionalFile(context, step, key, lines.at(i));
    return result;
}

bool isAuthentic(const UpdateContext& context, UpdateStep& step, const MinisignPublicKey& key,
                 const QString& verifiedPath, const QString& siteVersion) {
    const QString name = QLatin1String(UpdateTempFileName);
    const std::optional<MinisignSignature> signature = fetchSignature(context, step, name);
    if (!signature)
        return false;
    MinisignHasher hasher;
    if (!readThrough(verifiedPath, name, step, hasher, nullptr))
        return false;
    const QString comment = QStringLiteral("file:%1 version:%2").arg(name, siteVersion);
    return VerifyMinisign(key, *signature, hasher.finish(), comment.toStdString());
}

// The downloaded executable moved out of every download's way, into a
// directory of its own. Removed again unless released.
class VerifiedCopy {
public:
    explicit VerifiedCopy(const UpdateContext& context) {
        QTemporaryDir directory(context.downloadDirectory() + QLatin1Char('/') +
                                QLatin1String(VerifiedDirectoryPrefix) + QStringLiteral("XXXXXX"));
        if (!directory.isValid())
            return;
        directory.setAutoRemove(false);
        m_directory = directory.path();
        const QString path = m_directory + QLatin1Char('/') + QLatin1String(UpdateTempFileName);
        if (QFile::rename(downloadedPath(context, QLatin1String(UpdateTempFileName)), path))
            m_path = path;
    }
    ~VerifiedCopy() {
        if (!m_directory.isEmpty())
            QDir(m_directory).removeRecursively();
    }
    VerifiedCopy(const VerifiedCopy&) = delete;
    VerifiedCopy& operator=(const VerifiedCopy&) = delete;

    const QString& path() const { return m_path; } // empty when the move failed
    void release() { m_directory.clear(); }

private:
    QString m_directory;
    QString m_path;
};

struct Announcement {
    bool skip = false; // the announced version is not installed at this start
    int attempt = 1;   // else: how many installs of it this one makes
};

// The site announces the version the last update put in place (or failed
// to): installing it again would only repeat that, at every start.
// A refusal to run the script from this folder holds only while the folder
// still cannot run it: once the program is on a local or mapped drive (the
// record comes along with a copy), the version is installed.
// A failed replacement may have had a passing cause (a full disk): it is
// tried again a day after the last attempt, at most kMaxInstallAttempts
// times in all, so a replacement that always fails does not repeat at every
// start.
Announcement announcedAgain(const UpdateContext& context, const QString& siteVersion,
                            bool folderRefused) {
    const QString path = context.applicationDirectory + QLatin1String(InstallRecordFileName);
    std::optional<InstallRecord> record = ReadInstallRecord(path);
    if (!record || record->version != siteVersion)
        return {};
    if (record->folderRefused)
        return {folderRefused};
    if (record->reported) {
        const bool retry = !record->installed && record->attempts < kMaxInstallAttempts &&
                           QDateTime::currentSecsSinceEpoch() - record->since >=
                               qint64(kInstallRetryAfter.count());
        return {!retry, record->attempts + 1};
    }
    record->reported = true;
    WriteInstallRecord(path, *record);
    if (record->installed)
        throw Error(QStringLiteral("Обновление до версии %1 установлено, но программа сообщает "
                                   "версию %2.")
                        .arg(siteVersion, context.ownVersion));
    throw Error(QStringLiteral("Обновление до версии %1 не установлено: не удалось заменить файл "
                               "программы.")
                    .arg(siteVersion));
}

void writeScript(const QString& path, const std::string& text) {
    QSaveFile file(path);
    // Flushed before the commit: Qt 6.4 commits a truncated file when the
    // commit's own flush fails.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.flush() ||
        !file.commit())
        throw Error(
            QStringLiteral("Не удается создать файл \"%1\": %2").arg(path, file.errorString()));
}

} // namespace

UpdateContext MakeUpdateContext(const UpdateSettings& settings,
                                const QString& applicationDirectory) {
    UpdateContext context;
    context.applicationDirectory = withSlash(applicationDirectory);
    context.siteUrl = settings.siteUrl;
    context.publicKey = settings.publicKey;
    context.limits = settings.limits;
    context.ownVersion = GetOwnFileVersion();
    context.executablePath = ExeName();
    context.executableReplaced = &ExecutableReplaced;
    context.pid = QCoreApplication::applicationPid();
    return context;
}

void RemoveLeftoverUpdateFiles(const QString& applicationDirectory, QString executableName) {
    if (executableName.isEmpty())
        executableName = QFileInfo(ExeName()).fileName();
    // Looked for first, so a program without updates leaves no lock file.
    if (!findLeftovers(applicationDirectory, executableName).any())
        return;
    if (const std::optional<UpdateLock> lock = takeLock(applicationDirectory))
        removeLeftovers(applicationDirectory, executableName);
}

bool UpdateStepPossible(const UpdateContext& context) {
    return !context.siteUrl.isEmpty() && trustedKey(context).has_value();
}

Result<SiteVersion> CheckForUpdate(const UpdateContext& context) {
    if (context.siteUrl.isEmpty())
        return noSite();
    if (!trustedKey(context))
        return noKey();
    const std::optional<UpdateLock> lock = takeLockOrSay(context.applicationDirectory);
    if (!lock)
        return anotherCopyUpdates();
    prepareDownloadsOrSay(context);
    UpdateStep step(context);
    return check(context, step);
}

bool RunSelfUpdate(const UpdateContext& context) {
    // Without a trusted key nothing could be installed: nothing is fetched.
    if (!UpdateStepPossible(context))
        return false;
    // A copy whose executable another copy's update has replaced is no longer
    // the installed program: what it would check, say or remove belongs to
    // the new one.
    if (context.executableReplaced && context.executableReplaced())
        return false;
    // Held from the check until the script has put the new program in place.
    const std::optional<UpdateLock> lock = takeLockOrSay(context.applicationDirectory);
    if (!lock)
        return false;
    // The other copy's script may have finished between the look above and
    // the lock, which it held until then.
    if (context.executableReplaced && context.executableReplaced())
        return false;
    removeLeftovers(context.applicationDirectory, QFileInfo(context.executablePath).fileName());
    removeOutdatedModules(context.applicationDirectory, context.ownVersion);
    prepareDownloadsOrSay(context);

    UpdateStep step(context);
    const Result<SiteVersion> site = check(context, step);
    if (!site || !site->newer)
        return false;
    const SiteVersion& result = *site;
    const std::optional<MinisignPublicKey> key = trustedKey(context);
    if (!key)
        return false;
    const std::filesystem::path directory = nativePath(context.applicationDirectory);
    const std::string problem = context.scriptProblem ? context.scriptProblem(directory)
                                                      : ReplacementScriptProblem(directory);
    const Announcement announcement = announcedAgain(context, result.version, !problem.empty());
    if (announcement.skip)
        return false;
    // Said once per version, before the program is downloaded for nothing.
    if (!problem.empty()) {
        WriteInstallRecord(context.applicationDirectory + QLatin1String(InstallRecordFileName),
                           InstallRecord{result.version, false, true, true});
        throw Error(QStringLiteral("Обновление до версии %1 не установлено: %2")
                        .arg(result.version, QString::fromLocal8Bit(problem.c_str())));
    }
    // The new program shows and prints no report without the module of its
    // release: while that has not arrived (not published, not fetched, or
    // failed its signature), the old pair stays, and the next start tries again.
    if (context.releaseNeedsModule &&
        !QFileInfo(context.applicationDirectory + ProgramModuleFileName(result.version)).isFile())
        return false;
    if (!DownloadUpdateFile(context, step, QLatin1String(UpdateTempFileName),
                            context.limits.fileMaxBytes))
        return false;
    // Checked and installed under a name no download opens, so the bytes the
    // script installs are the bytes checked here.
    VerifiedCopy verified(context);
    if (verified.path().isEmpty() ||
        !isAuthentic(context, step, *key, verified.path(), result.version) || step.ended())
        return false;

    ReplacementScript script;
    const QString scriptPath = context.applicationDirectory + QLatin1String(ReplacementScriptName);
    script.scriptPath = nativePath(scriptPath);
    script.applicationDirectory = nativePath(context.applicationDirectory);
    script.executable = nativePath(context.executablePath);
    script.verifiedExecutable = nativePath(verified.path());
    script.downloadDirectory = nativePath(context.downloadDirectory());
    script.installRecord =
        nativePath(context.applicationDirectory + QLatin1String(InstallRecordFileName));
    script.version = result.version.toStdString();
    script.attempt = announcement.attempt;
    script.quitMarker = nativePath(context.applicationDirectory + QLatin1String(QuitMarkerName));
    script.pid = context.pid;
    script.waitLimit = context.scriptWaitLimit;

    const std::string text = ReplacementScriptText(script);
    if (text.empty())
        throw Error(QStringLiteral("Не удается создать файл \"%1\": в пути к программе есть "
                                   "символы, которых нет в кодовой странице командной строки.")
                        .arg(scriptPath));
    writeScript(scriptPath, text);
    const ScriptStart start = context.startScript ? context.startScript(script, *lock)
                                                  : StartReplacementScript(script, *lock);
    if (!start.started) {
        QFile::remove(scriptPath);
        throw Error(QStringLiteral("Не удается запустить сценарий обновления \"%1\": %2")
                        .arg(scriptPath, QString::fromLocal8Bit(start.error.c_str())));
    }
    verified.release();
    return true;
}

void MarkProgramQuitting(const QString& applicationDirectory) {
    QFile marker(withSlash(applicationDirectory) + QLatin1String(QuitMarkerName));
    marker.open(QIODevice::WriteOnly);
}
