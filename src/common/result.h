#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

// What went wrong, for callers that act differently on it (ask for a
// password, try again later, say the file is damaged). Set where the cause is
// still known (a database's error code, the errno), never read back from the
// message, whose words may change with a server or a locale.
enum class FailureKind {
    Other,
    NoPassword,      // the server wants a password and none was given
    RefusedPassword, // the password (or token) given was refused
    Unreachable,     // the server could not be reached: trying later may do
    DatabaseGone,    // the server has no such database (any more)
    DiskFull,
    ReadOnly,
    Damaged,    // the file is no database, or a damaged one
    NewerSchema // written by a newer version of the program
};

// The failure a caller acts on: a message a person can read, and its kind.
struct Failure {
    QString message;
    FailureKind kind = FailureKind::Other;
};

// A value or the reason there is none. For failures a caller expects and
// handles (a refused update, a module that cannot be loaded); the unexpected
// still throws Error and is caught at the event edges.
template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : m_state(std::in_place_index<1>, std::move(failure)) {}

    bool ok() const { return m_state.index() == 0; }
    explicit operator bool() const { return ok(); }

    const T& value() const& { return std::get<0>(m_state); }
    T& value() & { return std::get<0>(m_state); }
    T&& value() && { return std::get<0>(std::move(m_state)); }
    const T& operator*() const& { return value(); }
    const T* operator->() const { return &value(); }

    // The failure's message; empty for a value.
    QString error() const { return ok() ? QString() : std::get<1>(m_state).message; }
    // The failure; only for a result that holds none.
    const Failure& failure() const { return std::get<1>(m_state); }
    FailureKind failureKind() const { return ok() ? FailureKind::Other : failure().kind; }

private:
    std::variant<T, Failure> m_state;
};

// Success without a value.
template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {}

    bool ok() const { return !m_failure; }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_failure ? m_failure->message : QString(); }
    const Failure& failure() const { return *m_failure; }
    FailureKind failureKind() const { return m_failure ? m_failure->kind : FailureKind::Other; }

private:
    std::optional<Failure> m_failure;
};
