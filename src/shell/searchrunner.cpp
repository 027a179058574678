#include "shell/searchrunner.h"

#include "common/error.h"
#include "report/reporttexts.h"

#include <exception>

SearchRunner::SearchRunner(const ServiceSettings& settings, HttpLimits limits)
    : m_http(limits), m_service(MakeTrackingService(settings, m_http)) {}

SearchRunner::~SearchRunner() = default;

void SearchRunner::Cancel() {
    m_http.Cancel();
}

SearchOutcome SearchRunner::Run(const SearchJob& job, const std::function<void()>& nextAttempt) {
    using Kind = SearchOutcome::Kind;
    QStringList responseLines;
    QStringList reportLines;
    QStringList formFields;
    for (int attempts = 0;;) {
        responseLines.clear();
        reportLines.clear();
        formFields.clear();
        try {
            m_service->SignIn(job.account, formFields);
        } catch (const Error& error) {
            return {Kind::SignInFailed, error.message(), {}};
        }

        reportLines = QStringList{ReportHeader()};
        TrackingService::Answer answer = TrackingService::Answer::Found;
        try {
            answer = m_service->Search(job.number, job.account, formFields, responseLines);
        } catch (const AccountRefused&) {
            return {Kind::AccountRefused, {}, {}};
        } catch (const Error& error) {
            return {Kind::SearchFailed, error.message(), {}};
        }

        if (answer == TrackingService::Answer::NotFound)
            return {Kind::NotFound, {}, {}};
        if (answer == TrackingService::Answer::Found)
            break;
        // Refused twice: the report steps would only make an empty page of
        // the sign-in form.
        if (++attempts >= 2)
            return {Kind::AccountRefused, {}, {}};
        nextAttempt();
    }

    SearchOutcome outcome;
    try {
        m_service->BuildReport(reportLines, responseLines, job.number);
        outcome.reportLines = std::move(reportLines);
    } catch (const Error& error) {
        outcome = {Kind::ReportFailed, error.message(), {}};
    } catch (const std::exception& error) {
        outcome = {Kind::ReportFailed, QString::fromLocal8Bit(error.what()), {}};
    }
    m_http.Disconnect();
    return outcome;
}
