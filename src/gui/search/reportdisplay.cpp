// The report display steps of the search: writing and showing the page,
// emptying the view, printing.

#include "common/appfolders.h"
#include "gui/search/searchcontroller.h"
#include "gui/search/searchview.h"
#include "report/reportpage.h"

QString SearchController::ReportFilePath() const {
    return AppFoldersFor(m_applicationDirectory()).cache + QStringLiteral("temp.html");
}

void SearchController::ShowReport(const QStringList& reportLines) {
    const QString path = ReportFilePath();
    WriteReportPage(path, reportLines);
    m_view.showReportFile(path);
}

void SearchController::ResetReportView() {
    m_view.emptyReportView();
}

void SearchController::PrintReport() {
    // The report on view is the last search's, not the one under way.
    if (m_searching)
        return;
    m_view.printReport();
}
