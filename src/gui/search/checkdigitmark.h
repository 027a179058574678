#pragma once

#include <QLabel>

class QComboBox;
class QLineEdit;

// A small warning mark at the trailing end of the number box. It shows while
// the box holds a number of one of the two shapes with a check digit
// (trimmed and upper-cased, as the search would send it) whose check digit
// does not hold, so a mistyped number is noticed before a request is spent.
// It only informs: Enter and Search run as always.
class CheckDigitMark final : public QLabel {
    Q_OBJECT

public:
    explicit CheckDigitMark(QComboBox* edit);

    static const QString& Hint();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check(const QString& text);
    void place();

    QLineEdit* m_line;
};
