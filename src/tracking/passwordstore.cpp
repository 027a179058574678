#include "tracking/passwordstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr char kKeyringService[] = "Zelmora";

// Runs a started job until it finishes or the limit passes; true when it finished.
bool awaitJob(QKeychain::Job& job, std::chrono::milliseconds timeLimit) {
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(timeLimit, &loop, &QEventLoop::quit);
    job.start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return finished;
}

} // namespace

KeyringPasswordStore::KeyringPasswordStore(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit) {}

std::optional<QString> KeyringPasswordStore::read(const QString& entry) {
    QKeychain::ReadPasswordJob job{QString::fromLatin1(kKeyringService)};
    job.setAutoDelete(false);
    job.setKey(entry);
    if (!awaitJob(job, m_timeLimit) || job.error() != QKeychain::NoError)
        return std::nullopt;
    const QString password = job.textData();
    if (password.isEmpty())
        return std::nullopt;
    return password;
}

void KeyringPasswordStore::write(const QString& entry, const QString& password) {
    QKeychain::WritePasswordJob job{QString::fromLatin1(kKeyringService)};
    job.setAutoDelete(false);
    job.setKey(entry);
    job.setTextData(password);
    awaitJob(job, m_timeLimit);
}

void KeyringPasswordStore::remove(const QString& entry) {
    QKeychain::DeletePasswordJob job{QString::fromLatin1(kKeyringService)};
    job.setAutoDelete(false);
    job.setKey(entry);
    awaitJob(job, m_timeLimit);
}

QString PasswordEntryName(const QString& login, const QString& host) {
    return login + QLatin1Char('@') + host;
}
