#pragma once

#include "gui/search/mainwindow.h"
#include "reportview/reportbrowser.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// The main window's controls as the user meets them, found by their object
// names: tests drive and read the widgets the way a user would.
template <typename Widget> Widget* WindowPart(const QWidget& window, const char* name) {
    auto* widget = window.findChild<Widget*>(QLatin1String(name));
    if (!widget)
        qFatal("the main window has no %s", name);
    return widget;
}

inline QComboBox* numberBox(const QWidget& w) {
    return WindowPart<QComboBox>(w, "numberBox");
}
inline QPushButton* searchButton(const QWidget& w) {
    return WindowPart<QPushButton>(w, "searchButton");
}
inline QToolButton* printButton(const QWidget& w) {
    return WindowPart<QToolButton>(w, "printButton");
}
inline QToolButton* clearHistoryButton(const QWidget& w) {
    return WindowPart<QToolButton>(w, "clearHistoryButton");
}
inline ReportBrowser* reportView(const QWidget& w) {
    return WindowPart<ReportBrowser>(w, "reportView");
}
inline QFrame* busyPanel(const QWidget& w) {
    return WindowPart<QFrame>(w, "busyPanel");
}
inline QLabel* busyText(const QWidget& w) {
    return WindowPart<QLabel>(w, "busyText");
}
inline QLabel* hintLabel(const QWidget& w) {
    return WindowPart<QLabel>(w, "hintLabel");
}
inline QLabel* titleText(const QWidget& w) {
    return WindowPart<QLabel>(w, "titleText");
}
inline QFrame* topBand(const QWidget& w) {
    return WindowPart<QFrame>(w, "topBand");
}

// Enter in the number box, as the user presses it.
inline void PressEnter(QWidget& window) {
    QTest::keyClick(numberBox(window), Qt::Key_Return);
}
