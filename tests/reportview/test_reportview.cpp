// The report view in the main window: showing, resetting, the locked-down
// page (links, images, the rates alert) and the print logic. Runs under a
// real X server (xvfb) with Qt WebEngine.

#include "common/apppaths.h"
#include "common/error.h"
#include "formfixture.h"
#include "module/reportscheme.h"
#include "module/reportviewfilter.h"
#include "report/reporttexts.h"
#include "reportview/reportbrowser.h"
#include "servicedouble.h"
#include "testclock.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// An upper limit, not a delay: the waits that use it return as soon as their condition holds. Only
// a load that hangs or fails to come costs the full 20 seconds.
constexpr int kLoadTimeoutMs = 20000;
// How long no key or mouse input must have come before a step of the warm-up.
constexpr auto kQuiet = 700ms;

// Encodes a small red picture in memory, 4 pixels wide and 3 high. Because it is a valid PNG, a
// page that shows it with width 0 has refused the file rather than failed to decode it.
QByteArray PngBytes() {
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Puts the body lines between the real report header and footer, so test pages carry the same
// scripts and styles as a finished report. Each body entry stays a separate line of the list.
QStringList Page(const QStringList& body) {
    return QStringList{ReportHeader()} + body + QStringList{ReportFooter()};
}

// The number is inserted as it stands, without HTML escaping, so that tests can look for the same
// text in the page source.
QStringList NumberPage(const QString& number) {
    return Page({QStringLiteral("<P ID=\"number\" CLASS=\"page_TITLE\">%1</P>").arg(number)});
}

// Turns an engine request that answers through a callback into a plain return value. It runs the
// event loop for up to 10 seconds until the answer is stored, and gives nullopt if none came. T
// must be named by the caller, since it cannot be deduced from a lambda.
template <typename T>
std::optional<T> WaitForCallback(const std::function<void(std::function<void(const T&)>)>& call) {
    // The callback shares ownership of the result because it may still fire after the wait has
    // timed out and this function has returned. A captured reference to a local variable would
    // then dangle.
    auto result = std::make_shared<std::optional<T>>();
    call([result](const T& value) { *result = value; });
    if (!QTest::qWaitFor([&] { return result->has_value(); }, 10000))
        return std::nullopt;
    return *result;
}

// Reads the document as it stands now, including what scripts have changed, not the file it was
// loaded from. The fallback text contains no report number, so a check for one fails and QVERIFY2
// can print the reason.
QString DocumentHtml(QWebEnginePage* page) {
    return WaitForCallback<QString>(
               [page](std::function<void(const QString&)> done) { page->toHtml(done); })
        .value_or(QStringLiteral("<no answer>"));
}

// Returns the value of the script's last expression. No answer in time gives an invalid variant,
// which callers read as an empty string, 0 or an empty list, so an expected value should differ
// from these where the distinction matters.
QVariant RunScript(QWebEnginePage* page, const QString& script) {
    return WaitForCallback<QVariant>([page, script](std::function<void(const QVariant&)> done) {
               page->runJavaScript(script, done);
           })
        .value_or(QVariant());
}

// What the document shows as text.
QString BodyText(QWebEnginePage* page) {
    // The script tests for a body first, because reading innerText of a missing one would throw.
    // innerText leaves out markup and hidden elements, unlike the source that DocumentHtml()
    // returns.
    return RunScript(page, QStringLiteral("document.body ? document.body.innerText : ''"))
        .toString();
}

// Centre of the element with the id, in the view's coordinates.
std::optional<QPoint> ElementCentre(QWebEnginePage* page, const QString& id) {
    // The script answers with centre x, centre y and width. A box with left 8, top 20, width 40
    // and height 10 gives [28, 25, 40] and so the point (28, 25). The values are relative to the
    // visible part of the page, so they hold only until it scrolls or its layout changes.
    const QVariantList box =
        RunScript(page, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                       ".getBoundingClientRect();return [r.left+r.width/2,"
                                       "r.top+r.height/2,r.width];})()")
                            .arg(id))
            .toList();
    // An id that is not in the page makes the script throw, which leaves no list of three. An
    // element without width has no area to click, so it counts as missing too.
    if (box.size() != 3 || box[2].toDouble() <= 0)
        return std::nullopt;
    return QPoint(qRound(box[0].toDouble()), qRound(box[1].toDouble()));
}

// Both conditions are needed, since a browser that has not created its view is not loading either.
// ShowReport() sets the loading state before it returns, so a wait right after it cannot end on
// the earlier state. The result says that loading has ended, not that it succeeded.
bool WaitLoaded(const ReportBrowser& browser) {
    return QTest::qWaitFor([&] { return browser.hasView() && !browser.isLoading(); },
                           kLoadTimeoutMs);
}

// A printer that writes into a PDF file and tells when it is destroyed.
class FilePrinter final : public QPrinter {
public:
    // Writing to PDF needs no printer installed on the test machine. The flag is passed in from
    // outside so that the test can read it after this object is gone.
    FilePrinter(const QString& path, std::shared_ptr<bool> destroyed)
        : QPrinter(QPrinter::ScreenResolution), m_destroyed(std::move(destroyed)) {
        setOutputFormat(QPrinter::PdfFormat);
        setOutputFileName(path);
    }
    // Records the moment of destruction. The tests use it to check that the printer lives until
    // the view has finished with it and is released afterwards.
    ~FilePrinter() override { *m_destroyed = true; }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

private:
    std::shared_ptr<bool> m_destroyed;
};

} // namespace

// Each test runs against a new set of servers, clock and fixture from init(). The usual order is
// useMode() if the mode matters, then createShownForm(), then a report through showAndWait() or
// search(), and last the checks on the browser and its page. useMode() discards the fixture and
// its window, so it must come before anything that is set on the window.
class TestReportView : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void requestRule_data();
    void requestRule();

    void viewIsCreatedByTheFirstReport();
    void warmUpPreparesTheViewSilently();
    void typingPostponesTheWarmUp();
    void reportDuringTheWarmUp();
    void secondReportReplacesFirst_data();
    void secondReportReplacesFirst();
    void unwritableReportFileRaisesErrorAndKeepsView_data();
    void unwritableReportFileRaisesErrorAndKeepsView();
    void failedSearchEmptiesView_data();
    void failedSearchEmptiesView();
    void waitCursorReachesTheView();

    void ratesLinkShowsFeeAlert();
    void pageBoxesAnsweredSilently();
    void leaveQuestionDoesNotHoldTheReport();
    void otherLinksNavigateNowhere_data();
    void otherLinksNavigateNowhere();
    void imagesOnlyFromServiceHost();
    void pageCannotSendItsFolder();

    void searchShowsFinishedReport_data();
    void searchShowsFinishedReport();
    void screenshotOfShownReport();

    void printWithNothingShownDoesNothing();
    void printWhileLoadingPrintsOnceLoaded();
    void printWithoutPrinterDoesNothing();

private:
    MainWindow& createShownForm();
    // Looked up afresh at each call, so it follows the fixture when useMode() replaces it. The
    // window must have been created first.
    ReportBrowser& browser() { return *reportView(m_fixture->window()); }
    // Null until the browser has created its engine view. Tests that expect no view check
    // hasView() and do not go through this pointer.
    QWebEngineView* view() { return browser().findChild<QWebEngineView*>(); }
    QString reportPath() const { return m_fixture->reportPath(); }
    void useMode(RunMode mode);
    void showAndWait(const QStringList& lines);
    void search(const QString& number);
    void usePdfPrinter();

    // The server that the program's settings name as its service. Its request log shows what the
    // window and the page have fetched.
    std::unique_ptr<ServiceDouble> m_service;
    // A second server that the settings do not name. The tests expect its request log to stay
    // empty.
    std::unique_ptr<ServiceDouble> m_foreign;
    std::unique_ptr<FormFixture> m_fixture;
    std::unique_ptr<TestClock> m_clock; // outlives the window

    // Counts the calls of the printer source and also numbers the PDF files, so a second print
    // does not overwrite the first.
    int m_printersMade = 0;
    QStringList m_printFiles;
    // Belongs to the printer made last, since each new printer brings a flag of its own.
    std::shared_ptr<bool> m_printerDestroyed;
    // Whether the browser was still loading when it asked for a printer. It is sampled inside the
    // printer source, because the state would be lost by the time the test looks.
    bool m_loadingWhenPrinterMade = false;
};

// The servers come before useMode(), which reads the service's address into the settings. The
// print records are cleared because one test object runs all the test functions and their data
// rows.
void TestReportView::init() {
    m_service = std::make_unique<ServiceDouble>();
    m_foreign = std::make_unique<ServiceDouble>();
    m_clock = std::make_unique<TestClock>();
    useMode(RunMode::Portable);
    m_printersMade = 0;
    m_printFiles.clear();
    m_printerDestroyed.reset();
}

// The fixture goes first, taking the window with it, while the clock and the servers the window
// works with still exist.
void TestReportView::cleanup() {
    m_fixture.reset();
    m_foreign.reset();
    m_service.reset();
    m_clock.reset();
}

// A fresh window fixture for the mode, before the window is created.
void TestReportView::useMode(RunMode mode) {
    // Destroys the old fixture before the new one is built. With the assignment alone, the new
    // fixture would be constructed while the old one was still alive.
    m_fixture.reset();
    m_fixture = std::make_unique<FormFixture>(mode);
    // A reference, so the values land in the fixture's own settings. They are set before the
    // window is created and therefore hold from its start.
    ServiceSettings& service = m_fixture->services.settings.service;
    service.host = m_service->host();
    service.login = QLatin1String(ServiceDouble::kLogin);
    service.password = QLatin1String(ServiceDouble::kPassword);
}

// Creates the fixture's window and waits until the window system shows it, since clicks and
// painting need a visible window. Tests that must set something between creation and showing, such
// as the warm-up's clock, call create() and show() themselves.
MainWindow& TestReportView::createShownForm() {
    MainWindow& form = m_fixture->create();
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        qWarning("the window was not exposed");
    return form;
}

// Hands the lines straight to the report code, without a search and so without requests to the
// service for tracking data. Tests that count requests or need a page of their own use this way
// in.
void TestReportView::showAndWait(const QStringList& lines) {
    m_fixture->search().ShowReport(lines);
    QVERIFY(WaitLoaded(browser()));
}

// Drives a search as the user would, with a number in the box and a click on the button. It waits
// for the search to end, while the page load runs on by itself, so callers that read the page call
// WaitLoaded() afterwards.
void TestReportView::search(const QString& number) {
    numberBox(m_fixture->window())->setEditText(number);
    QTest::mouseClick(searchButton(m_fixture->window()), Qt::LeftButton);
    QVERIFY(m_fixture->waitForSearchEnd());
}

// Replaces the browser's printer source with one that makes PDF printers and records each request.
// It acts on the current window's browser, so the window must exist, and a later useMode() would
// drop the setting.
void TestReportView::usePdfPrinter() {
    browser().setPrinterSource([this]() -> std::unique_ptr<QPrinter> {
        ++m_printersMade;
        m_loadingWhenPrinterMade = browser().isLoading();
        const QString path =
            m_fixture->cacheDir() + QStringLiteral("printed-%1.pdf").arg(m_printersMade);
        m_printFiles.append(path);
        // A new flag for each printer, so that a late destruction of the previous printer cannot
        // mark this one as destroyed.
        m_printerDestroyed = std::make_shared<bool>(false);
        return std::make_unique<FilePrinter>(path, m_printerDestroyed);
    });
}

// Cases for the request rule, each with an address, the kind of request, the configured service
// host and the expected answer. Neighbouring rows mostly differ in one point, so a failing row
// shows which part of the rule broke.
void TestReportView::requestRule_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<ReportRequestKind>("kind");
    QTest::addColumn<QString>("serviceHost");
    QTest::addColumn<bool>("allowed");

    using K = ReportRequestKind;
    // The same host without and with a port. Rows with the first cover default ports, rows with
    // the second require 8080 to match exactly.
    const QString host = QStringLiteral("h.example");
    const QString hostPort = QStringLiteral("h.example:8080");
    const auto row = [](const char* name, const char* url, K kind, const QString& service,
                        bool allowed) {
        QTest::newRow(name) << QString::fromUtf8(url) << kind << service << allowed;
    };
    row("the report file", "file:///srv/app dir/temp.html", K::Page, hostPort, true);
    // A space written raw and one written as %20 name the same file, so both spellings must be
    // accepted. Comparing the address strings as typed would refuse one of them.
    row("the report file, encoded", "file:///srv/app%20dir/temp.html", K::Page, hostPort, true);
    // The file's address alone is not enough: the report may be loaded as the page, but not as an
    // image inside it.
    row("the report file as an image", "file:///srv/app dir/temp.html", K::Image, host, false);
    row("another local file", "file:///srv/app dir/other.html", K::Page, host, false);
    row("another local file as an image", "file:///srv/app dir/a.gif", K::Image, host, false);
    // Must stay allowed, because emptying the view after a failed search navigates to this
    // address.
    row("the blank page", "about:blank", K::Page, host, true);
    row("a service page", "http://h.example/servlet/track_post_item", K::Page, host, false);
    row("service image", "http://h.example/images/a.gif", K::Image, host, true);
    // Host names do not depend on case, so a difference in case alone must not block the report's
    // images.
    row("service image, upper case host", "http://H.EXAMPLE/images/a.gif", K::Image, host, true);
    // For http, port 80 written out means the same as no port, so it matches a service host
    // configured without one.
    row("service image, default port written", "http://h.example:80/images/a.gif", K::Image, host,
        true);
    row("service image, https", "https://h.example/a.gif", K::Image, host, true);
    row("service image with port", "http://h.example:8080/a.gif", K::Image, hostPort, true);
    row("service script", "http://h.example/images/a.js", K::Other, host, false);
    row("service request of a script", "http://h.example/servlet/user", K::Other, host, false);
    // An http address without a port means port 80, which is not the configured 8080. Together
    // with the next row this shows that the port is compared and not just the name.
    row("service port missing", "http://h.example/a.gif", K::Image, hostPort, false);
    row("other port", "http://h.example:8081/a.gif", K::Image, hostPort, false);
    row("other host", "http://evil.example/a.gif", K::Image, host, false);
    // This row and the next rule out matching by part of the name: h.example.evil begins with the
    // service host and xh.example ends with it.
    row("host as a prefix", "http://h.example.evil/a.gif", K::Image, host, false);
    row("host as a suffix", "http://xh.example/a.gif", K::Image, host, false);
    // The host does match here. The address is refused for the user name and password in front of
    // it.
    row("user info", "http://u:p@h.example/a.gif", K::Image, host, false);
    row("ftp on the host", "ftp://h.example/a.gif", K::Image, host, false);
    row("data url", "data:image/png;base64,AAAA", K::Image, host, false);
    // With no service host configured there is nothing an image could match, so it is refused. An
    // empty setting must not act as a wildcard.
    row("no service host", "http://h.example/a.gif", K::Image, QString(), false);
    // A setting that holds more than host and port matches nothing, even though its first part
    // equals the host of the address.
    row("service host with a path", "http://h.example/a.gif", K::Image,
        QStringLiteral("h.example/x"), false);
}

// Checks the rule as a plain function, without window or engine. The document is the same for each
// row, with a space in its folder so that the encoding rows have something to test.
void TestReportView::requestRule() {
    QFETCH(QString, url);
    QFETCH(ReportRequestKind, kind);
    QFETCH(QString, serviceHost);
    QFETCH(bool, allowed);
    const QUrl document = QUrl::fromLocalFile(QStringLiteral("/srv/app dir/temp.html"));
    QCOMPARE(IsAllowedReportRequest(QUrl(url), kind, document, serviceHost), allowed);
}

// The engine is costly to start, so a window without a report must do without it. The child count
// is checked as well as hasView(), in case a view exists that the browser does not admit to.
void TestReportView::viewIsCreatedByTheFirstReport() {
    createShownForm();
    QVERIFY(!browser().hasView());
    QCOMPARE(browser().findChildren<QWebEngineView*>().size(), 0);

    m_fixture->search().ShowReport(NumberPage(QStringLiteral("RA000000001RU")));
    // The view must exist as soon as ShowReport() returns. Only the loading of the page is
    // asynchronous.
    QVERIFY(browser().hasView());
    QVERIFY(WaitLoaded(browser()));
    QCOMPARE(view()->geometry(), browser().rect());
}

void TestReportView::warmUpPreparesTheViewSilently() {
    // Set before the window is created, as the window starts the warm-up itself once it is shown.
    // The clock goes in before show() for the same reason: the first quiet time must already be
    // measured on it.
    m_fixture->services.warmUpReportView = true;
    MainWindow& form = m_fixture->create();
    browser().setClock(*m_clock);
    QSignalSpy warmed(&browser(), &ReportBrowser::warmedUp);
    QSignalSpy loads(&browser(), &ReportBrowser::loadFinished);
    QVERIFY(!browser().hasView());
    form.show();
    QTRY_VERIFY(browser().warmingUp());
    // Nobody types: each step comes after the quiet time.
    m_clock->advance(kQuiet);
    // One advance covers both steps. The quiet time counts from the last input, so with no key
    // pressed it has already passed when the module finishes loading, and the engine is created
    // without another wait.
    QVERIFY(warmed.wait(kLoadTimeoutMs));
    QVERIFY(browser().hasView());
    QCOMPARE(view()->geometry(), browser().rect());

    // Warming shows nothing and reports nothing: the program has sent the
    // view nowhere yet, and Print still has nothing to print. The engine's
    // own page process needs real time to show a stray load.
    QTest::qWait(1000);
    QVERIFY(browser().currentUrl().isEmpty());
    QCOMPARE(loads.size(), 0);
    QVERIFY(m_fixture->dialogs.shown.isEmpty());
    m_fixture->search().PrintReport();
    QVERIFY(!browser().isPrinting() && !browser().printPending());

    // The first report then loads into the warm view and is painted.
    browser().setReportPaints(true);
    QSignalSpy painted(&browser(), &ReportBrowser::reportPainted);
    showAndWait(NumberPage(QStringLiteral("RA000000001RU")));
    // The spy has been listening since before the warm-up, so a count of one covers both phases:
    // the report's load was reported and the warm-up's was not.
    QCOMPARE(loads.size(), 1);
    // The paint may already have happened while showAndWait() ran the event loop. Waiting alone
    // would then look for a second signal and time out.
    QVERIFY(painted.size() == 1 || painted.wait(kLoadTimeoutMs));
    QVERIFY(DocumentHtml(view()->page()).contains(u"RA000000001RU"));
}

// Creating the engine holds the window's thread, so the warm-up takes a step
// only once no key has come for the quiet time: neither the module's load
// nor the engine's creation falls between two keys.
void TestReportView::typingPostponesTheWarmUp() {
    MainWindow& form = createShownForm();
    browser().setClock(*m_clock);
    QSignalSpy warmed(&browser(), &ReportBrowser::warmedUp);
    // Started by hand, so the test clock is in place from the first step and the window is already
    // exposed to take keys.
    browser().WarmUp();
    // Three seconds of keys, one every 50 ms.
    for (int key = 0; key < 60; ++key) {
        // Sixty keys at 50 ms make 3000 ms, more than four times the quiet time of 700 ms. The
        // view still must not appear, because each key starts the count again.
        QTest::keyClick(numberBox(form)->lineEdit(), Qt::Key_1);
        m_clock->advance(50ms);
        QVERIFY(!browser().hasView());
    }
    // Proves that the keys reached the box. If they had been lost, the loop would not have tested
    // typing.
    QCOMPARE(numberBox(form)->currentText().size(), 60);
    // A pause just short of the quiet time starts nothing either.
    m_clock->advance(kQuiet - 50ms - 1ms);
    QVERIFY(!browser().hasView());
    QCOMPARE(m_clock->pending(), 1); // still waiting to load the module

    // The pause reaches the quiet time: the module loads on a worker (real
    // time). A key meanwhile holds back the engine's creation.
    m_clock->advance(1ms);
    // No timer is pending while the worker loads the module, as that step ends in real time and
    // not on the test clock.
    QCOMPARE(m_clock->pending(), 0);
    // The clock stands still until the worker is done, so this key counts as pressed at the
    // present moment. The engine's creation must then wait a full 700 ms from here.
    QTest::keyClick(numberBox(form)->lineEdit(), Qt::Key_2);
    // The timer that appears once the module has loaded is the wait for the quiet time before the
    // second step.
    QTRY_COMPARE_WITH_TIMEOUT(m_clock->pending(), 1, kLoadTimeoutMs);
    QVERIFY(!browser().hasView());
    m_clock->advance(kQuiet - 1ms);
    QVERIFY(!browser().hasView());
    QVERIFY(warmed.isEmpty());

    // Completes the 700 ms since the last key. The engine is created inside this call, which is
    // why the checks that follow need no wait.
    m_clock->advance(1ms);
    QVERIFY(browser().hasView());
    QCOMPARE(warmed.size(), 1);
    QVERIFY(!browser().warmingUp());
}

// A search that comes in the middle of the warm-up gets its report at once,
// from the one engine there is, and the warm-up ends quietly.
void TestReportView::reportDuringTheWarmUp() {
    createShownForm();
    browser().setClock(*m_clock);
    QSignalSpy warmed(&browser(), &ReportBrowser::warmedUp);
    browser().WarmUp();
    QVERIFY(browser().warmingUp());
    // The clock has not moved since WarmUp(), so the report can only appear if it does not wait
    // for the quiet time.
    showAndWait(NumberPage(QStringLiteral("RA000000001RU")));
    QVERIFY(DocumentHtml(view()->page()).contains(u"RA000000001RU"));
    QVERIFY(warmed.isEmpty());
    // Lets the warm-up's outstanding step run. It finds the view already made, so it only
    // announces the end and leaves no timer behind.
    m_clock->advance(kQuiet);
    QCOMPARE(warmed.size(), 1);
    QVERIFY(!browser().warmingUp());
    QCOMPARE(m_clock->pending(), 0);
    QCOMPARE(browser().findChildren<QWebEngineView*>().size(), 1);
    // The warm-up's blank page never replaces the report.
    QVERIFY(!browser().isLoading());
    QCOMPARE(browser().currentUrl(), QUrl::fromLocalFile(m_fixture->reportPath()));
    QVERIFY(DocumentHtml(view()->page()).contains(u"RA000000001RU"));
    QVERIFY(m_fixture->dialogs.shown.isEmpty());
}

// Crosses both run modes with both timings of the second report, four rows in all. The names are
// plain C strings because addRow() formats them with %s.
void TestReportView::secondReportReplacesFirst_data() {
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<bool>("waitForFirst");
    for (const auto& [name, mode] :
         {std::pair("portable", RunMode::Portable), std::pair("installed", RunMode::Installed)}) {
        QTest::addRow("%s, after the first has loaded", name) << mode << true;
        QTest::addRow("%s, while the first still loads", name) << mode << false;
    }
}

void TestReportView::secondReportReplacesFirst() {
    QFETCH(RunMode, mode);
    QFETCH(bool, waitForFirst);
    useMode(mode);
    createShownForm();

    m_fixture->search().ShowReport(NumberPage(QStringLiteral("RA000000001RU")));
    if (waitForFirst) {
        QVERIFY(WaitLoaded(browser()));
        QVERIFY(DocumentHtml(view()->page()).contains(u"RA000000001RU"));
    }
    // Without the wait above, this call arrives while the first report is still loading. The newer
    // report must win, whatever becomes of the interrupted load.
    m_fixture->search().ShowReport(NumberPage(QStringLiteral("RB000000002RU")));
    QVERIFY(WaitLoaded(browser()));

    // Read once, so that both checks look at the same state of the document.
    const QString html = DocumentHtml(view()->page());
    QVERIFY2(html.contains(u"RB000000002RU"), qPrintable(html));
    QVERIFY(!html.contains(u"RA000000001RU"));
    // The file is shown under the report's own address, which names no folder.
    QCOMPARE(view()->url(), ReportDocumentAddress());
    QCOMPARE(browser().currentUrl(), QUrl::fromLocalFile(reportPath()));
}

void TestReportView::unwritableReportFileRaisesErrorAndKeepsView_data() {
    AddRunModeRows();
}

void TestReportView::unwritableReportFileRaisesErrorAndKeepsView() {
    QFETCH(RunMode, mode);
    useMode(mode);
    MainWindow& form = createShownForm();
    // Loads a real report first, so that there is something for the view to keep when the later
    // writes fail.
    search(QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(WaitLoaded(browser()));

    // Even root cannot write a file where a directory stands.
    QVERIFY(QFile::remove(reportPath()));
    // A directory under the report's own name makes opening it for writing fail whatever rights
    // the test runs with.
    QVERIFY(QDir().mkdir(reportPath()));

    try {
        // Called directly, the failure reaches the caller as an Error and opens no box. That is
        // why exactly one error box is expected after the search below.
        m_fixture->search().ShowReport(NumberPage(QStringLiteral("RB000000002RU")));
        QFAIL("no error for an unwritable report file");
    } catch (const Error& error) {
        QVERIFY2(error.message().contains(reportPath()), qPrintable(error.message()));
    }

    // Through the search: the error box names the file, the search still
    // closes, and the view keeps the report it had.
    search(QLatin1String(ServiceDouble::kInternationalItem));
    const QStringList errors = m_fixture->dialogs.errors();
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(reportPath()), qPrintable(errors.first()));
    QVERIFY(!busyPanel(form)->isVisible());
    QVERIFY(printButton(form)->isEnabled());
    // Gives a load started by mistake time to begin, so that the check on isLoading() means
    // something.
    QTest::qWait(300);
    QVERIFY(!browser().isLoading());
    const QString text = BodyText(view()->page());
    QVERIFY(text.contains(QLatin1String(ServiceDouble::kDomesticItem)));
    QVERIFY(!text.contains(QLatin1String(ServiceDouble::kInternationalItem)));
}

// The first row covers a window that has no engine view yet and must not get one. The others cover
// a view that has to be emptied.
void TestReportView::failedSearchEmptiesView_data() {
    QTest::addColumn<RunMode>("mode");
    QTest::addColumn<bool>("reportShownBefore");
    QTest::newRow("no report shown yet") << RunMode::Portable << false;
    QTest::newRow("after a report") << RunMode::Portable << true;
    QTest::newRow("installed, after a report") << RunMode::Installed << true;
}

void TestReportView::failedSearchEmptiesView() {
    QFETCH(RunMode, mode);
    QFETCH(bool, reportShownBefore);
    useMode(mode);
    MainWindow& form = createShownForm();
    QByteArray fileBefore;
    if (reportShownBefore) {
        search(QLatin1String(ServiceDouble::kDomesticItem));
        QVERIFY(WaitLoaded(browser()));
        // The fee text shows that the full report with rates was there, so the empty page later is
        // a real change.
        QVERIFY(BodyText(view()->page()).contains(u"Тарифный сбор"));
        QFile file(reportPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        fileBefore = file.readAll();
    }

    // Set only after the first search, which has to succeed. From here on the service answers
    // searches with status 500.
    m_service->setFault(ServiceDouble::Route::Search, ServiceDouble::Fault::Status500);
    search(QLatin1String(ServiceDouble::kInternationalItem));

    QVERIFY(busyPanel(form)->isVisible());
    QVERIFY2(busyText(form)->text().contains(u"500"), qPrintable(busyText(form)->text()));
    QCOMPARE(browser().cursor().shape(), Qt::ArrowCursor);
    if (!reportShownBefore) {
        // The light widget is the blank page; no engine is started for it.
        QVERIFY(!browser().hasView());
        QCOMPARE(browser().findChildren<QWebEngineView*>().size(), 0);
        QVERIFY(!QFile::exists(reportPath()));
        // The checks below use view(), which is null when no report came before.
        return;
    }
    QVERIFY(WaitLoaded(browser()));
    QCOMPARE(view()->url(), QUrl(QStringLiteral("about:blank")));
    const QString text = BodyText(view()->page());
    QVERIFY2(text.trimmed().isEmpty(), qPrintable(text));
    QVERIFY(view()->focusProxy());
    // Compared with the wait cursor and not with the arrow, because the engine sets this inner
    // widget's cursor to suit the page.
    QVERIFY(view()->focusProxy()->cursor().shape() != Qt::WaitCursor);
    // The earlier page file is neither rewritten nor deleted.
    QFile file(reportPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), fileBefore);
}

void TestReportView::waitCursorReachesTheView() {
    MainWindow& form = createShownForm();
    showAndWait(NumberPage(QStringLiteral("RA000000001RU")));
    // The view's focus proxy is the inner widget that takes the mouse input. A cursor of its own
    // hides the one set on the view around it, so the wait cursor has to be set on both.
    QWidget* inner = view()->focusProxy();
    QVERIFY(inner);

    form.setSearchCursor(Qt::WaitCursor);
    QCOMPARE(inner->cursor().shape(), Qt::WaitCursor);
    QCOMPARE(view()->cursor().shape(), Qt::WaitCursor);

    form.setSearchCursor(Qt::ArrowCursor);
    // Two outcomes are right: the inner widget has given up its own cursor, or the engine has
    // already set another one. Only a leftover wait cursor is wrong.
    QVERIFY(!inner->testAttribute(Qt::WA_SetCursor) || inner->cursor().shape() != Qt::WaitCursor);
    QCOMPARE(view()->cursor().shape(), Qt::ArrowCursor);
}

void TestReportView::ratesLinkShowsFeeAlert() {
    createShownForm();
    // The body calls ShowRatesInfo() without defining it, so the script must come with the
    // report's header or footer. The test therefore covers the real page script together with the
    // dialog.
    showAndWait(
        Page({QStringLiteral("<P>Пояснения к таблице:</P>"),
              QStringLiteral("<A ID=\"rates\" "
                             "HREF=\"javascript:ShowRatesInfo('12.50','0.00','3.10','0');\">"
                             "Тарифы</A>")}));
    QWebEnginePage* page = view()->page();
    const QUrl shown = page->url();
    const std::optional<QPoint> centre = ElementCentre(page, QStringLiteral("rates"));
    QVERIFY(centre);

    // The click goes to the focus proxy, since the engine takes its mouse input there and not on
    // the outer view.
    QTest::mouseClick(view()->focusProxy(), Qt::LeftButton, {}, *centre);

    // The page runs in another process, so the click's effect arrives later through the event
    // loop.
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture->dialogs.alerts().size(), 1, 10000);
    const auto alert = m_fixture->dialogs.ofKind(RecordingDialogs::Shown::Kind::Alert).first();
    QCOMPARE(alert.title, ApplicationTitle());
    // The four arguments appear in order. They are strings and are shown unchanged, so '0' stays
    // "0" while '0.00' keeps its decimals.
    QCOMPARE(alert.text, QStringLiteral("Информация о размерах тарифных сборов:\n\n"
                                        "            Тарифный сбор: 12.50 руб.\n"
                                        "     Включая авиа сбор: 0.00 руб.\n\n"
                                        "           Страховой сбор: 3.10 руб.\n\n"
                                        "Дополнительный сбор: 0 руб."));
    // The alert is the page's own; it leaves the document where it was.
    QCOMPARE(view()->url(), shown);
    QCOMPARE(m_fixture->dialogs.errors(), QStringList());
}

void TestReportView::pageBoxesAnsweredSilently() {
    createShownForm();
    showAndWait(Page({QStringLiteral("<P ID=\"marker\">RA000000001RU</P>")}));
    QWebEnginePage* page = view()->page();

    // Script boxes other than the alert are answered without showing (the
    // confirm "yes", as it also answers "leave this page?", the prompt with
    // nothing); a box that shows anyway is noted and closed, so the test
    // cannot hang.
    bool boxShown = false;
    QTimer watch;
    // The timer fires inside the event loop that RunScript() runs, and in the nested loop of a
    // modal box as well. It can therefore close a box that would otherwise hold the script and the
    // test.
    connect(&watch, &QTimer::timeout, this, [&boxShown] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxShown = true;
            box->close();
        }
    });
    watch.start(100);
    // confirm() gives true and prompt() gives null, which join to "true null". The prompt's
    // default 'x' would show up here if it were returned as an answer.
    QCOMPARE(RunScript(page, QStringLiteral("String(confirm('Удалить?')) + ' ' + "
                                            "String(prompt('Имя?', 'x'))"))
                 .toString(),
             QStringLiteral("true null"));
    QVERIFY(!boxShown);
    QCOMPARE(m_fixture->dialogs.shown.size(), 0);
    // Catches a box that is not modal, which the timer would miss. Only the main window may be
    // visible.
    int visibleWindows = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            ++visibleWindows;
    QCOMPARE(visibleWindows, 1);
}

// A report that asks "leave this page?" once the user has clicked in it
// must not hold the view: neither a reload nor the next report is refused.
void TestReportView::leaveQuestionDoesNotHoldTheReport() {
    createShownForm();
    showAndWait(Page({QStringLiteral("<P ID=\"marker\" ONCLICK=\"this.dataset.clicked='yes'\">"
                                     "RA000000001RU</P>"),
                      QStringLiteral("<SCRIPT>window.onbeforeunload = function(e) { "
                                     "e.preventDefault(); e.returnValue = 'x'; return 'x'; };"
                                     "</SCRIPT>")}));
    QWebEnginePage* page = view()->page();
    // The engine asks the question only of a document the user has acted in.
    const auto clickInPage = [&] {
        const std::optional<QPoint> centre = ElementCentre(page, QStringLiteral("marker"));
        QVERIFY(centre);
        QTest::mouseClick(view()->focusProxy(), Qt::LeftButton, {}, *centre);
        QTRY_COMPARE_WITH_TIMEOUT(
            RunScript(page, QStringLiteral("document.getElementById('marker').dataset.clicked"))
                .toString(),
            QStringLiteral("yes"), 10000);
    };
    // Created after the first report has loaded, so the next entry belongs to Refresh().
    // takeFirst() then empties the list for the search that follows.
    QSignalSpy loads(&browser(), &ReportBrowser::loadFinished);

    clickInPage();
    browser().Refresh();
    QVERIFY(loads.wait(kLoadTimeoutMs));
    QCOMPARE(loads.takeFirst().first().toBool(), true);

    clickInPage();
    search(QLatin1String(ServiceDouble::kDomesticItem));
    // The load may finish while search() still runs the event loop, so an entry already recorded
    // counts as well.
    QVERIFY(!loads.isEmpty() || loads.wait(kLoadTimeoutMs));
    QCOMPARE(loads.takeFirst().first().toBool(), true);
    const QString text = BodyText(page);
    QVERIFY2(text.contains(QLatin1String(ServiceDouble::kDomesticItem)), qPrintable(text));
    QVERIFY(!text.contains(u"RA000000001RU"));
    QVERIFY(m_fixture->dialogs.shown.isEmpty());
}

// Ways in which a page can try to leave the report: plain links, new windows, scripts, a form and
// an unknown scheme. The mark sets the page's title, which works without a navigation.
void TestReportView::otherLinksNavigateNowhere_data() {
    QTest::addColumn<QString>("element");

    // Each element marks the page when it is clicked, so the test knows the
    // click arrived. {service} and {foreign} stand for the two hosts.
    QTest::newRow("link on the service host")
        << QStringLiteral("<A ID=\"link\" {mark} HREF=\"http://{service}/jsp/index.jsp\">go</A>");
    QTest::newRow("link to another host")
        << QStringLiteral("<A ID=\"link\" {mark} HREF=\"http://{foreign}/jsp/index.jsp\">go</A>");
    QTest::newRow("link to a local file")
        << QStringLiteral("<A ID=\"link\" {mark} HREF=\"other.html\">go</A>");
    QTest::newRow("link to a system file")
        << QStringLiteral("<A ID=\"link\" {mark} HREF=\"file:///etc/hostname\">go</A>");
    QTest::newRow("link into a new window")
        << QStringLiteral("<A ID=\"link\" {mark} TARGET=\"_blank\" HREF=\"other.html\">go</A>");
    QTest::newRow("script setting the address") << QStringLiteral(
        "<A ID=\"link\" {mark} HREF=\"javascript:location.href='other.html'\">go</A>");
    QTest::newRow("script opening a window") << QStringLiteral(
        "<A ID=\"link\" {mark} HREF=\"javascript:void(window.open('other.html'))\">"
        "go</A>");
    QTest::newRow("form submission")
        << QStringLiteral("<FORM ACTION=\"other.html\"><INPUT ID=\"link\" {mark} TYPE=\"submit\" "
                          "VALUE=\"go\"></FORM>");
    QTest::newRow("unknown scheme")
        << QStringLiteral("<A ID=\"link\" {mark} HREF=\"zelmora-test:open\">go</A>");
}

void TestReportView::otherLinksNavigateNowhere() {
    QFETCH(QString, element);
    element
        .replace(QStringLiteral("{mark}"), QStringLiteral("onclick=\"document.title='clicked'\""))
        .replace(QStringLiteral("{service}"), m_service->host())
        .replace(QStringLiteral("{foreign}"), m_foreign->host());

    {
        // A real file in the cache folder, so that a navigation that got through would show the
        // word "away" and not fail for want of a target. The block closes the file before the page
        // loads.
        QFile other(m_fixture->cacheDir() + QStringLiteral("other.html"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("<html><body><p id=\"away\">away</p></body></html>");
    }
    createShownForm();
    showAndWait(Page({QStringLiteral("<P ID=\"marker\">RA000000001RU</P>"), element}));
    QWebEnginePage* page = view()->page();
    const std::optional<QPoint> centre = ElementCentre(page, QStringLiteral("link"));
    QVERIFY(centre);
    // Requests made up to now are not the click's doing, so the service's log is compared with
    // this count. The foreign server must have none at all.
    const qsizetype serviceRequests = m_service->requests().size();
    const QUrl shown = page->url();
    QSignalSpy urls(page, &QWebEnginePage::urlChanged);

    QTest::mouseClick(view()->focusProxy(), Qt::LeftButton, {}, *centre);

    // Shows that the click reached the element. Without it, a click that missed would pass as a
    // blocked navigation.
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("clicked"), 10000);
    // A navigation would have begun by now; give it the time anyway.
    QTest::qWait(1000);
    QCOMPARE(urls.size(), 0);
    QCOMPARE(page->url(), shown);
    const QString html = DocumentHtml(page);
    QVERIFY(html.contains(u"RA000000001RU"));
    QVERIFY(!html.contains(u"away"));
    QCOMPARE(m_foreign->requests().size(), 0);
    QCOMPARE(m_service->requests().size(), serviceRequests);
    int visibleWindows = 0;
    for (const QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible())
            ++visibleWindows;
    QCOMPARE(visibleWindows, 1);
}

void TestReportView::imagesOnlyFromServiceHost() {
    {
        // The picture exists and can be decoded, so a width of 0 for localFile means that the page
        // was refused it.
        QFile local(m_fixture->cacheDir() + QStringLiteral("dot.png"));
        QVERIFY(local.open(QIODevice::WriteOnly));
        local.write(PngBytes());
    }
    createShownForm();
    // The first image as the report's own rewrite writes it: "http:\\host".
    showAndWait(Page({
        QStringLiteral("<IMG ID=\"service\" SRC=\"http:\\\\%1/images/dot.gif\">")
            .arg(m_service->host()),
        QStringLiteral("<IMG ID=\"serviceSlashes\" SRC=\"http://%1/images/dot.gif?b\">")
            .arg(m_service->host()),
        QStringLiteral("<IMG ID=\"foreign\" SRC=\"http://%1/images/dot.gif\">")
            .arg(m_foreign->host()),
        QStringLiteral("<IMG ID=\"byName\" SRC=\"http://localhost:%1/images/dot.gif\">")
            .arg(m_service->port()),
        QStringLiteral("<IMG ID=\"localFile\" SRC=\"dot.png\">"),
        // Nothing but images comes from the service host either.
        QStringLiteral("<LINK REL=\"stylesheet\" HREF=\"http://%1/images/main.css\">")
            .arg(m_service->host()),
        QStringLiteral("<SCRIPT SRC=\"http://%1/images/extra.js\"></SCRIPT>")
            .arg(m_service->host()),
        QStringLiteral("<IFRAME SRC=\"http://%1/jsp/index.jsp\"></IFRAME>").arg(m_service->host()),
        QStringLiteral("<SCRIPT>fetch('http://%1/servlet/user').then("
                       "function(){document.title='fetched';},"
                       "function(){document.title='refused';});</SCRIPT>")
            .arg(m_service->host()),
    }));
    QWebEnginePage* page = view()->page();
    const auto width = [page](const char* id) {
        return RunScript(page, QStringLiteral("document.getElementById('%1').naturalWidth")
                                   .arg(QLatin1String(id)))
            .toInt();
    };
    // The service's dot image is one pixel wide. A naturalWidth of 0 means the image was not
    // loaded.
    QCOMPARE(width("service"), 1);
    QCOMPARE(width("serviceSlashes"), 1);
    QCOMPARE(width("foreign"), 0);
    // localhost reaches the same server and port, yet it is refused: the rule compares the host as
    // written and not the machine behind it.
    QCOMPARE(width("byName"), 0);
    QCOMPARE(width("localFile"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(page->title(), QStringLiteral("refused"), 10000);
    QCOMPARE(m_service->requestsTo("/images/dot.gif").size(), 2);
    // The same total as for the dot image alone, so the style sheet, script, frame and fetch sent
    // no request. The "?b" in the second address keeps it apart from the first, so a cached copy
    // cannot hide a request.
    QCOMPARE(m_service->requests().size(), 2);
    QCOMPARE(m_foreign->requests().size(), 0);
}

// The page's script may reach the service host with images; what it can read
// of its own address must not tell the user's folder.
void TestReportView::pageCannotSendItsFolder() {
    createShownForm();
    const QString image = QStringLiteral("http://%1/images/").arg(m_service->host());
    // The script puts four things it can read of its own address into image addresses, the one
    // kind of request that may leave the page. Each text goes into both the path and the query.
    showAndWait(Page(
        {QStringLiteral(
             "<SCRIPT>function send(name, text) { var i = new Image(); i.src = '%1' + name + '/' + "
             "encodeURIComponent(text) + '.gif?' + encodeURIComponent(text); "
             "document.body.appendChild(i); }"
             "send('location', location.href); send('url', document.URL); "
             "send('base', document.baseURI); send('path', location.pathname);</SCRIPT>")
             .arg(image)}));
    // One request for each send() call. Fewer would mean that a text never arrived and so was not
    // checked.
    QTRY_COMPARE_WITH_TIMEOUT(m_service->requests().size(), 4, 10000);
    QTest::qWait(500); // nothing more comes

    QDir folder(m_fixture->cacheDir());
    const QString path = folder.absolutePath();
    const QString name = folder.dirName();
    // Each string contains the empty string, so an empty folder name would make the check below
    // fail whatever was sent.
    QVERIFY(!name.isEmpty());
    QCOMPARE(m_service->requests().size(), 4);
    for (const ServiceDouble::Request& request : m_service->requests()) {
        // The headers are searched along with the target, because an engine can also pass on the
        // page's address there, as a referrer.
        QByteArray sent = request.target;
        for (const auto& header : request.headers)
            sent += '\n' + header.first + ": " + header.second;
        // Decoded twice: the script encodes once, the engine may encode again.
        const QString text = QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(sent).toUtf8());
        QVERIFY2(!text.contains(path) && !text.contains(name), qPrintable(text));
    }
}

// One row for each kind of answer from the service, with texts that must and must not appear and
// the number of images taken from the service. The answers without tracking data list the fee text
// as forbidden and expect no images.
void TestReportView::searchShowsFinishedReport_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("notShown");
    QTest::addColumn<int>("serviceImages");
    QTest::addColumn<RunMode>("mode");

    const QString rates = QStringLiteral("Тарифный сбор");
    QTest::newRow("domestic, with rates")
        << QString::fromLatin1(ServiceDouble::kDomesticItem)
        << QStringList{QLatin1String(ServiceDouble::kDomesticItem), QStringLiteral("Вручение"),
                       rates, QStringLiteral("12.50"), QStringLiteral("4.50")}
        << QStringList{} << 3 << RunMode::Portable;
    QTest::newRow("international, with rates")
        << QString::fromLatin1(ServiceDouble::kInternationalItem)
        << QStringList{QLatin1String(ServiceDouble::kInternationalItem),
                       QStringLiteral("Таможенное оформление"), rates, QStringLiteral("250.00")}
        << QStringList{} << 2 << RunMode::Portable;
    QTest::newRow("cash on delivery")
        << QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem)
        << QStringList{QLatin1String(ServiceDouble::kCashOnDeliveryItem), rates,
                       QStringLiteral("Сумма наложенного платежа: 1500.00 руб."),
                       QStringLiteral("Перевод оплачен получателем")}
        << QStringList{QStringLiteral("Отправление пересылается с суммой")} << 2
        << RunMode::Portable;
    // The installed program shows the same report from the user's cache folder.
    QTest::newRow("installed, domestic")
        << QString::fromLatin1(ServiceDouble::kDomesticItem)
        << QStringList{QLatin1String(ServiceDouble::kDomesticItem), rates, QStringLiteral("12.50")}
        << QStringList{} << 3 << RunMode::Installed;
    QTest::newRow("installed, cash on delivery")
        << QString::fromLatin1(ServiceDouble::kCashOnDeliveryItem)
        << QStringList{QStringLiteral("Сумма наложенного платежа: 1500.00 руб.")} << QStringList{}
        << 2 << RunMode::Installed;
    QTest::newRow("not found") << QString::fromLatin1(ServiceDouble::kNotFoundItem)
                               << QStringList{QStringLiteral(
                                      "К сожалению, информация о почтовом отправлении с номером "
                                      "RA000000000RU не найдена.")}
                               << QStringList{rates} << 0 << RunMode::Portable;
    QTest::newRow("service error")
        << QString::fromLatin1(ServiceDouble::kErrorItem)
        << QStringList{QStringLiteral("Почтовый идентификатор ZZ999999999ZZ указан неверно.")}
        << QStringList{rates} << 0 << RunMode::Portable;
    QTest::newRow("service warning")
        << QString::fromLatin1(ServiceDouble::kWarningItem)
        << QStringList{QStringLiteral(
               "Сведения об отправлении RB111111111CN могут быть неполными.")}
        << QStringList{rates} << 0 << RunMode::Portable;
}

void TestReportView::searchShowsFinishedReport() {
    QFETCH(QString, number);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, notShown);
    QFETCH(int, serviceImages);
    QFETCH(RunMode, mode);
    useMode(mode);
    MainWindow& form = createShownForm();

    search(number);
    QVERIFY(WaitLoaded(browser()));

    QCOMPARE(m_fixture->dialogs.shown.size(), 0);
    QVERIFY(!busyPanel(form)->isVisible());
    // The view shows the neutral address while the browser keeps the real file's address, and both
    // must hold in either run mode.
    QCOMPARE(view()->url(), ReportDocumentAddress());
    QCOMPARE(browser().currentUrl(), QUrl::fromLocalFile(reportPath()));
    QWebEnginePage* page = view()->page();
    QCOMPARE(page->title(), QStringLiteral("Zelmora"));
    const QString text = BodyText(page);
    for (const QString& expected : shown)
        QVERIFY2(text.contains(expected), qPrintable(expected + QStringLiteral(" in:\n") + text));
    for (const QString& unexpected : notShown)
        QVERIFY2(!text.contains(unexpected), qPrintable(unexpected));

    // The images the report took from the service (rates and the source
    // note) all arrived.
    const QVariantList images =
        RunScript(page, QStringLiteral("Array.from(document.images)"
                                       ".filter(function(i){return i.src.indexOf('http')==0;})"
                                       ".map(function(i){return i.naturalWidth;})"))
            .toList();
    // Checked before the loop, which would pass on an empty list and so hide images that are
    // missing from the page.
    QCOMPARE(images.size(), serviceImages);
    for (const QVariant& width : images)
        QVERIFY(width.toInt() > 0); // a blocked or broken image has no width
}

void TestReportView::screenshotOfShownReport() {
    MainWindow& form = createShownForm();
    // Centred on the fixture's larger screen the window would stick out of Xvfb's.
    form.move(0, 0);
    search(QLatin1String(ServiceDouble::kDomesticItem));
    QVERIFY(WaitLoaded(browser()));
    // Painting follows the load by a frame or two.
    QTest::qWait(500);

    // Takes the pixels from the screen, so the picture includes what the engine has really painted
    // in the window.
    const QImage shot = form.screen()->grabWindow(form.winId()).toImage();
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/report-screenshot.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot of a shown report: %s", qPrintable(path));

    // The view's part of the window shows the report: the dark head row of
    // the rates table among the page's light background.
    const QRect viewArea(browser().mapTo(&form, QPoint(0, 0)), browser().size());
    const QImage view = shot.copy(viewArea);
    QVERIFY(!view.isNull());
    int headPixels = 0;
    for (int y = 0; y < view.height(); ++y)
        for (int x = 0; x < view.width(); ++x)
            if (view.pixelColor(x, y) == QColor(0x00, 0x33, 0x99))
                ++headPixels;
    // Pixels of exactly the head row's colour are counted. Scattered matches stay far below 500,
    // while a row 20 pixels high passes that with a width of 26.
    QVERIFY2(headPixels > 500, "the rates table's head row is not on screen");
}

void TestReportView::printWithNothingShownDoesNothing() {
    MainWindow& form = createShownForm();
    usePdfPrinter();
    // Enabled by hand, since no search has run. A click on a disabled button would do nothing and
    // the test would prove nothing.
    printButton(form)->setEnabled(true);

    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QTest::qWait(200);

    QCOMPARE(m_printersMade, 0);
    QVERIFY(!browser().hasView());
    QVERIFY(!browser().isPrinting());
    QCOMPARE(m_fixture->dialogs.shown.size(), 0);

    // A blank page after a reset shows nothing either.
    showAndWait(NumberPage(QStringLiteral("RA000000001RU")));
    // Empties the view but leaves it in place. Print must therefore go by whether a report is
    // shown, not by whether a view exists.
    m_fixture->search().ResetReportView();
    QVERIFY(WaitLoaded(browser()));
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QTest::qWait(200);
    QCOMPARE(m_printersMade, 0);
}

void TestReportView::printWhileLoadingPrintsOnceLoaded() {
    MainWindow& form = createShownForm();
    usePdfPrinter();
    printButton(form)->setEnabled(true);
    QSignalSpy started(&browser(), &ReportBrowser::printStarted);
    QSignalSpy finished(&browser(), &ReportBrowser::printFinished);

    m_fixture->search().ShowReport(NumberPage(QStringLiteral("RA000000001RU")));
    // Makes sure that the click below really falls into the loading time.
    QVERIFY(browser().isLoading());
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QCOMPARE(m_printersMade, 0);
    QVERIFY(browser().printPending());

    QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, kLoadTimeoutMs);
    // The postponed request is carried out once, and the sample taken in the printer source shows
    // that loading was over by then.
    QCOMPARE(m_printersMade, 1);
    QVERIFY(!m_loadingWhenPrinterMade);

    // The view is done with the printer only when it says so.
    bool destroyedWhenViewFinished = true;
    connect(view(), &QWebEngineView::printFinished, this,
            [&] { destroyedWhenViewFinished = *m_printerDestroyed; });
    // Clicks while the print runs are ignored.
    QVERIFY(browser().isPrinting());
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QTest::mouseClick(printButton(form), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kLoadTimeoutMs);
    QCOMPARE(finished.first().first().toBool(), true);
    // Still one printer, so the two clicks during the print were dropped and not queued.
    QCOMPARE(m_printersMade, 1);
    QCOMPARE(destroyedWhenViewFinished, false);
    QVERIFY(*m_printerDestroyed);
    QVERIFY(!browser().isPrinting());
    // The file must have content, since a success signal alone would not show that anything was
    // printed.
    QVERIFY(QFileInfo(m_printFiles.first()).size() > 0);

    // Once done, the next click prints again.
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    // The spy still holds the first print, so the second brings the count to two.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, kLoadTimeoutMs);
    QCOMPARE(m_printersMade, 2);
}

void TestReportView::printWithoutPrinterDoesNothing() {
    createShownForm();
    int asked = 0;
    // Returning no printer is a valid answer of the source and means that nothing is printed. It
    // must raise no error box.
    browser().setPrinterSource([&asked]() -> std::unique_ptr<QPrinter> {
        ++asked;
        return nullptr;
    });
    QSignalSpy started(&browser(), &ReportBrowser::printStarted);
    showAndWait(NumberPage(QStringLiteral("RA000000001RU")));

    m_fixture->search().PrintReport();
    m_fixture->search().PrintReport();

    // The source was asked both times, so the first attempt left no printing or pending state that
    // would block the second.
    QCOMPARE(asked, 2);
    QCOMPARE(started.size(), 0);
    QVERIFY(!browser().isPrinting());
    QVERIFY(!browser().printPending());
    QCOMPARE(m_fixture->dialogs.shown.size(), 0);
}

int main(int argc, char* argv[]) {
    // Started as the program starts: the report view makes the shared
    // graphics context when its module first loads.
    QApplication app(argc, argv);
    // Declared after the application object and so destroyed before it, as widgets must not
    // outlive QApplication. The return value of qExec() becomes the exit code, with 0 when no test
    // failed.
    TestReportView test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_reportview.moc"
