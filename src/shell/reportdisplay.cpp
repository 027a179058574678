// The window's handlers of the report display: writing and showing the page,
// emptying the view, printing.

#include "shell/tform1.h"

#include "common/apppaths.h"
#include "report/reportpage.h"
#include "reportview/reportbrowser.h"
#include "shell/dialogs.h"

namespace {

QString ReportFilePath(const TForm1& form) {
    return form.folders().cache + QStringLiteral("temp.html");
}

// The view as the report steps use it: silent, its alerts and a module that
// cannot be loaded in the window's dialog seam, its images from the service host.
ReportBrowser& ReportView(TForm1& form) {
    ReportBrowser& view = *form.CppWebBrowser1;
    view.setAlertHandler([&form](const QString& text) {
        form.dialogs().alert(form.CppWebBrowser1, ApplicationTitle(), text);
    });
    view.setFailureHandler(
        [&form](const QString& text) { form.dialogs().error(&form, ApplicationTitle(), text); });
    view.setServiceHost(form.services().settings.service.host);
    view.setSilent(true);
    return view;
}

} // namespace

void TForm1::ShowReport(const QStringList& reportLines) {
    const QString path = ReportFilePath(*this);
    WriteReportPage(path, reportLines);
    ReportBrowser& view = ReportView(*this);
    view.Navigate(path);
    view.Refresh();
}

void TForm1::ResetReportView() {
    ReportBrowser& view = ReportView(*this);
    view.Navigate(QString());
    view.Refresh();
    view.setCursor(QCursor(Qt::ArrowCursor));
}

void TForm1::SpeedButton1Click() {
    ReportView(*this).Print();
}
