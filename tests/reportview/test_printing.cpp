// Printing for real: the Print button sends the shown report to the CUPS
// default printer, a cups-pdf queue (scripts/setup-cups.sh), and the printed
// document is read back from the queue's output folder.

#include "formfixture.h"
#include "report/reporttexts.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kTimeoutMs = 60000;
const QString kNumber = QStringLiteral("RA123456789RU");

struct ProcessResult {
    int exitCode = -1;
    QByteArray output;
};

ProcessResult Run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kTimeoutMs) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput()};
}

// The device a CUPS queue prints to ("cups-pdf:/" for a cups-pdf queue).
QString DeviceOf(const QString& queue) {
    const ProcessResult result = Run(QStringLiteral("lpstat"), {QStringLiteral("-v"), queue});
    const QRegularExpression device(QStringLiteral(":\\s*(\\S+)\\s*$"));
    const QRegularExpressionMatch match =
        device.match(QString::fromLocal8Bit(result.output).trimmed());
    return match.hasMatch() ? match.captured(1) : QString();
}

// Where cups-pdf writes the jobs of the user running the tests: the Out
// setting of its configuration, ${HOME} being that user's home.
QString CupsPdfOutputFolder() {
    QString out = QStringLiteral("${HOME}/PDF");
    QFile config(QStringLiteral("/etc/cups/cups-pdf.conf"));
    if (config.open(QIODevice::ReadOnly)) {
        for (const QString& line : QString::fromLocal8Bit(config.readAll()).split(u'\n')) {
            const QStringList words = line.trimmed().split(u' ', Qt::SkipEmptyParts);
            if (words.size() == 2 && words[0] == QLatin1String("Out"))
                out = words[1];
        }
    }
    // cups-pdf takes the home and the name from the user database, not from
    // the environment of the program that printed.
    const passwd* user = getpwuid(getuid());
    out.replace(QStringLiteral("${HOME}"),
                user ? QString::fromLocal8Bit(user->pw_dir) : QDir::homePath());
    out.replace(QStringLiteral("${USER}"),
                user ? QString::fromLocal8Bit(user->pw_name) : qEnvironmentVariable("USER"));
    return out;
}

QStringList PdfFiles(const QString& folder) {
    QStringList files;
    for (const QFileInfo& info : QDir(folder).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        files.append(info.absoluteFilePath());
    return files;
}

int DarkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++dark;
    return dark;
}

} // namespace

class TestPrinting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void printButtonPrintsShownReport();

private:
    QString m_outputFolder;
};

void TestPrinting::initTestCase() {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        QSKIP("no CUPS default printer; scripts/setup-cups.sh sets one up");
    // Never print on paper: only a queue that writes files will do.
    const QString device = DeviceOf(printer.printerName());
    if (!device.startsWith(QLatin1String("cups-pdf:")))
        QSKIP(
            qPrintable(QStringLiteral("the default printer %1 prints to %2, not to a cups-pdf file")
                           .arg(printer.printerName(), device)));
    m_outputFolder = CupsPdfOutputFolder();
    qInfo("printing on %s, output in %s", qPrintable(printer.printerName()),
          qPrintable(m_outputFolder));
}

void TestPrinting::printButtonPrintsShownReport() {
    ServiceDouble service;
    FormFixture fixture;
    fixture.services.settings.service.host = service.host();
    MainWindow& form = fixture.create();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    fixture.search().ShowReport(
        {ReportHeader(), QStringLiteral("<P STYLE=\"font-size: 40pt\">Номер %1</P>").arg(kNumber),
         QStringLiteral("<TABLE BORDER=\"1\"><TR CLASS=\"row_HEADER_dark\"><TD>Операция"
                        "</TD></TR><TR><TD>Вручение адресату</TD></TR></TABLE>"),
         ReportFooter()});
    ReportBrowser& browser = *reportView(form);
    QVERIFY(QTest::qWaitFor([&] { return browser.hasView() && !browser.isLoading(); }, kTimeoutMs));

    const QStringList before = PdfFiles(m_outputFolder);
    QSignalSpy finished(&browser, &ReportBrowser::printFinished);
    printButton(form)->setEnabled(true);
    QTest::mouseClick(printButton(form), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(fixture.dialogs.shown.size(), 0);

    // The queue turns the job into a file a moment later.
    QString printed;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const QString& file : PdfFiles(m_outputFolder))
                if (!before.contains(file) &&
                    Run(QStringLiteral("pdfinfo"), {file}).exitCode == 0) {
                    printed = file;
                    return true;
                }
            return false;
        },
        kTimeoutMs));
    qInfo("printed document: %s", qPrintable(printed));

    QTemporaryDir pages;
    QVERIFY(pages.isValid());
    const ProcessResult rendered =
        Run(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), printed,
             pages.filePath(QStringLiteral("page"))});
    QCOMPARE(rendered.exitCode, 0);
    const QFileInfoList images =
        QDir(pages.path()).entryInfoList({QStringLiteral("page*.png")}, QDir::Files, QDir::Name);
    QVERIFY(!images.isEmpty());
    int darkest = 0;
    for (const QFileInfo& image : images)
        darkest = std::max(darkest, DarkPixels(QImage(image.absoluteFilePath())));
    QVERIFY2(darkest > 100, "every printed page is blank");

    // Qt prints the page as an image; when the queue kept text, it is the report's.
    const ProcessResult text = Run(QStringLiteral("pdftotext"), {printed, QStringLiteral("-")});
    const QString extracted = QString::fromUtf8(text.output).trimmed();
    if (!extracted.isEmpty())
        QVERIFY2(extracted.contains(kNumber), qPrintable(extracted));

    QFile::remove(printed);
}

int main(int argc, char* argv[]) {
    // The web view is created after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestPrinting test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_printing.moc"
