/*
 * Shows the program's modal boxes with Qt widgets and returns the user's answer as a plain value.
 * The three notice boxes share one helper and differ only in their icon, while the password
 * prompt, the question and the file choice each run a dialog of their own. Each call blocks in a
 * nested event loop until the user answers, and nothing is kept from one call to the next.
 */
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A box's text may come from outside: a service's status line in an error, an
// alert of the report page's script. Shown as markup it could carry a link
// that opens in the desktop's browser, past the report view's lockdown, so
// every box shows its text as the characters it is and opens no link. Every
// box of WidgetDialogs is made here.
void ShowPlainBox(QMessageBox::Icon icon, QWidget* parent, const QString& title,
                  const QString& text) {
    // The text stays empty here and is set only after the format: passed to the constructor, it
    // would be read under Qt's automatic detection, which shows anything that looks like HTML as
    // rich text.
    QMessageBox box(icon, title, QString(), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setText(text);
    box.exec();
}

// The same for a label of a dialog of our own.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
    // The parent owns the label and deletes it.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setOpenExternalLinks(false);
    label->setText(text);
    return label;
}

} // namespace

void WidgetDialogs::message(QWidget* parent, const QString& title, const QString& text) {
    ShowPlainBox(QMessageBox::NoIcon, parent, title, text);
}

void WidgetDialogs::error(QWidget* parent, const QString& title, const QString& text) {
    ShowPlainBox(QMessageBox::Critical, parent, title, text);
}

std::optional<Dialogs::PasswordAnswer> WidgetDialogs::askPassword(QWidget* parent,
                                                                  const QString& title,
                                                                  const QString& prompt,
                                                                  const QString& cannotRemember) {
    QDialog dialog(parent);
    dialog.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&dialog);
    QLabel* label = PlainLabel(prompt, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    edit->setEchoMode(QLineEdit::Password);
    auto* remember = new QCheckBox(QStringLiteral("Запомнить"), &dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(remember);
    // An empty reason leaves the check box usable; otherwise it is greyed out and the reason
    // stands right below it.
    if (!cannotRemember.isEmpty()) {
        remember->setEnabled(false);
        QLabel* why = PlainLabel(cannotRemember, &dialog);
        why->setObjectName(QStringLiteral("cannotRemember"));
        why->setWordWrap(true);
        layout->addWidget(why);
    }
    layout->addWidget(buttons);
    // The button box only emits signals: without these two connections neither button would end
    // exec().
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // An empty password counts as a cancel, so a returned answer never holds one. Nothing is
    // trimmed: a single blank is a password.
    if (dialog.exec() != QDialog::Accepted || edit->text().isEmpty())
        return std::nullopt;
    return PasswordAnswer{edit->text(), remember->isEnabled() && remember->isChecked()};
}

void WidgetDialogs::alert(QWidget* parent, const QString& title, const QString& text) {
    ShowPlainBox(QMessageBox::Warning, parent, title, text);
}

bool WidgetDialogs::confirm(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, QString(), QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    box.setText(text);
    // Only the captions change; the buttons keep their standard identity, which the comparison
    // with Yes below relies on.
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    // Enter pressed without looking answers No.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

QString WidgetDialogs::chooseFile(QWidget* parent, FileChoice choice, const QString& title,
                                  const QString& filter) {
    // The save dialog itself asks before an existing file is taken; the open dialog accepts only a
    // file that exists.
    return choice == FileChoice::Open ? QFileDialog::getOpenFileName(parent, title, {}, filter)
                                      : QFileDialog::getSaveFileName(parent, title, {}, filter);
}
