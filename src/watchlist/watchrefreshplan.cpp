/*
 * Resolves the watch list's settings and the service's settings into one account, and answers
 * every question about a refresh from it. The constructor calls accountOf once; the messages, the
 * secret lookup, the budget key and the run's options all read the resulting m_account, so they
 * agree on the service. options checks neither the service nor the secret, so problem and
 * knownSecret belong before it. A secret found in the keyring is handed to the caller and not kept
 * here.
 */
#include "watchlist/watchrefreshplan.h"

#include "tracking/passwordstore.h"
#include "watchlist/watchrecords.h"

#include <algorithm>

namespace {

ServiceSettings accountOf(const WatchSettings& watch, ServiceSettings service) {
    // Replaces the search's choice in this copy alone; the caller's settings stay as they are.
    service.api = watch.service;
    // The API's own login (service/api_login), whichever service the search
    // asks: never the site's.
    service.login = AccountLogin(service);
    // Each service's secret has its own variable; a password meant for the
    // SOAP service never goes out as a token, nor the other way round.
    if (watch.service == ServiceApi::TrackingToken)
        service.password = service.token;
    else
        service.token.clear();
    // From here on the secret is read from password, whichever service was chosen: for the token
    // service it holds the token, for the others token is empty.
    return service;
}

} // namespace

QString WatchServiceName(ServiceApi service) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when ServiceApi grows.
    switch (service) {
    case ServiceApi::TrackingToken:
        return QStringLiteral("API Трекинга");
    case ServiceApi::TrackingApi:
        return QStringLiteral("API отслеживания (SOAP)");
    case ServiceApi::Site:
    case ServiceApi::Unknown:
        break;
    }
    return QStringLiteral("служба отслеживания");
}

WatchRefreshPlan::WatchRefreshPlan(const WatchSettings& watch, const ServiceSettings& service)
    : m_watch(watch), m_account(accountOf(watch, service)) {}

QString WatchRefreshPlan::problem() const {
    // Site is turned away together with Unknown, before the address is looked at:
    // ServiceApiProblem is asked only about the two services a list may use.
    if (m_account.api != ServiceApi::TrackingToken && m_account.api != ServiceApi::TrackingApi)
        return QStringLiteral("Неизвестная служба отслеживания \"%1\" для списка отправлений "
                              "(watch/service).\nУкажите tracking-token или tracking-api в "
                              "zelmora.ini\nили в переменной ZELMORA_WATCH_SERVICE.")
            .arg(m_watch.serviceName);
    return ServiceApiProblem(m_account);
}

QString WatchRefreshPlan::knownSecret(PasswordStore& keyring) const {
    if (!m_account.password.isEmpty())
        return m_account.password;
    // Reached only when the settings brought no secret. An absent entry becomes an empty text, so
    // callers have one case to test for.
    return keyring.read(secretEntry()).value_or(QString());
}

QString WatchRefreshPlan::missingSecretText() const {
    if (usesToken())
        return QStringLiteral("Нет токена службы отслеживания (API Трекинга, %1): задайте его в "
                              "переменной ZELMORA_SERVICE_TOKEN или сохраните в связке ключей "
                              "при поиске через API Трекинга в окне программы. Токен выдается в "
                              "настройках личного кабинета юридического лица на сайте Почты "
                              "России.")
            .arg(ServiceAccountHost(m_account));
    // The two-argument arg fills both places in one pass, so a login containing "%2" stays as
    // typed; chained calls would put the host into it.
    return QStringLiteral("Нет пароля учётной записи %1 службы отслеживания %2: задайте его в "
                          "переменной ZELMORA_SERVICE_PASSWORD или сохраните в связке ключей при "
                          "поиске через API в окне программы.")
        .arg(m_account.login, ServiceAccountHost(m_account));
}

QString WatchRefreshPlan::missingSecretStatus() const {
    if (usesToken())
        return QStringLiteral("Не задан токен службы отслеживания (API Трекинга): список не "
                              "проверен. Нажмите «Обновить» и введите токен или задайте "
                              "переменную ZELMORA_SERVICE_TOKEN.");
    return QStringLiteral("Не задан пароль службы отслеживания (ServicePassword).\nВведите его при "
                          "поиске\nили задайте переменную ZELMORA_SERVICE_PASSWORD.");
}

// detail appears in the SOAP text alone. When it is empty, a general phrase takes its place so
// that the brackets are not left empty.
QString WatchRefreshPlan::refusedText(const QString& detail) const {
    if (usesToken())
        return QStringLiteral("Служба отслеживания (API Трекинга) не приняла токен. Проверьте "
                              "токен в переменной ZELMORA_SERVICE_TOKEN или в связке ключей. Токен "
                              "выдается в настройках личного кабинета юридического лица на сайте "
                              "Почты России.");
    return QStringLiteral("Служба отслеживания не приняла учётную запись %1 (%2). Проверьте пароль "
                          "в переменной ZELMORA_SERVICE_PASSWORD или в связке ключей.")
        .arg(m_account.login, detail.isEmpty() ? QStringLiteral("ошибка авторизации") : detail);
}

QString WatchRefreshPlan::budgetAccount() const {
    // The empty secret and paths do no harm: WatchBudgetAccount reads the service, the address and
    // the login, so the key equals the one a run computes from this plan's options.
    return WatchBudgetAccount(options({}, {}, {}));
}

QString WatchRefreshPlan::requestsLeftText(int usedToday) const {
    // With a limit of 100 and 37 used, 63 are left. If the limit is then lowered to 20, the
    // difference is -17 and 0 is shown.
    return QStringLiteral("Запросов на сегодня: осталось %1 из %2 (%3)")
        .arg(std::max(m_watch.dailyLimit - usedToday, 0))
        .arg(m_watch.dailyLimit)
        .arg(WatchServiceName(m_account.api));
}

WatchRefreshOptions WatchRefreshPlan::options(const QString& secret, const QString& databasePath,
                                              const QString& databasePassword) const {
    WatchRefreshOptions options;
    options.databasePath = databasePath;
    options.databasePassword = databasePassword;
    options.service = m_account.api;
    // apiUrl carries the address of either service, so whoever receives the options must read it
    // together with service.
    if (usesToken()) {
        options.apiUrl = m_account.tokenUrl;
        // The token is the account: no login goes with it.
        options.account = TrackingApiAccount{{}, secret};
    } else {
        options.apiUrl = m_account.apiUrl;
        options.account = TrackingApiAccount{m_account.login, secret};
    }
    // The fields not set in this method, such as silentLimit and claimLease, keep the defaults of
    // WatchRefreshOptions.
    options.parallel = m_watch.parallel;
    options.dailyLimit = m_watch.dailyLimit;
    options.autoArchive = m_watch.autoArchive;
    return options;
}

QStringList WatchRefreshPlan::Order(const QList<WatchItem>& items) {
    QList<WatchItem> active;
    for (const WatchItem& item : items)
        if (!item.archived())
            active.append(item);
    // Archived items are already gone when the order is made. Given A checked on Monday, B never
    // checked and C archived, the result is B, A; an empty or fully archived list gives no
    // numbers.
    QStringList numbers;
    for (const WatchItem& item : CheckOrder(std::move(active)))
        numbers.append(item.number);
    return numbers;
}
