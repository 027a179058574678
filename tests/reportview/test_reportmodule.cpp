// The window without a usable program module: the report cannot be shown, the
// error box says why, and everything else goes on working. Widgets only; no
// browser engine is ever created here.

#include "common/modulefilename.h"
#include "formfixture.h"
#include "reportview/programmodule.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"
#include "testfiles.h"
#include "tracking/passwordstore.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QOpenGLContext>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

class TestReportModule : public QObject {
    Q_OBJECT

private slots:
    // First: any module loaded before would have made the context.
    void searchWithoutUsableModule_data();
    void searchWithoutUsableModule();
    void warmUpWithoutModuleIsSilent();
    void moduleInLibBesideTheExecutable();
};

namespace {

enum class Broken { Missing, NotALibrary, OtherInterface };

// Puts the broken module of the row into dir.
bool prepare(Broken broken, const QString& dir) {
    const QString target = QDir(dir).filePath(ProgramModuleFileName());
    switch (broken) {
    case Broken::Missing:
        return true;
    case Broken::NotALibrary:
        return WriteFile(target, "#!/bin/sh\necho not a library\n");
    case Broken::OtherInterface:
        return QFile::copy(QStringLiteral(ZELMORA_OTHER_MODULE), target);
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Broken)

void TestReportModule::searchWithoutUsableModule_data() {
    QTest::addColumn<Broken>("broken");
    QTest::addColumn<QString>("reason"); // a part of the error box's text
    QTest::newRow("missing") << Broken::Missing << QStringLiteral("Не найден модуль программы");
    QTest::newRow("not a library")
        << Broken::NotALibrary << QStringLiteral("Не удается загрузить модуль программы");
    QTest::newRow("another interface")
        << Broken::OtherInterface << QStringLiteral("от другой версии программы");
}

void TestReportModule::searchWithoutUsableModule() {
    QFETCH(Broken, broken);
    QFETCH(QString, reason);

    ServiceDouble service;
    FormFixture fixture;
    QTemporaryDir moduleDir;
    QVERIFY(prepare(broken, moduleDir.path()));
    fixture.services.moduleDirectories = {moduleDir.path()};
    fixture.services.settings.service.host = service.host();
    fixture.services.settings.service.login = QLatin1String(ServiceDouble::kLogin);
    fixture.services.settings.service.password = QLatin1String(ServiceDouble::kPassword);
    MainWindow& form = fixture.create();
    form.show();

    const QString number = QLatin1String(ServiceDouble::kCashOnDeliveryItem);
    numberBox(form)->setEditText(number);
    searchButton(form)->click();
    QVERIFY(fixture.waitForSearchEnd());

    // The box names the module file and the reason.
    const QStringList errors = fixture.dialogs.errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(ProgramModuleFileName()), qPrintable(errors.first()));
    QVERIFY2(errors.first().contains(reason), qPrintable(errors.first()));
    QVERIFY(!reportView(form)->hasView());

    // The search itself ran to its end: the report page and the history are
    // written, the busy panel is gone and Print is enabled.
    QVERIFY(ReadFile(fixture.appDir() + QStringLiteral("temp.html")).contains(number.toLatin1()));
    QVERIFY(ReadFile(fixture.appDir() + QStringLiteral("barcod.lst")).contains(number.toLatin1()));
    QVERIFY(!busyPanel(form)->isVisible());
    QVERIFY(printButton(form)->isEnabled());
    QCOMPARE(numberBox(form)->cursor().shape(), Qt::ArrowCursor);

    // Print and a second search still work the same way: one more box, no crash.
    printButton(form)->click();
    QCOMPARE(fixture.dialogs.errors().size(), 1);
    searchButton(form)->click();
    QVERIFY(fixture.waitForSearchEnd());
    QCOMPARE(fixture.dialogs.errors().size(), 2);
    QVERIFY(!busyPanel(form)->isVisible());
}

void TestReportModule::warmUpWithoutModuleIsSilent() {
    FormFixture fixture;
    QTemporaryDir moduleDir;
    fixture.services.moduleDirectories = {moduleDir.path()};
    fixture.services.warmUpReportView = true;
    MainWindow& form = fixture.create();
    QSignalSpy warmed(reportView(form), &ReportBrowser::warmedUp);
    form.show();
    QVERIFY(warmed.wait(10000));
    QVERIFY(!reportView(form)->hasView());
    QVERIFY(fixture.dialogs.shown.isEmpty());
}

void TestReportModule::moduleInLibBesideTheExecutable() {
    // The program looks beside itself first, then in lib/ beside itself.
    const QStringList dirs = ProgramModuleDirectories();
    QCOMPARE(dirs.size(), 2);
    QCOMPARE(QDir(dirs.at(0)), QDir(QCoreApplication::applicationDirPath()));
    QCOMPARE(QDir(dirs.at(1)),
             QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/lib")));

    QTemporaryDir app;
    QVERIFY(QDir(app.path()).mkdir(QStringLiteral("lib")));
    const QString inLib = app.path() + QStringLiteral("/lib/") + ProgramModuleFileName();
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_OTHER_MODULE), inLib));
    ProgramModule module({app.path(), app.path() + QStringLiteral("/lib")});
    QCOMPARE(module.path(), inLib);
    const QString beside = app.path() + QLatin1Char('/') + ProgramModuleFileName();
    QVERIFY(QFile::copy(QStringLiteral(ZELMORA_OTHER_MODULE), beside));
    QCOMPARE(module.path(), beside);
}

QTEST_MAIN(TestReportModule)
#include "test_reportmodule.moc"
