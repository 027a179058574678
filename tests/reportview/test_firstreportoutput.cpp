// What a first report prints on stderr. The report view makes its shared
// graphics context late, when the engine is first needed; Qt's complaint
// about the attribute set after the application object must not reach the
// user's terminal. The first report runs in a child process, started the way
// the program starts (no attribute before the application object), so its
// stderr is the program's own.

#include "formfixture.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"

#include <QApplication>
#include <QComboBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>

namespace {

constexpr char kChildArgument[] = "--first-report";
constexpr int kTimeoutMs = 60000;

// The child: one search in a fresh window; exit code 0 once the report has loaded.
int RunFirstReport(int argc, char* argv[]) {
    QApplication app(argc, argv);
    ServiceDouble service;
    FormFixture fixture;
    ServiceSettings& settings = fixture.services.settings.service;
    settings.host = service.host();
    settings.login = QLatin1String(ServiceDouble::kLogin);
    settings.password = QLatin1String(ServiceDouble::kPassword);
    MainWindow& form = fixture.create();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 2;
    numberBox(form)->setEditText(QString::fromLatin1(ServiceDouble::kDomesticItem));
    QTest::mouseClick(searchButton(form), Qt::LeftButton);
    const ReportBrowser& browser = *reportView(form);
    if (!QTest::qWaitFor([&] { return browser.hasView() && !browser.isLoading(); }, kTimeoutMs))
        return 3;
    std::fputs("first report shown\n", stdout);
    return fixture.dialogs.shown.isEmpty() ? 0 : 4;
}

} // namespace

class TestFirstReportOutput : public QObject {
    Q_OBJECT

private slots:
    void firstReportPrintsNoAttributeWarning();
};

void TestFirstReportOutput::firstReportPrintsNoAttributeWarning() {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(kChildArgument)});
    QVERIFY(child.waitForFinished(2 * kTimeoutMs));
    const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(child.readAllStandardError());
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             qPrintable(QStringLiteral("exit %1\n%2").arg(child.exitCode()).arg(err)));
    QVERIFY(out.contains(QStringLiteral("first report shown")));
    QVERIFY2(!err.contains(QStringLiteral("AA_ShareOpenGLContexts")), qPrintable(err));
    QVERIFY2(!err.contains(QStringLiteral("must be set before QCoreApplication")), qPrintable(err));
}

int main(int argc, char* argv[]) {
    if (argc > 1 && qstrcmp(argv[1], kChildArgument) == 0)
        return RunFirstReport(argc, argv);
    QCoreApplication app(argc, argv);
    TestFirstReportOutput test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_firstreportoutput.moc"
