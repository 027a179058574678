// The report view on a display without OpenGL (a remote session, a virtual
// machine): the shared graphics context cannot be created there, and the
// engine draws in software. The window warms the view up, shows a report and
// goes on running. Runs on the offscreen platform with no X display.

#include "formfixture.h"
#include "report/reporttexts.h"
#include "reportview/reportbrowser.h"

#include <QOpenGLContext>
#include <QSignalSpy>
#include <QTest>

class TestReportNoGl : public QObject {
    Q_OBJECT

private slots:
    void reportIsShownWithoutOpenGl();
};

void TestReportNoGl::reportIsShownWithoutOpenGl() {
    if (QOpenGLContext().create())
        QSKIP("this display has OpenGL");
    FormFixture fixture;
    fixture.services.warmUpReportView = true;
    MainWindow& form = fixture.create();
    ReportBrowser& browser = *reportView(form);
    QSignalSpy warmed(&browser, &ReportBrowser::warmedUp);
    form.show();
    QVERIFY(warmed.wait(60000));
    QVERIFY(browser.hasView());

    QSignalSpy loads(&browser, &ReportBrowser::loadFinished);
    fixture.search().ShowReport(
        {ReportHeader(), QStringLiteral("<P>RA000000001RU</P>"), ReportFooter()});
    QVERIFY(loads.wait(60000));
    QCOMPARE(loads.takeFirst().at(0).toBool(), true);
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

QTEST_MAIN(TestReportNoGl)
#include "test_reportnogl.moc"
