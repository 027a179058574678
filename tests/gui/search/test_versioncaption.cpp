/*
 * Checks the main window's title twice, each time on a form from a fresh fixture: as start-up
 * leaves it, with the step recorded in startupSteps(), and after a direct ShowVersionInfo call on
 * a caption the test has replaced.
 */
#include "common/buildversion.h"
#include "formfixture.h"

#include <QTest>

class TestVersionCaption : public QObject {
    Q_OBJECT

private slots:
    void captionAtStart() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        QCOMPARE(form.windowTitle(), QString("ZELMORA 1.0.0.13"));
        QVERIFY(fixture.shell->startupSteps().contains("ShowVersionInfo"));
    }

    // The version goes after whatever the caption holds, with one blank.
    void appendsToTheCurrentCaption() {
        FormFixture fixture;
        MainWindow& form = fixture.create();
        form.setWindowTitle("Окно");
        ShowVersionInfo(form);
        QCOMPARE(form.windowTitle(), "Окно " + QString::fromStdString(BuildVersionText()));
    }
};

QTEST_MAIN(TestVersionCaption)
#include "test_versioncaption.moc"
