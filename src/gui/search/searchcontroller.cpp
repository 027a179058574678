#include "gui/search/searchcontroller.h"

#include "common/apppaths.h"
#include "common/error.h"
#include "common/trim.h"
#include "common/uppercase.h"
#include "gui/dialogs.h"
#include "gui/errorguard.h"
#include "gui/search/searchrunner.h"
#include "gui/search/searchview.h"
#include "gui/servicepassword.h"
#include "gui/settings.h"
#include "report/searchreport.h"
#include "tracking/tokentracking.h"

namespace SearchTexts {

const QString& EmptyNumber() {
    static const QString text = QStringLiteral("Введите почтовый идентификатор отправления.");
    return text;
}

const QString& WrongNumber() {
    static const QString text = QStringLiteral(
        "Не верный почтовый идентификатор отправления.\nПочтовый идентификатор должен быть:\n 14- "
        "символьный для внутрироссийских РПО\nили 13- символьный для международных РПО.");
    return text;
}

const QString& Busy() {
    static const QString text = QStringLiteral("Ждите... идет поиск.");
    return text;
}

const QString& ErrorPrefix() {
    static const QString text = QStringLiteral("Не известная ощибка \n");
    return text;
}

const QString& SignInFailureSuffix() {
    static const QString text = QStringLiteral(" \nпопробуйте еще раз.");
    return text;
}

const QString& SearchFailureSuffix() {
    static const QString text = QStringLiteral("\n попробуйте еще раз.");
    return text;
}

const QString& PasswordRefused() {
    static const QString text =
        QStringLiteral("Служба отслеживания не приняла имя пользователя или пароль.");
    return text;
}

const QString& NotFound() {
    static const QString text = QStringLiteral("Сведения об отправлении не найдены.");
    return text;
}

const QString& MissingHost() {
    static const QString text =
        QStringLiteral("Не задан адрес службы отслеживания (ServiceHost).\nУкажите service/host в "
                       "zelmora.ini\nили переменную ZELMORA_SERVICE_HOST.");
    return text;
}

const QString& MissingPassword() {
    static const QString text =
        QStringLiteral("Не задан пароль службы отслеживания (ServicePassword).\nВведите его при "
                       "поиске\nили задайте переменную ZELMORA_SERVICE_PASSWORD.");
    return text;
}

const QString& MissingToken() {
    static const QString text = QStringLiteral(
        "Не задан токен службы отслеживания (API Трекинга).\nТокен выдается в настройках личного "
        "кабинета юридического лица на сайте Почты России.\nВведите его при поиске или в "
        "настройках\nили задайте переменную ZELMORA_SERVICE_TOKEN.");
    return text;
}

const QString& Unexpected() {
    static const QString text = QStringLiteral("Поиск прерван непредвиденной ошибкой программы.");
    return text;
}

} // namespace SearchTexts

SearchController::SearchController(SearchView& view, const ShellServices& services)
    : m_view(view), m_dialogs(*services.dialogs), m_settings(services.settings.service),
      m_httpLimits(services.httpLimits), m_trackingService(services.trackingService),
      m_passwordStore(services.passwordStore),
      m_applicationDirectory(services.applicationDirectory),
      m_password(std::make_unique<ServicePassword>(m_settings, services.passwordStore)),
      m_runner(std::make_unique<SearchRunner>(m_settings, services.httpLimits,
                                              services.trackingService)),
      m_threadContext(std::make_unique<QObject>()) {
    m_thread.setObjectName(QStringLiteral("search"));
    m_threadContext->moveToThread(&m_thread);
    m_thread.start();
}

SearchController::~SearchController() {
    Shutdown();
    m_thread.quit();
    m_thread.wait();
    m_threadContext.reset();
    // Its end was posted to this object, which goes now.
    if (m_searching) {
        m_searching = false;
        emit searchFinished();
    }
}

void SearchController::Cancel() {
    if (!m_searching)
        return;
    m_cancelled = true;
    m_runner->Cancel(m_jobId);
}

void SearchController::Shutdown() {
    m_shutDown = true;
    m_runner->Shutdown();
}

QString SearchController::UseServiceSettings(const ServiceSettings& settings,
                                             const QString& typedPassword, bool remember) {
    const bool accountChanged = settings.api != m_settings.api ||
                                ServiceSecretEntry(settings) != ServiceSecretEntry(m_settings) ||
                                settings.password != m_settings.password ||
                                settings.token != m_settings.token;
    m_settings = settings;
    m_runnerStale = true;
    if (accountChanged)
        m_password = std::make_unique<ServicePassword>(m_settings, m_passwordStore);
    if (typedPassword.isEmpty())
        return {};
    return m_password->setTyped(typedPassword, remember);
}

void SearchController::Search() {
    // Enter and Search during a search start nothing.
    if (m_searching || m_shutDown)
        return;
    try {
        if (!StartSearch())
            emit searchFinished();
    } catch (...) {
        emit searchFinished();
        throw;
    }
}

bool SearchController::StartSearch() {
    QString number;
    if (!TakeValidNumber(number))
        return false;
    m_view.setPrintEnabled(true);
    AddToHistory(number);

    SearchJob job;
    if (!TakeServiceAccount(job.account))
        return false;
    if (m_runnerStale) {
        m_runner = std::make_unique<SearchRunner>(m_settings, m_httpLimits, m_trackingService);
        m_runnerStale = false;
    }
    job.id = ++m_jobId;
    // The number as it was checked, carried to the search thread, which never
    // reads the window.
    job.number = QString::fromStdU16String(ToUpperCase(number.toStdU16String()));
    m_postedNumber = job.number;
    EnterBusyState(job.number);

    m_searching = true;
    m_cancelled = false;
    m_view.showSearching(true);
    QMetaObject::invokeMethod(
        m_threadContext.get(),
        [this, job] {
            const SearchOutcome outcome = m_runner->Run(job, [this, number = job.number] {
                QMetaObject::invokeMethod(
                    this, [this, number] { EnterBusyState(number); }, Qt::QueuedConnection);
            });
            QMetaObject::invokeMethod(
                this, [this, outcome] { Finish(outcome); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    return true;
}

bool SearchController::TakeValidNumber(QString& number) {
    m_view.setNumberText(Trim(m_view.numberText()));
    number = m_view.numberText();
    m_view.setPrintEnabled(false);
    if (number.isEmpty()) {
        m_dialogs.message(m_view.boxParent(), ApplicationTitle(), SearchTexts::EmptyNumber());
        return false;
    }
    if (number.size() < 13 || number.size() > 14) {
        m_dialogs.message(m_view.boxParent(), ApplicationTitle(), SearchTexts::WrongNumber());
        return false;
    }
    return true;
}

bool SearchController::TakeServiceAccount(ServiceAccount& account) {
    if (const QString problem = ServiceApiProblem(m_settings); !problem.isEmpty()) {
        m_view.showAccountMissing(problem);
        return false;
    }
    if (m_settings.api == ServiceApi::Site && m_settings.host.isEmpty()) {
        m_view.showAccountMissing(SearchTexts::MissingHost());
        return false;
    }
    account.login = AccountLogin(m_settings);
    // Asked here, before the busy state: the prompt must not sit under the
    // panel. For the token service the secret is the token.
    account.password = m_password->obtain(m_dialogs, m_view.boxParent());
    if (account.password.isEmpty()) {
        m_view.showAccountMissing(m_settings.api == ServiceApi::TrackingToken
                                      ? SearchTexts::MissingToken()
                                      : SearchTexts::MissingPassword());
        return false;
    }
    return true;
}

void SearchController::EnterBusyState(const QString& number) {
    if (m_shutDown)
        return;
    m_view.setNumberText(number);
    m_view.showPanel(SearchTexts::Busy());
    m_view.showWaitCursors();
}

void SearchController::Finish(const SearchOutcome& outcome) {
    m_searching = false;
    // A closing window is shown nothing more.
    if (!m_shutDown) {
        m_view.showSearching(false);
        // The answer may have come in before the cancel: the cancel wins.
        const SearchOutcome cancelled{SearchOutcome::Kind::Cancelled, {}, NotFound{}};
        const SearchOutcome& shown = m_cancelled ? cancelled : outcome;
        RunGuarded(m_dialogs, m_view.boxParent(), [&] { ShowOutcome(shown); });
    }
    emit searchFinished();
}

void SearchController::ShowOutcome(const SearchOutcome& outcome) {
    using Kind = SearchOutcome::Kind;
    switch (outcome.kind) {
    case Kind::SignInFailed:
        m_view.setPanelText(SearchTexts::ErrorPrefix() + outcome.message +
                            SearchTexts::SignInFailureSuffix());
        m_view.restoreCursors(true);
        return;
    case Kind::SearchFailed:
        ShowSearchFailure(outcome.message);
        return;
    case Kind::AccountRefused:
        RefuseAccount();
        return;
    case Kind::NotFound:
        ShowFailedSearch(SearchTexts::NotFound());
        return;
    case Kind::LimitReached:
        // No error and nothing to try again today: the service's limit, in its words.
        ShowFailedSearch(outcome.message);
        return;
    case Kind::Cancelled:
        Close();
        return;
    case Kind::Unexpected:
        // The window is left ready for the next search before the box opens.
        Close();
        m_dialogs.error(m_view.boxParent(), ApplicationTitle(),
                        outcome.message.isEmpty()
                            ? SearchTexts::Unexpected()
                            : SearchTexts::Unexpected() + QLatin1Char('\n') + outcome.message);
        return;
    case Kind::Found:
        // The report steps have no error handling of their own; their failure
        // still reaches the error box, but not with the busy state left standing.
        try {
            ShowReport(SearchReport(m_postedNumber, outcome.answer));
        } catch (...) {
            Close();
            throw;
        }
        Close();
        return;
    }
}

void SearchController::RefuseAccount() {
    // A remembered password or token is wrong, so ask again next time.
    m_password->forget();
    ShowSearchFailure(m_settings.api == ServiceApi::TrackingToken ? TokenRefusedText()
                                                                  : SearchTexts::PasswordRefused());
}

void SearchController::ShowSearchFailure(const QString& message) {
    ShowFailedSearch(SearchTexts::ErrorPrefix() + message + SearchTexts::SearchFailureSuffix());
}

void SearchController::ShowFailedSearch(const QString& text) {
    m_view.setPanelText(text);
    m_view.restoreCursors(false);
    ResetReportView();
}

void SearchController::Close() {
    m_view.hidePanel();
    m_view.restoreCursors(true);
    m_view.setPrintEnabled(true);
}
