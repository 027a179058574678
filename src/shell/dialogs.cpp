/*
 * Shows modal boxes and a password prompt, each built on the stack and run by exec(), which
 * returns once the user closes it. Events are still handled meanwhile, so other code of the window
 * can run before a call returns.
 */
#include "shell/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

void WidgetDialogs::message(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void WidgetDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.exec();
}

std::optional<Dialogs::PasswordAnswer>
WidgetDialogs::askPassword(QWidget* parent, const QString& title, const QString& prompt) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    // The layout and widgets made with new belong to the dialog, which deletes them when it leaves
    // scope.
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    auto* remember = new QCheckBox(QStringLiteral("Запомнить пароль"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(remember);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // OK with an empty field counts as Cancel, and the tick is dropped with it. The text isn't
    // trimmed: a single blank is returned as a password.
    if (dialog.exec() != QDialog::Accepted || edit->text().isEmpty())
        return std::nullopt;
    return PasswordAnswer{edit->text(), remember->isChecked()};
}

void WidgetDialogs::alert(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.exec();
}
