#include "gui/servicepassword.h"

#include "common/apppaths.h"
#include "gui/dialogs.h"
#include "keyring/keyringpasswordstore.h"
#include "tracking/passwordstore.h"
#include "tracking/tokentracking.h"

namespace {

// The prompt names the account the secret is for and, for a token, where one
// is issued: a new user may not know it yet.
QString promptText(const ServiceSettings& settings) {
    if (settings.api == ServiceApi::TrackingToken)
        return QStringLiteral("Токен службы отслеживания API Трекинга (%1).\nТокен выдается в "
                              "настройках личного кабинета юридического лица на сайте Почты "
                              "России.\nВставьте его сюда:")
            .arg(ServiceAccountHost(settings));
    return QStringLiteral("Пароль учётной записи %1 службы отслеживания %2:")
        .arg(AccountLogin(settings), ServiceAccountHost(settings));
}

} // namespace

ServicePassword::ServicePassword(const ServiceSettings& settings,
                                 std::shared_ptr<PasswordStore> store)
    : m_settings(settings), m_store(std::move(store)) {
    // Each service's own variable: a password never stands in for a token.
    const QString& given =
        m_settings.api == ServiceApi::TrackingToken ? m_settings.token : m_settings.password;
    if (!given.isEmpty()) {
        m_password = given;
        m_source = Source::Environment;
    }
}

ServicePassword::~ServicePassword() = default;

PasswordStore& ServicePassword::store() {
    // Made on first use: start-up never touches the keyring.
    if (!m_store)
        m_store = MakeKeyringStore();
    return *m_store;
}

QString ServicePassword::known() {
    if (m_source != Source::None)
        return m_password;
    if (const auto remembered = store().read(entry())) {
        m_password = *remembered;
        m_source = Source::Keyring;
        m_inKeyring = true;
    }
    return m_password;
}

QString ServicePassword::obtain(Dialogs& dialogs, QWidget* parent) {
    if (QString password = known(); m_source != Source::None)
        return password;
    const QString whyNotKept = store().whyNotKept();
    const auto answer =
        dialogs.askPassword(parent, ApplicationTitle(), promptText(m_settings), whyNotKept);
    if (!answer)
        return {};
    // A pasted token may carry the line ends and spaces of the page it was
    // copied from; a token has none of its own.
    const QString typed = m_settings.api == ServiceApi::TrackingToken
                              ? TokenWithoutWhitespace(answer->password)
                              : answer->password;
    if (typed.isEmpty())
        return {};
    m_password = typed;
    m_source = Source::Prompt;
    if (answer->remember && whyNotKept.isEmpty()) {
        store().write(entry(), m_password);
        // Even when the keyring did not confirm in time: the write may still land.
        m_inKeyring = true;
    }
    return m_password;
}

QString ServicePassword::setTyped(const QString& password, bool remember) {
    m_password = password;
    m_source = Source::Prompt;
    m_inKeyring = false;
    if (!remember)
        return {};
    if (QString whyNotKept = store().whyNotKept(); !whyNotKept.isEmpty())
        return whyNotKept;
    store().write(entry(), password);
    m_inKeyring = true;
    return {};
}

void ServicePassword::forget() {
    // The keyring entry goes only if this password is the one kept there: a
    // password that was only typed says nothing about the entry.
    if (m_inKeyring && (m_source == Source::Keyring || m_source == Source::Prompt))
        store().remove(entry());
    drop();
}

void ServicePassword::drop() {
    if (m_source != Source::Keyring && m_source != Source::Prompt)
        return;
    m_password.clear();
    m_source = Source::None;
    m_inKeyring = false;
}
