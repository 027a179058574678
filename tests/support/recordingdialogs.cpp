/*
 * Replaces modal boxes with calls that append to shown and return at once. Those that need an
 * answer take it from the front of their own queue, so a test queues answers in the order the
 * prompts will come. Afterwards it reads shown, directly or through the lists filtered by
 * ofKind().
 */
#include "recordingdialogs.h"

void RecordingDialogs::message(QWidget*, const QString& title, const QString& text) {
    shown.append({Shown::Kind::Message, title, text});
}

void RecordingDialogs::error(QWidget*, const QString& title, const QString& text) {
    shown.append({Shown::Kind::Error, title, text});
}

// Recorded before the queue is looked at, so an unanswered prompt still counts in
// passwordPrompts(). A queued cancellation uses up its entry; an empty queue cancels too.
std::optional<Dialogs::PasswordAnswer>
RecordingDialogs::askPassword(QWidget*, const QString& title, const QString& prompt,
                              const QString& cannotRemember) {
    shown.append({Shown::Kind::Password, title, prompt, cannotRemember});
    if (m_passwordAnswers.empty())
        return std::nullopt;
    const QueuedAnswer queued = m_passwordAnswers.front();
    m_passwordAnswers.pop_front();
    if (queued.cancelled)
        return std::nullopt;
    return queued.answer;
}

void RecordingDialogs::alert(QWidget*, const QString& title, const QString& text) {
    shown.append({Shown::Kind::Alert, title, text});
}

bool RecordingDialogs::confirm(QWidget*, const QString& title, const QString& text) {
    shown.append({Shown::Kind::Question, title, text});
    if (m_confirmAnswers.empty())
        return false;
    const bool yes = m_confirmAnswers.front();
    m_confirmAnswers.pop_front();
    return yes;
}

// The entry's text holds the file filter here.
QString RecordingDialogs::chooseFile(QWidget*, FileChoice, const QString& title,
                                     const QString& filter) {
    shown.append({Shown::Kind::File, title, filter});
    if (m_fileAnswers.empty())
        return {};
    const QString path = m_fileAnswers.front();
    m_fileAnswers.pop_front();
    return path;
}

// A cancellation takes its own place in the queue: after nullopt and then a password, the first
// prompt is cancelled and the second gets the password.
void RecordingDialogs::queuePasswordAnswer(std::optional<PasswordAnswer> answer) {
    m_passwordAnswers.push_back(answer ? QueuedAnswer{false, *answer} : QueuedAnswer{true, {}});
}

// Returns copies in the order shown, so a later clear() does not affect them.
QList<RecordingDialogs::Shown> RecordingDialogs::ofKind(Shown::Kind kind) const {
    QList<Shown> result;
    for (const Shown& entry : shown)
        if (entry.kind == kind)
            result.append(entry);
    return result;
}

namespace {
QStringList textsOf(const QList<RecordingDialogs::Shown>& entries) {
    QStringList texts;
    for (const auto& entry : entries)
        texts.append(entry.text);
    return texts;
}
} // namespace

QStringList RecordingDialogs::errors() const {
    return textsOf(ofKind(Shown::Kind::Error));
}

QStringList RecordingDialogs::messages() const {
    return textsOf(ofKind(Shown::Kind::Message));
}

QStringList RecordingDialogs::alerts() const {
    return textsOf(ofKind(Shown::Kind::Alert));
}

int RecordingDialogs::passwordPrompts() const {
    return int(ofKind(Shown::Kind::Password).size());
}

QStringList RecordingDialogs::questions() const {
    return textsOf(ofKind(Shown::Kind::Question));
}
