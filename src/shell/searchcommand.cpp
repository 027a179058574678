/*
 * Runs one search from a click to the finished report: checks the number, collects the account,
 * signs in and queries the service, then shows the page. Run calls the steps in that order, and a
 * step that returns false has already shown its own text, so Run just stops. m_answer and
 * m_formFields carry the service's state between the steps and are cleared before each attempt and
 * in Close. After a failed attempt the panel stays up with the reason; once the service has given
 * a usable answer, Close hides it.
 */
#include "shell/searchcommand.h"

#include "common/apppaths.h"
#include "common/error.h"
#include "common/trim.h"
#include "common/uppercase.h"
#include "shell/dialogs.h"
#include "shell/searchreport.h"
#include "shell/servicepassword.h"
#include "shell/tform1.h"
#include "tracking/settings.h"
#include "tracking/trackingservice.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace SearchTexts {

// Each text is built on its first call and then lives until the program ends, so the returned
// reference stays valid.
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

// Ends in a line break, so the message put after it starts on its own line.
const QString& ErrorPrefix() {
    static const QString text = QStringLiteral("Не известная ощибка \n");
    return text;
}

// Differs from SearchFailureSuffix only in the side of the line break the space is on; the two are
// not the same string.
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

} // namespace SearchTexts

// Each click gets its own command, so a search started inside another has its own answer and form
// fields.
void TForm1::Button1Click() {
    SearchCommand(*this).Run();
}

void SearchCommand::Run() {
    QString number;
    if (!TakeValidNumber(number))
        return;
    m_form.SpeedButton1->setEnabled(true);
    // Happens before the account and the service are tried, so a number whose search then fails is
    // passed on too, in the letter case typed.
    m_form.AddToHistory(number);

    ServiceAccount account;
    if (!TakeServiceAccount(account))
        return;
    if (!RunAttempts(account))
        return;

    // The report steps have no error handling of their own; their failure
    // still reaches the error box, but not with the busy state left standing.
    try {
        // Reads the box again instead of using number: RunAttempts has put the upper-case form
        // there.
        m_form.ShowReport(SearchReport(m_form.Edit1->currentText(), m_answer));
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

// Writes the trimmed text back to the box. After false, number may still hold the rejected text.
bool SearchCommand::TakeValidNumber(QString& number) {
    QComboBox& edit = *m_form.Edit1;
    edit.setEditText(Trim(edit.currentText()));
    number = edit.currentText();
    // Stays disabled for a rejected number; Run enables it again once the number is accepted.
    m_form.SpeedButton1->setEnabled(false);
    if (number.isEmpty()) {
        m_form.dialogs().message(&m_form, ApplicationTitle(), SearchTexts::EmptyNumber());
        return false;
    }
    // Only the length counts here: 13 and 14 pass, 12 and 15 do not.
    if (number.size() < 13 || number.size() > 14) {
        m_form.dialogs().message(&m_form, ApplicationTitle(), SearchTexts::WrongNumber());
        return false;
    }
    return true;
}

// Settings are checked before the password, so nobody is asked for one when the search could not
// run anyway.
bool SearchCommand::TakeServiceAccount(ServiceAccount& account) {
    const ServiceSettings& service = m_form.services().settings.service;
    if (const QString problem = ServiceApiProblem(service); !problem.isEmpty()) {
        ShowInPanel(problem);
        return false;
    }
    if (service.api == ServiceApi::Site && service.host.isEmpty()) {
        ShowInPanel(SearchTexts::MissingHost());
        return false;
    }
    account.login = service.login;
    // Asked here, before the busy state: the prompt must not sit under the panel.
    account.password = m_form.m_password->obtain(m_form.dialogs(), &m_form);
    if (account.password.isEmpty()) {
        ShowInPanel(SearchTexts::MissingPassword());
        return false;
    }
    return true;
}

// True means m_answer holds something to report, neither NotFound nor SignInPage. A sign-in page
// is retried once: the first makes attempts 1 and loops, the second makes it 2 and ends the
// search.
bool SearchCommand::RunAttempts(const ServiceAccount& account) {
    TrackingService& service = *m_form.m_trackingService;
    int attempts = 0;
    for (;;) {
        m_answer = NotFound{};
        m_formFields.clear();
        // Written back to the box because Search and the report take the number from there.
        m_form.Edit1->setEditText(
            QString::fromStdU16String(ToUpperCase(m_form.Edit1->currentText().toStdU16String())));
        EnterBusyState();
        // Paints the busy state; input waiting now may run a whole search inside this one.
        QCoreApplication::processEvents();

        try {
            service.SignIn(account, m_formFields);
        } catch (const Error& error) {
            m_form.Label2->setText(SearchTexts::ErrorPrefix() + error.message() +
                                   SearchTexts::SignInFailureSuffix());
            // This path does not reset the report view, so its cursor is restored here as well.
            RestoreCursors(true);
            return false;
        }

        try {
            m_answer = service.Search(m_form.Edit1->currentText(), account, m_formFields);
        } catch (const AccountRefused&) {
            // A refusal thrown by the service is final at once, unlike a returned sign-in page.
            RefuseAccount();
            return false;
        } catch (const Error& error) {
            ShowSearchFailure(error.message());
            return false;
        }

        if (std::holds_alternative<NotFound>(m_answer)) {
            // An ordinary answer, so it is shown without the error prefix and suffix.
            ShowFailedSearch(SearchTexts::NotFound());
            return false;
        }
        if (!std::holds_alternative<SignInPage>(m_answer))
            return true;
        // Refused twice: the report steps would only make an empty page of
        // the sign-in form.
        if (++attempts >= 2) {
            RefuseAccount();
            return false;
        }
    }
}

void SearchCommand::RefuseAccount() {
    // A remembered password is wrong, so ask again next time.
    m_form.m_password->forget();
    ShowSearchFailure(SearchTexts::PasswordRefused());
}

void SearchCommand::EnterBusyState() {
    ShowInPanel(SearchTexts::Busy());
    m_form.SetSearchCursor(Qt::WaitCursor);
}

// Also used for problems found before the busy state. The position is worked out on each call,
// from the window's current outer size.
void SearchCommand::ShowInPanel(const QString& text) {
    QFrame& panel = *m_form.Panel1;
    m_form.Label2->setText(text);
    panel.move(TForm1::CentredPosition(m_form.services().outerSize(), panel.size(), false));
    panel.raise();
    panel.setVisible(true);
}

void SearchCommand::ShowSearchFailure(const QString& message) {
    ShowFailedSearch(SearchTexts::ErrorPrefix() + message + SearchTexts::SearchFailureSuffix());
}

// Changes only the text: the panel is already placed and visible from EnterBusyState.
void SearchCommand::ShowFailedSearch(const QString& text) {
    m_form.Label2->setText(text);
    RestoreCursors(false);
    m_form.ResetReportView();
}

void SearchCommand::RestoreCursors(bool includeBrowser) {
    m_form.SetSearchCursor(Qt::ArrowCursor, includeBrowser);
    // A text field's normal cursor is its I-beam.
    m_form.Edit1->lineEdit()->unsetCursor();
}

// Must come after the report is made, since it drops the answer the report is built from.
void SearchCommand::Close() {
    m_answer = NotFound{};
    m_formFields.clear();
    m_form.IdHTTP1->Disconnect();
    m_form.Panel1->setVisible(false);
    RestoreCursors(true);
    // Run enabled it earlier, but a search with a bad number run during processEvents would have
    // disabled it again.
    m_form.SpeedButton1->setEnabled(true);
}
