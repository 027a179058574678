#include "report/reportbrowser.h"

ReportBrowser::ReportBrowser(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette blank = palette();
    blank.setColor(QPalette::Window, Qt::white);
    setPalette(blank);
}

ReportBrowser::~ReportBrowser() = default;
