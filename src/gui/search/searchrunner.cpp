#include "gui/search/searchrunner.h"

#include "common/error.h"

#include <algorithm>

SearchRunner::SearchRunner(const ServiceSettings& settings, HttpLimits limits,
                           const TrackingServiceMaker& makeService)
    : m_http(limits), m_service(makeService ? makeService(settings, m_http)
                                            : MakeTrackingService(settings, m_http)) {}

SearchRunner::~SearchRunner() = default;

void SearchRunner::Cancel(quint64 jobId) {
    const std::lock_guard lock(m_cancelMutex);
    m_cancelledUpTo = std::max(m_cancelledUpTo, jobId);
    if (m_runningJob == jobId)
        m_http.Cancel();
}

void SearchRunner::Shutdown() {
    const std::lock_guard lock(m_cancelMutex);
    m_shutDown = true;
    m_http.Cancel();
}

SearchOutcome SearchRunner::Run(const SearchJob& job, const std::function<void()>& nextAttempt) {
    using Kind = SearchOutcome::Kind;
    {
        const std::lock_guard lock(m_cancelMutex);
        if (isCancelled(job.id))
            return {Kind::Cancelled, {}, NotFound{}};
        m_runningJob = job.id;
        m_http.Resume();
    }
    SearchOutcome outcome;
    // Nothing may leave the search thread's event loop: an exception there
    // ends the program, and the window would wait for an end never posted.
    try {
        outcome = RunAttempts(job, nextAttempt);
    } catch (const Error& error) {
        outcome = {Kind::Unexpected, error.message(), NotFound{}};
    } catch (const std::exception& error) {
        outcome = {Kind::Unexpected, QString::fromLocal8Bit(error.what()), NotFound{}};
    } catch (...) {
        outcome = {Kind::Unexpected, {}, NotFound{}};
    }
    const std::lock_guard lock(m_cancelMutex);
    m_runningJob = 0;
    // A cancelled request fails like any other; the search ends as cancelled.
    if (isCancelled(job.id))
        return {Kind::Cancelled, {}, NotFound{}};
    return outcome;
}

SearchOutcome SearchRunner::RunAttempts(const SearchJob& job,
                                        const std::function<void()>& nextAttempt) {
    using Kind = SearchOutcome::Kind;
    QStringList formFields;
    for (int attempts = 0;;) {
        formFields.clear();
        try {
            m_service->SignIn(job.account, formFields);
        } catch (const Error& error) {
            return {Kind::SignInFailed, error.message(), NotFound{}};
        }

        SearchAnswer answer;
        try {
            answer = m_service->Search(job.number, job.account, formFields);
        } catch (const AccountRefused&) {
            return {Kind::AccountRefused, {}, NotFound{}};
        } catch (const ServiceLimitReached& limit) {
            return {Kind::LimitReached, limit.message(), NotFound{}};
        } catch (const Error& error) {
            return {Kind::SearchFailed, error.message(), NotFound{}};
        }

        if (std::holds_alternative<NotFound>(answer))
            return {Kind::NotFound, {}, NotFound{}};
        if (!std::holds_alternative<SignInPage>(answer)) {
            // The search's connection closes once its answer is in.
            m_http.Disconnect();
            return {Kind::Found, {}, std::move(answer)};
        }
        // Refused twice: the report steps would only make an empty page of
        // the sign-in form.
        if (++attempts >= 2)
            return {Kind::AccountRefused, {}, NotFound{}};
        nextAttempt();
    }
}
