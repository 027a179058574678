#pragma once

#include "tracking/trackingservice.h"

#include <QString>
#include <QStringList>

class TForm1;

// Texts the search command shows.
namespace SearchTexts {
const QString& EmptyNumber();
const QString& WrongNumber();
const QString& Busy();
const QString& ErrorPrefix();
const QString& SignInFailureSuffix();
const QString& SearchFailureSuffix();
const QString& PasswordRefused();
const QString& NotFound();
const QString& MissingHost();
const QString& MissingPassword();
} // namespace SearchTexts

// One run of the search command (Button1Click) on the main window: validate
// the number, record it in the history, sign in and search through the
// service the settings chose (a second time when the site answers with its
// sign-in page), then hand the answer to the report steps. Failed requests,
// a refused account and an unknown item are reported in Panel1.
class SearchCommand {
public:
    explicit SearchCommand(TForm1& form) : m_form(form) {}
    void Run();

private:
    // Trims Edit1's text, writes it back and checks it; false ends the command.
    bool TakeValidNumber(QString& number);
    // The login and the password, or a panel text saying what is missing.
    bool TakeServiceAccount(ServiceAccount& account);
    // Runs the attempts; false when a request failed, the service refused the
    // account or knows nothing of the item (the panel already says so).
    bool RunAttempts(const ServiceAccount& account);
    // Forgets a remembered password and shows the refusal as a failed search.
    void RefuseAccount();
    void EnterBusyState();
    void ShowInPanel(const QString& text);
    // The error state after the search step: the panel shows the text and the view is emptied.
    void ShowSearchFailure(const QString& message);
    // The same state with the panel showing text as it stands.
    void ShowFailedSearch(const QString& text);
    void RestoreCursors(bool includeBrowser);
    void Close();

    TForm1& m_form;
    // The last search's answer; the report is made from it.
    SearchAnswer m_answer;
    QStringList m_formFields;
};
