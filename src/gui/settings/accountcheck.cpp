#include "gui/settings/accountcheck.h"

#include "common/error.h"
#include "tracking/tokentracking.h"

namespace {

using Verdict = AccountCheckResult::Verdict;

AccountCheckResult failed(const QString& why) {
    return {Verdict::Failed, QStringLiteral("Проверить учетную запись не удалось: %1").arg(why)};
}

AccountCheckResult failedToken(const QString& why) {
    return {Verdict::Failed, QStringLiteral("Проверить токен не удалось: %1").arg(why)};
}

// The token service is asked for a number no item carries, so a check
// spends no real item of the day's requests on an answer nobody reads.
AccountCheckResult checkToken(const ServiceSettings& settings, const QString& token,
                              HttpClient& http) {
    if (const QString problem = ServiceApiProblem(settings); !problem.isEmpty())
        return failedToken(problem);
    if (token.isEmpty())
        return failedToken(QStringLiteral("вставьте токен."));
    // Refused here, before any request: the service is not to blame.
    if (const QString problem = TokenProblem(TokenWithoutWhitespace(token)); !problem.isEmpty())
        return failedToken(problem);
    try {
        TokenTrackingClient client(http, settings.tokenUrl);
        const TokenCheckAnswer answer = client.Check(token);
        http.Disconnect();
        switch (answer.verdict) {
        case TokenCheck::Works:
            return {Verdict::Works,
                    QStringLiteral("Токен работает: служба приняла его (проверочный запрос, без "
                                   "отправления).")};
        case TokenCheck::LimitReached:
            return {Verdict::Works,
                    QStringLiteral("Токен работает, но дневной лимит запросов к службе исчерпан: "
                                   "поиск снова заработает завтра.")};
        case TokenCheck::Unexpected:
            return failedToken(
                QStringLiteral("служба прислала неожиданный ответ (%1); токен не проверен.")
                    .arg(answer.statusLine));
        case TokenCheck::Refused:
            break;
        }
        return {Verdict::Refused, QStringLiteral("Служба не приняла токен. ") +
                                      QStringLiteral("Токен выдается в настройках личного "
                                                     "кабинета юридического лица на сайте Почты "
                                                     "России.")};
    } catch (const Error& error) {
        return failedToken(QStringLiteral("служба не ответила: %1").arg(error.message()));
    } catch (const std::exception& error) {
        return failedToken(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return failedToken(QStringLiteral("непредвиденная ошибка программы."));
    }
}

} // namespace

AccountCheckResult CheckAccount(const ServiceSettings& settings, const ServiceAccount& account,
                                HttpClient& http) {
    if (settings.api == ServiceApi::TrackingToken)
        return checkToken(settings, account.password, http);
    if (const QString problem = ServiceApiProblem(settings); !problem.isEmpty())
        return failed(problem);
    if (settings.api == ServiceApi::Site && settings.host.isEmpty())
        return failed(QStringLiteral("не указан адрес сайта."));
    if (account.password.isEmpty())
        return failed(QStringLiteral("введите пароль."));
    try {
        const std::unique_ptr<TrackingService> service = MakeTrackingService(settings, http);
        QStringList formFields;
        service->SignIn(account, formFields);
        const SearchAnswer answer =
            service->Search(QLatin1String(kAccountCheckNumber), account, formFields);
        http.Disconnect();
        if (std::holds_alternative<SignInPage>(answer))
            return {Verdict::Refused,
                    QStringLiteral("Служба не приняла имя пользователя или пароль.")};
        return {Verdict::Works,
                QStringLiteral("Учетная запись работает: служба приняла имя пользователя и "
                               "пароль.")};
    } catch (const AccountRefused&) {
        return {Verdict::Refused, QStringLiteral("Служба не приняла имя пользователя или пароль.")};
    } catch (const Error& error) {
        return failed(QStringLiteral("служба не ответила: %1").arg(error.message()));
    } catch (const std::exception& error) {
        return failed(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return failed(QStringLiteral("непредвиденная ошибка программы."));
    }
}

AccountCheck::AccountCheck(HttpLimits limits, QObject* parent) : QObject(parent), m_limits(limits) {
    qRegisterMetaType<AccountCheckResult>();
}

AccountCheck::~AccountCheck() {
    if (m_http)
        m_http->Cancel();
    join();
}

void AccountCheck::join() {
    if (m_thread.joinable())
        m_thread.join();
}

void AccountCheck::start(const ServiceSettings& settings, const ServiceAccount& account) {
    if (m_running)
        return;
    join();
    m_running = true;
    // A client of its own each time: no cookie of an earlier account counts.
    m_http = std::make_unique<HttpClient>(m_limits);
    m_thread = std::thread([this, settings, account, http = m_http.get()] {
        const AccountCheckResult result = CheckAccount(settings, account, *http);
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_running = false;
                emit finished(result);
            },
            Qt::QueuedConnection);
    });
}
