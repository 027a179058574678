#include "shell/searchrunner.h"

#include "common/error.h"

SearchRunner::SearchRunner(const ServiceSettings& settings, HttpLimits limits,
                           const TrackingServiceMaker& makeService)
    : m_http(limits), m_service(makeService ? makeService(settings, m_http)
                                            : MakeTrackingService(settings, m_http)) {}

SearchRunner::~SearchRunner() = default;

void SearchRunner::Cancel() {
    m_http.Cancel();
}

SearchOutcome SearchRunner::Run(const SearchJob& job, const std::function<void()>& nextAttempt) {
    using Kind = SearchOutcome::Kind;
    // Nothing may leave the search thread's event loop: an exception there
    // ends the program, and the window would wait for an end never posted.
    try {
        return RunAttempts(job, nextAttempt);
    } catch (const Error& error) {
        return {Kind::Unexpected, error.message(), NotFound{}};
    } catch (const std::exception& error) {
        return {Kind::Unexpected, QString::fromLocal8Bit(error.what()), NotFound{}};
    } catch (...) {
        return {Kind::Unexpected, {}, NotFound{}};
    }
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
