#include "keyring/keyringpasswordstore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

#include <functional>

namespace {

constexpr char kKeyringService[] = "Zelmora";

// Starts a job and runs a local event loop until it finishes or the limit
// passes; onFinished runs only when it finished in time. The job deletes
// itself once it has finished, also when that is after the wait gave up:
// the keyring library keeps a pointer to it until it answers and offers no
// way to call the answer off (libsecret), so a job is never destroyed while
// it runs. A late answer reaches nobody.
void awaitJob(QKeychain::Job* job, std::chrono::milliseconds timeLimit, const Clock& clock,
              const std::function<void(const QKeychain::Job&)>& onFinished) {
    job->setAutoDelete(true);
    QEventLoop loop;
    bool finished = false;
    // The loop is the context: its end cuts this connection.
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* done) {
        finished = true;
        onFinished(*done);
        loop.quit();
    });
    clock.callAfter(timeLimit, &loop, [&loop] { loop.quit(); });
    job->start();
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

KeyringPasswordStore::KeyringPasswordStore(std::chrono::milliseconds timeLimit, const Clock& clock)
    : m_timeLimit(timeLimit), m_clock(clock) {}

std::optional<QString> KeyringPasswordStore::read(const QString& entry) {
    // Owns itself (see awaitJob).
    auto* job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(entry);
    std::optional<QString> password;
    awaitJob(job, m_timeLimit, m_clock, [&password](const QKeychain::Job& done) {
        const auto& read = static_cast<const QKeychain::ReadPasswordJob&>(done);
        if (read.error() == QKeychain::NoError && !read.textData().isEmpty())
            password = read.textData();
    });
    return password;
}

void KeyringPasswordStore::write(const QString& entry, const QString& password) {
    auto* job = new QKeychain::WritePasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(entry);
    job->setTextData(password);
    awaitJob(job, m_timeLimit, m_clock, [](const QKeychain::Job&) {});
}

void KeyringPasswordStore::remove(const QString& entry) {
    auto* job = new QKeychain::DeletePasswordJob(QString::fromLatin1(kKeyringService));
    job->setKey(entry);
    awaitJob(job, m_timeLimit, m_clock, [](const QKeychain::Job&) {});
}

std::shared_ptr<PasswordStore> MakeKeyringStore(std::chrono::milliseconds timeLimit,
                                                const Clock& clock) {
    return std::make_shared<KeyringPasswordStore>(timeLimit, clock);
}
