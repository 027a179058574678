#pragma once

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
const QString& MissingHost();
const QString& MissingPassword();
} // namespace SearchTexts

// One run of the search command (Button1Click) on the main window: validate
// the number, record it in the history, sign in and search (a second time
// when the service answers with its sign-in page), then hand the page to the
// report steps. Failed posts are reported in Panel1.
class SearchCommand {
public:
    explicit SearchCommand(TForm1& form) : m_form(form) {}
    void Run();

private:
    // Trims Edit1's text, writes it back and checks it; false ends the command.
    bool TakeValidNumber(QString& number);
    // The host and the password, or a panel text saying which one is missing.
    bool TakeServiceAccount(QString& password);
    // Runs the attempts; false when a post failed or the service refused the
    // account (the panel already says so).
    bool RunAttempts(const QString& password);
    void EnterBusyState();
    void ShowInPanel(const QString& text);
    // The error state after the search step: the panel shows the text and the view is emptied.
    void ShowSearchFailure(const QString& message);
    void RestoreCursors(bool includeBrowser);
    void Close();

    TForm1& m_form;
    QStringList m_responseLines;
    QStringList m_reportLines;
    QStringList m_formFields;
};
