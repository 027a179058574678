#include "update/download.h"

#include "common/curlhandle.h"
#include "common/error.h"
#include "update/filenames.h"
#include "update/updatecontext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>

namespace {

// The GET body goes straight into the open file; the count stops a site that
// sends more than it announced.
struct BodySink {
    QFile* file = nullptr;
    qint64 limit = 0;
    qint64 written = 0;
};

size_t writeBody(char* data, size_t size, size_t count, void* userData) {
    auto* sink = static_cast<BodySink*>(userData);
    const qint64 bytes = qint64(size * count);
    if (sink->written + bytes > sink->limit)
        return 0; // makes libcurl fail the transfer with a write error
    if (sink->file->write(data, bytes) != bytes)
        return 0;
    sink->written += bytes;
    return size_t(bytes);
}

void check(CURLcode code, const char* errorBuffer) {
    if (code != CURLE_OK)
        throw Error(QString::fromUtf8(*errorBuffer ? errorBuffer : curl_easy_strerror(code)));
}

CurlEasyHandle newClient(const DownloadLimits& limits, const QByteArray& url, char* errorBuffer) {
    CurlEasyHandle handle = MakeCurlEasy();
    CURL* h = handle.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(h, CURLOPT_URL, url.constData());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits.connectTimeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     long(std::max<long long>(1, limits.stallTimeout.count())));
    // No Accept-Encoding: the announced length is then the length written.
    return handle;
}

bool download(const UpdateContext& context, const QString& name) {
    if (!IsPlainFileName(name))
        return false;

    const QString directory = context.downloadDirectory();
    if (!QFileInfo(directory).isDir() && !QDir().mkdir(directory))
        throw Error(QStringLiteral("Cannot create ") + directory + QStringLiteral(" directory."));

    const QString localPath = directory + QLatin1Char('/') + name;
    QFile file(localPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error(QStringLiteral("Cannot create ") + localPath + QStringLiteral(": ") +
                    file.errorString());

    // The name is escaped in the URL only; the local file keeps it as it is.
    const QByteArray url = context.siteUrl.toUtf8() + QUrl::toPercentEncoding(name);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const CurlEasyHandle client = newClient(context.limits, url, errorBuffer);
    CURL* h = client.get();

    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    check(curl_easy_perform(h), errorBuffer);
    curl_off_t announced = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);

    BodySink sink{&file, announced >= 0 ? qint64(announced) : context.limits.unannouncedMaxBytes};
    errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    check(curl_easy_perform(h), errorBuffer);

    if (!file.flush())
        throw Error(QStringLiteral("Cannot write ") + localPath + QStringLiteral(": ") +
                    file.errorString());
    const qint64 writtenSize = QFileInfo(localPath).size();
    return writtenSize == qint64(announced);
}

} // namespace

bool DownloadUpdateFile(const UpdateContext& context, const QString& name) {
    try {
        return download(context, name);
    } catch (...) {
        // A download that fails only means the update waits for the next start.
        return false;
    }
}
