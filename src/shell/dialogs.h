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

    virtual ~Dialogs() = default;

    // Message box of the search command: no icon, one OK button.
    virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
    // The top-level error box.
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // Masked password prompt with a choice to remember; nullopt when cancelled.
    virtual std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                                      const QString& prompt) = 0;
    // An alert raised by the report page's own script.
    virtual void alert(QWidget* parent, const QString& title, const QString& text) = 0;
};

// The real boxes.
class WidgetDialogs final : public Dialogs {
public:
    void message(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    std::optional<PasswordAnswer> askPassword(QWidget* parent, const QString& title,
                                              const QString& prompt) override;
    void alert(QWidget* parent, const QString& title, const QString& text) override;
};
