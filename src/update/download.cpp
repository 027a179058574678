#include "update/download.h"

#include "common/clock.h"
#include "common/curlhandle.h"
#include "common/error.h"
#include "update/filenames.h"
#include "update/updatecontext.h"
#include "update/updatestep.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <deque>

namespace {

// How often the step is told the progress and may end the transfer.
constexpr int kPollMs = 50;

struct CurlMultiDeleter {
    void operator()(CURLM* handle) const noexcept { curl_multi_cleanup(handle); }
};
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiDeleter>;

// The GET body goes straight into the open file; the count stops a site that
// sends more than it announced or than the bound allows.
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

// The average rate over the last window, from samples taken at every poll.
class SpeedWatch {
public:
    SpeedWatch(const UpdateLimits& limits, Clock::TimePoint start)
        : m_window(limits.speedWindow), m_minBytesPerSecond(limits.minBytesPerSecond) {
        m_samples.push_back({start, 0});
    }

    bool tooSlow(Clock::TimePoint now, qint64 bytes) {
        m_samples.push_back({now, bytes});
        const Clock::TimePoint windowStart = now - m_window;
        while (m_samples.size() > 1 && m_samples[1].time <= windowStart)
            m_samples.pop_front();
        if (m_samples.front().time > windowStart)
            return false; // not running for a whole window yet
        return (bytes - m_samples.front().bytes) * 1000 < m_minBytesPerSecond * m_window.count();
    }

private:
    struct Sample {
        Clock::TimePoint time;
        qint64 bytes;
    };
    std::chrono::milliseconds m_window;
    qint64 m_minBytesPerSecond;
    std::deque<Sample> m_samples;
};

qint64 bytesSoFar(CURL* handle) {
    curl_off_t body = 0;
    long headers = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &body);
    curl_easy_getinfo(handle, CURLINFO_HEADER_SIZE, &headers);
    return qint64(body) + headers;
}

// Runs one request of the easy handle, looking after the step and the rate
// between short polls, so a skip ends it within a poll and the caller's
// window stays painted.
void perform(CURL* handle, const UpdateContext& context, UpdateStep& step, const QString& name,
             const BodySink* sink, qint64 announced, const char* errorBuffer) {
    EnsureCurlGlobalInit();
    const CurlMultiHandle multi(curl_multi_init());
    if (!multi)
        throw std::bad_alloc();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     long(std::max<qint64>(1, step.remaining().count())));
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK)
        throw Error(QStringLiteral("curl_multi_add_handle failed"));
    struct Detach {
        CURLM* multi;
        CURL* handle;
        ~Detach() { curl_multi_remove_handle(multi, handle); }
    } const detach{multi.get(), handle};

    const Clock& clock = *context.clock;
    SpeedWatch speed(context.limits, clock.now());
    for (;;) {
        int running = 0;
        const CURLMcode code = curl_multi_perform(multi.get(), &running);
        if (code != CURLM_OK)
            throw Error(QString::fromUtf8(curl_multi_strerror(code)));
        if (running == 0)
            break;
        if (!step.report(name, sink ? sink->written : 0, announced))
            throw Error(QStringLiteral("the update step has ended"));
        if (speed.tooSlow(clock.now(), bytesSoFar(handle)))
            throw Error(QStringLiteral("slower than %1 bytes per second")
                            .arg(context.limits.minBytesPerSecond));
        curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == handle) {
            check(message->data.result, errorBuffer);
            return;
        }
    }
    throw Error(QStringLiteral("the transfer ended without a result"));
}

CurlEasyHandle newClient(const UpdateLimits& limits, const QByteArray& url, char* errorBuffer) {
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
    // No Accept-Encoding: the announced length is then the length written.
    return handle;
}

QString localPathOf(const UpdateContext& context, const QString& name) {
    return context.downloadDirectory() + QLatin1Char('/') + name;
}

bool download(const UpdateContext& context, UpdateStep& step, const QString& name,
              qint64 maxBytes) {
    const QString directory = context.downloadDirectory();
    if (!QFileInfo(directory).isDir() && !QDir().mkdir(directory))
        throw Error(QStringLiteral("Cannot create ") + directory + QStringLiteral(" directory."));

    const QString localPath = localPathOf(context, name);
    QFile file(localPath);
    // A file of another user's run may be ours to remove but not to write.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        !(QFile::remove(localPath) && file.open(QIODevice::WriteOnly | QIODevice::Truncate)))
        throw Error(QStringLiteral("Cannot create ") + localPath + QStringLiteral(": ") +
                    file.errorString());

    // The name is escaped in the URL only; the local file keeps it as it is.
    const QByteArray url = context.siteUrl.toUtf8() + QUrl::toPercentEncoding(name);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const CurlEasyHandle client = newClient(context.limits, url, errorBuffer);
    CURL* h = client.get();

    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    perform(h, context, step, name, nullptr, -1, errorBuffer);
    curl_off_t announced = -1;
    curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > maxBytes)
        throw Error(QStringLiteral("%1 announces %2 bytes, more than %3")
                        .arg(name)
                        .arg(announced)
                        .arg(maxBytes));

    BodySink sink{&file, announced >= 0 ? qint64(announced) : maxBytes};
    errorBuffer[0] = '\0';
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &writeBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    perform(h, context, step, name, &sink, qint64(announced), errorBuffer);

    if (!file.flush())
        throw Error(QStringLiteral("Cannot write ") + localPath + QStringLiteral(": ") +
                    file.errorString());
    const qint64 writtenSize = QFileInfo(localPath).size();
    return writtenSize == qint64(announced);
}

// Tried by making a file, so the answer is the system's own for this process
// (its effective user, its groups, a read-only mount).
bool canCreateFilesIn(const QString& directory) {
    if (!QFileInfo(directory).isDir())
        return false;
    QTemporaryFile probe(directory + QStringLiteral("/.probe-XXXXXX"));
    return probe.open();
}

// A name beside the download directory that nothing has yet.
QString asideName(const QString& directory) {
    for (int number = 1; number < 1000; ++number) {
        const QString candidate =
            directory + QStringLiteral(".old") + (number > 1 ? QString::number(number) : QString());
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
    return {};
}

// Only what another user's run left, or a file in the folder's place, is
// cleared away. A link the user made, or our own folder that fails for
// another reason (a full disk, a read-only mount), is left as it is and
// reported.
bool leftByAnotherUser(const QFileInfo& entry, const QString& applicationDirectory) {
    if (entry.isSymLink())
        return false;
    if (!entry.isDir())
        return true;
    return entry.ownerId() != QFileInfo(applicationDirectory).ownerId();
}

void removeOrMoveAside(const QString& directory, const QString& applicationDirectory) {
    const QFileInfo entry(directory);
    if (!entry.exists() && !entry.isSymLink())
        return;
    if (!leftByAnotherUser(entry, applicationDirectory))
        return;
    // An empty folder or a lone file is removed: the application directory is ours.
    if (entry.isDir() ? QDir().rmdir(directory) : QFile::remove(directory))
        return;
    const QString aside = asideName(directory);
    if (!aside.isEmpty() && QDir().rename(directory, aside))
        QDir(aside).removeRecursively(); // as far as its owner lets us
}

} // namespace

Result<void> PrepareDownloadDirectory(const UpdateContext& context) {
    const QString directory = context.downloadDirectory();
    if (canCreateFilesIn(directory))
        return {};
    removeOrMoveAside(directory, context.applicationDirectory);
    if (QDir().mkdir(directory) && canCreateFilesIn(directory))
        return {};
    return Failure{QStringLiteral("Обновление программы пропущено: не удается создать файлы в "
                                  "папке \"%1\", и заменить её новой тоже не удается.")
                       .arg(QDir::toNativeSeparators(directory))};
}

bool DownloadUpdateFile(const UpdateContext& context, UpdateStep& step, const QString& name,
                        qint64 maxBytes) {
    if (!IsPlainFileName(name) || step.ended())
        return false;
    bool whole = false;
    try {
        whole = download(context, step, name, maxBytes);
    } catch (...) {
        // A download that fails only means the update waits for the next start.
    }
    if (!whole) {
        // What arrived is of no use, and a later start must not find it.
        const QString localPath = localPathOf(context, name);
        if (QFileInfo(localPath).isFile())
            QFile::remove(localPath);
    }
    return whole;
}

bool DownloadUpdateFile(const UpdateContext& context, const QString& name) {
    UpdateStep step(context);
    return DownloadUpdateFile(context, step, name, context.limits.fileMaxBytes);
}
