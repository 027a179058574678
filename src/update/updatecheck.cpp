#include "update/updatecheck.h"

#include "common/apppaths.h"
#include "common/error.h"
#include "common/textlist.h"
#include "common/trim.h"
#include "tracking/settings.h"
#include "update/download.h"
#include "update/filenames.h"
#include "update/replacementscript.h"
#include "update/signature.h"
#include "update/updatecontext.h"
#include "update/updatenames.h"
#include "update/versionnumber.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>
#include <string>

namespace {

constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kMaxSignatureBytes = 64 * 1024;

struct CheckResult {
    bool newer = false;
    QString siteVersion; // line 1 of the version file, trimmed
};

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

std::optional<MinisignPublicKey> trustedKey(const UpdateContext& context) {
    if (context.publicKey.isEmpty())
        return std::nullopt;
    return ParseMinisignPublicKey(context.publicKey.toStdString());
}

// The signature of name is fetched from the site afresh every time a file is
// put in place, like the file itself.
std::optional<MinisignSignature> fetchSignature(const UpdateContext& context, const QString& name) {
    const QString signatureName = name + QStringLiteral(".minisig");
    if (!DownloadUpdateFile(context, signatureName))
        return std::nullopt;
    QFile file(downloadedPath(context, signatureName));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxSignatureBytes)
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return ParseMinisignSignature(std::string_view(bytes.constData(), size_t(bytes.size())));
}

std::optional<MinisignHash> hashFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    MinisignHasher hasher;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(kChunkBytes);
        if (chunk.isEmpty())
            return std::nullopt;
        hasher.update(chunk.constData(), size_t(chunk.size()));
    }
    return hasher.finish();
}

// Copies source over target through a file beside target that is renamed
// into place only when the bytes copied are the ones the signature covers.
bool installSigned(const QString& source, const QString& target, const MinisignPublicKey& key,
                   const MinisignSignature& signature, const std::string& expectedComment) {
    QFile in(source);
    QSaveFile out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly))
        return false;
    MinisignHasher hasher;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(kChunkBytes);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return false;
        }
        hasher.update(chunk.constData(), size_t(chunk.size()));
    }
    // Qt 6.4 commits a truncated file when the final flush fails: flush first.
    if (!out.flush() || !VerifyMinisign(key, signature, hasher.finish(), expectedComment)) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

void installAdditionalFile(const UpdateContext& context,
                           const std::optional<MinisignPublicKey>& key, const QString& name) {
    if (!IsPlainFileName(name))
        return;
    const QString installedPath = context.applicationDirectory + name;
    if (!QFileInfo(installedPath).isFile() && !DownloadUpdateFile(context, name))
        return;
    const QString copyPath = downloadedPath(context, name);
    if (!QFileInfo(copyPath).isFile() || !key)
        return;
    const std::optional<MinisignSignature> signature = fetchSignature(context, name);
    if (!signature)
        return;
    installSigned(copyPath, installedPath, *key, *signature,
                  QStringLiteral("file:%1").arg(name).toStdString());
}

CheckResult check(const UpdateContext& context) {
    CheckResult result;
    if (context.siteUrl.isEmpty())
        return result;
    if (!DownloadUpdateFile(context, QLatin1String(VersionFileName)))
        return result;

    TextList versionFile;
    versionFile.loadFromFile(downloadedPath(context, QLatin1String(VersionFileName)));
    const QStringList& lines = versionFile.entries();
    result.siteVersion = lines.isEmpty() ? QString() : Trim(lines.first());
    result.newer = IsSiteNewer(result.siteVersion, context.ownVersion);

    const std::optional<MinisignPublicKey> key = trustedKey(context);
    for (qsizetype i = 2; i < lines.size(); ++i)
        installAdditionalFile(context, key, lines.at(i));
    return result;
}

bool newExecutableIsAuthentic(const UpdateContext& context, const MinisignPublicKey& key,
                              const QString& siteVersion) {
    const QString name = QLatin1String(UpdateTempFileName);
    const std::optional<MinisignSignature> signature = fetchSignature(context, name);
    if (!signature)
        return false;
    const std::optional<MinisignHash> hash = hashFile(downloadedPath(context, name));
    if (!hash)
        return false;
    const QString comment = QStringLiteral("file:%1 version:%2").arg(name, siteVersion);
    return VerifyMinisign(key, *signature, *hash, comment.toStdString());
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
    context.applicationDirectory = applicationDirectory;
    if (!context.applicationDirectory.endsWith(QLatin1Char('/')))
        context.applicationDirectory += QLatin1Char('/');
    context.siteUrl = settings.siteUrl;
    context.publicKey = settings.publicKey;
    context.ownVersion = GetOwnFileVersion();
    context.executablePath = ExeName();
    context.pid = QCoreApplication::applicationPid();
    return context;
}

bool CheckForUpdate(const UpdateContext& context) {
    return check(context).newer;
}

bool RunSelfUpdate(const UpdateContext& context) {
    const CheckResult result = check(context);
    if (!result.newer)
        return false;
    const std::optional<MinisignPublicKey> key = trustedKey(context);
    if (!key)
        return false;
    if (!DownloadUpdateFile(context, QLatin1String(UpdateTempFileName)))
        return false;
    if (!newExecutableIsAuthentic(context, *key, result.siteVersion))
        return false;

    ReplacementScript script;
    const QString scriptPath = context.applicationDirectory + QLatin1String(ReplacementScriptName);
    script.scriptPath = nativePath(scriptPath);
    script.applicationDirectory = nativePath(context.applicationDirectory);
    script.executable = nativePath(context.executablePath);
    script.newExecutable = nativePath(downloadedPath(context, QLatin1String(UpdateTempFileName)));
    script.downloadDirectory = nativePath(context.downloadDirectory());
    script.pid = context.pid;
    script.waitLimit = context.scriptWaitLimit;

    const std::string text = ReplacementScriptText(script);
    if (text.empty())
        throw Error(QStringLiteral("Не удается создать файл \"%1\": в пути к программе есть "
                                   "символы, которых нет в кодовой странице командной строки.")
                        .arg(scriptPath));
    writeScript(scriptPath, text);
    // Whether the script started is not known to the program: it ends either way,
    // and a script that never ran leaves the old program in place for the next start.
    if (context.startScript)
        context.startScript(script);
    else
        StartReplacementScript(script);
    return true;
}
