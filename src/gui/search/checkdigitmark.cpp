/*
 * Lays a warning icon over the number box's line edit and shows or hides it on every text change.
 * The mark is a child of the line edit and filters its events, since a child is not told when its
 * parent is resized.
 */
#include "gui/search/checkdigitmark.h"

#include "common/trim.h"
#include "tracking/checkdigit.h"

#include <QComboBox>
#include <QEvent>
#include <QIcon>
#include <QLineEdit>

namespace {

constexpr int kMarkSize = 12;
constexpr int kGap = 2;

} // namespace

const QString& CheckDigitMark::Hint() {
    static const QString text = QStringLiteral("Контрольная цифра не сходится: проверьте номер.");
    return text;
}

CheckDigitMark::CheckDigitMark(QComboBox* edit)
    : QLabel(edit->lineEdit()), m_line(edit->lineEdit()) {
    setObjectName(QStringLiteral("CheckDigitMark"));
    setPixmap(QIcon(QStringLiteral(":/icons/warning.svg")).pixmap(kMarkSize, kMarkSize));
    setFixedSize(kMarkSize, kMarkSize);
    setToolTip(Hint());
    setFocusPolicy(Qt::NoFocus);
    hide();
    m_line->installEventFilter(this);
    connect(edit, &QComboBox::editTextChanged, this, &CheckDigitMark::check);
    check(edit->currentText());
}

bool CheckDigitMark::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_line && event->type() == QEvent::Resize)
        place();
    return QLabel::eventFilter(watched, event);
}

void CheckDigitMark::check(const QString& text) {
    const std::optional<bool> holds = CheckDigitHolds(Trim(text).toUpper());
    const bool wrong = holds && !*holds;
    // isVisibleTo() gives the mark's own state even before the window is shown, when isVisible()
    // would still be false.
    if (wrong == isVisibleTo(m_line))
        return;
    // Room at the end of the text, so the mark never covers a digit.
    m_line->setTextMargins(0, 0, wrong ? kMarkSize + kGap : 0, 0);
    setVisible(wrong);
    place();
}

void CheckDigitMark::place() {
    const QRect area = m_line->rect();
    // In a line edit 100 wide and 21 high the mark goes to x = 99 + 1 - 2 - 12 = 86, y = 4.
    move(area.right() + 1 - kGap - kMarkSize, area.top() + (area.height() - kMarkSize) / 2);
}
