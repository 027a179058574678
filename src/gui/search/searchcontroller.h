#pragma once

#include "gui/search/historyfile.h"
#include "gui/shellservices.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class SearchRunner;
class SearchView;
class ServicePassword;
struct SearchOutcome;
struct ServiceAccount;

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
const QString& MissingToken();
const QString& Unexpected();
} // namespace SearchTexts

// The search of the main window, and the history and report steps around
// it: validates the number, records it in the history, signs in and searches
// through the service the settings chose (a second time when the site
// answers with its sign-in page), then writes and shows the report. Failed
// requests, a refused account and an unknown item are reported in the busy
// panel. The requests run on a thread of their own, so the window keeps
// painting and answering; while one search runs no second one starts.
class SearchController final : public QObject {
    Q_OBJECT

public:
    // view and the dialogs of services outlive the controller.
    SearchController(SearchView& view, const ShellServices& services);
    // Ends a search still under way as Shutdown does, waits for its thread
    // and then reports its end.
    ~SearchController() override;

    bool isSearching() const { return m_searching; }
    // The service's secret of this run (the password, or the token of the
    // token service), shared with the watch list's refresh.
    ServicePassword& password() const { return *m_password; }

    // Where the history is kept; start-up sets it.
    void setHistoryFilePath(const QString& path) { m_historyPath = path; }
    const QString& historyFilePath() const { return m_historyPath; }
    // Replaces the history list by the file's lines, when the file exists.
    void LoadHistory();
    // Puts number at the top of the history and saves the file when the list changed.
    void AddToHistory(const QString& number);

    // The service settings from now on, without a restart: the next search
    // asks with them (a search under way ends with the old ones). When the
    // account (service, login, host) changed, the password of the old one is
    // dropped. A typed password is used from now on, and with remember kept
    // in the keyring; returns why it could not be kept there, else empty.
    QString UseServiceSettings(const ServiceSettings& settings, const QString& typedPassword = {},
                               bool remember = false);

    // Writes the report page and points the report view at it.
    void ShowReport(const QStringList& reportLines);
    void ResetReportView();

public slots:
    // Search clicked or Enter in the number box. Throws what the history and
    // report steps throw; the caller shows it in the error box. Does nothing
    // while a search runs or after Shutdown; every other call ends with one
    // searchFinished, whether the number was refused, the search failed, was
    // cancelled or showed its report.
    void Search();
    // Removes the number box's text from the history.
    void RemoveFromHistory();
    void PrintReport();
    // Ends the search under way at once; the window leaves its busy state and
    // shows nothing else. The next search runs as usual.
    void Cancel();
    // The window closes: a search under way ends at once and shows nothing,
    // and no later one starts.
    void Shutdown();

signals:
    // A search has ended, whatever its outcome (see Search).
    void searchFinished();

private:
    // Trims the box text, writes it back and checks it; false ends the command.
    bool TakeValidNumber(QString& number);
    // The login and the password, or a panel text saying what is missing.
    bool TakeServiceAccount(ServiceAccount& account);
    // The box shows the posted number; the busy panel and the wait cursors.
    void EnterBusyState(const QString& number);
    // The steps of Search up to the requests; false when the search ended
    // before them.
    bool StartSearch();
    void Finish(const SearchOutcome& outcome);
    void ShowOutcome(const SearchOutcome& outcome);
    // Forgets a remembered password or token and shows the refusal as a failed search.
    void RefuseAccount();
    // The error state after the search step: the panel shows the text and the view is emptied.
    void ShowSearchFailure(const QString& message);
    // The same state with the panel showing text as it stands.
    void ShowFailedSearch(const QString& text);
    void Close();
    QString ReportFilePath() const;

    SearchView& m_view;
    Dialogs& m_dialogs;
    ServiceSettings m_settings;
    HttpLimits m_httpLimits;
    TrackingServiceMaker m_trackingService;
    std::shared_ptr<PasswordStore> m_passwordStore;
    // The settings changed since the runner was made; it is made anew before
    // the next search, never while one runs on it.
    bool m_runnerStale = false;
    std::function<QString()> m_applicationDirectory;
    std::unique_ptr<ServicePassword> m_password;
    HistoryFile m_history;
    QString m_historyPath;

    bool m_searching = false;
    bool m_shutDown = false;
    // The user cancelled the search under way: whatever its thread answered
    // since, nothing of it is shown.
    bool m_cancelled = false;
    quint64 m_jobId = 0;    // of the search under way, or of the last one
    QString m_postedNumber; // of the search under way
    // Used only on m_thread, through m_threadContext, while a search runs.
    std::unique_ptr<SearchRunner> m_runner;
    QThread m_thread;
    std::unique_ptr<QObject> m_threadContext;
};
