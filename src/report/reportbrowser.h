#pragma once

#include <QWidget>

// The report view (CppWebBrowser1). A light widget that paints a blank page;
// the browser engine behind it is created the first time it is navigated or
// printed, so the window does not wait for it at start.
class ReportBrowser final : public QWidget {
    Q_OBJECT

public:
    explicit ReportBrowser(QWidget* parent = nullptr);
    ~ReportBrowser() override;
};
