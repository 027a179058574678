#pragma once

#include "tracking/httpclient.h"
#include "tracking/servicesettings.h"
#include "tracking/trackingservice.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <memory>
#include <thread>

// The number "Проверить" asks for: a well-formed one that no item carries.
// The service answers it "not found" when it takes the account.
inline constexpr char kAccountCheckNumber[] = "RA000000005RU";

// What one check of an account found, with the words the settings window shows.
struct AccountCheckResult {
    enum class Verdict { Works, Refused, Failed };
    Verdict verdict = Verdict::Failed;
    QString text;
};
Q_DECLARE_METATYPE(AccountCheckResult)

// Asks the service the settings choose, with account, as a search does: the
// API one history request for kAccountCheckNumber; the site its sign-in and
// then a search, since the site says it refused an account only by answering
// the search with its sign-in page; the token service (the token in
// account.password) one request for a malformed number (kTokenCheckNumber),
// whose answer says whether it took the token. Blocks; throws nothing.
AccountCheckResult CheckAccount(const ServiceSettings& settings, const ServiceAccount& account,
                                HttpClient& http);

// CheckAccount on a thread of its own, so the window keeps answering; the
// result comes back on the owner's thread.
class AccountCheck final : public QObject {
    Q_OBJECT

public:
    explicit AccountCheck(HttpLimits limits, QObject* parent = nullptr);
    // Ends a check under way at once and waits for its thread; no result follows.
    ~AccountCheck() override;

    bool running() const { return m_running; }
    // Does nothing while a check runs.
    void start(const ServiceSettings& settings, const ServiceAccount& account);

signals:
    void finished(const AccountCheckResult& result);

private:
    void join();

    HttpLimits m_limits;
    std::unique_ptr<HttpClient> m_http;
    std::thread m_thread;
    bool m_running = false;
};
