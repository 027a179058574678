#pragma once

#include "gui/dialogs.h"

#include <QList>
#include <QString>

#include <deque>

// Answers every modal box at once and records what was shown.
class RecordingDialogs final : public Dialogs {
public:
    struct Shown {
        enum class Kind { Message, Error, Password, Alert, Question, File } kind;
        QString title;
        QString text;
        QString note = {}; // a password prompt: why remembering is not offered
    };

    void message(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                              const QString& prompt,
                                              const QString& cannotRemember) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;
    // Answers from queueConfirmAnswer; with none queued the answer is No.
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    // Answers from queueFileAnswer; with none queued the choice is cancelled.
    QString chooseFile(QWidget* parent, FileChoice choice, const QString& title,
                       const QString& filter) override;

    // The next password prompt gets this answer (nullopt: cancelled). With no
    // answer queued the prompt counts as cancelled.
    void queuePasswordAnswer(std::optional<PasswordAnswer> answer);

    void queueConfirmAnswer(bool yes) { m_confirmAnswers.push_back(yes); }
    QStringList questions() const;
    void queueFileAnswer(const QString& path) { m_fileAnswers.push_back(path); }

    QList<Shown> shown;
    QList<Shown> ofKind(Shown::Kind kind) const;
    QStringList errors() const;
    QStringList messages() const;
    QStringList alerts() const;
    int passwordPrompts() const;
    void clear() { shown.clear(); }

private:
    struct QueuedAnswer {
        bool cancelled = true;
        PasswordAnswer answer;
    };
    std::deque<QueuedAnswer> m_passwordAnswers;
    std::deque<bool> m_confirmAnswers;
    std::deque<QString> m_fileAnswers;
};
