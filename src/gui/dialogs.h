#pragma once

#include <QString>

#include <optional>

class QWidget;

// The one seam every modal box of the program goes through, so tests answer
// the boxes and read their texts instead of blocking on them.
class Dialogs {
public:
    struct PasswordAnswer {
        QString password;
        bool remember = false;
    };

    enum class FileChoice { Open, Save };

    virtual ~Dialogs() = default;

    // Message box of the search command: no icon, one OK button.
    virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
    // The top-level error box.
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // Masked password prompt with a choice to remember; nullopt when cancelled.
    // A non-empty cannotRemember says in the box why the choice is not
    // offered; the answer then never asks to remember.
    virtual std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                                      const QString& prompt,
                                                      const QString& cannotRemember) = 0;
    // An alert raised by the report page's own script.
    virtual void alert(QWidget* parent, const QString& title, const QString& text) = 0;
    // A question with Yes and No; true for Yes. No is the default answer.
    virtual bool confirm(QWidget* parent, const QString& title, const QString& text) = 0;
    // A file to read, or to write (an existing one only once the user agreed);
    // empty when cancelled. filter as QFileDialog takes it.
    virtual QString chooseFile(QWidget* parent, FileChoice choice, const QString& title,
                               const QString& filter) = 0;
};

// The real boxes. Each shows its texts as plain characters, never as markup,
// and opens no link: the texts may come from a service or the report page.
class WidgetDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                              const QString& prompt,
                                              const QString& cannotRemember) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;
    bool confirm(QWidget* parent, const QString& title, const QString& text) override;
    QString chooseFile(QWidget* parent, FileChoice choice, const QString& title,
                       const QString& filter) override;
};
