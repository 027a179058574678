// The program switched to the official tracking API, against its double:
// typing each sample number shows its report and prints it; an unknown
// item, a refused account, faults and failed requests end the search as the
// window's failed search does. Runs under a real X server (xvfb) because
// showing and printing a report start Qt WebEngine.

#include "formfixture.h"
#include "gui/settings.h"
#include "reportview/reportbrowser.h"
#include "testfiles.h"
#include "tracking/passwordstore.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <map>

using Route = TrackingApiDouble::Route;
namespace Samples = TrackingApiSamples;

namespace {

// One limit in milliseconds for the slow steps: loading the page, printing it and the pdftoppm
// run.
constexpr int kTimeoutMs = 60000;

// A failed search shows this prefix, then the reason, then kSearchSuffix. The tests compare these
// characters exactly, the trailing blank and line break included.
const QString kErrorPrefix = QStringLiteral("Не известная ощибка \n");
const QString kSearchSuffix = QStringLiteral("\n попробуйте еще раз.");
// Expected between the prefix and the suffix, as the reason of a failure.
const QString kRefused =
    QStringLiteral("Служба отслеживания не приняла имя пользователя или пароль.");
// Expected alone, without the prefix and suffix: an unknown item is an answer of the service and
// not a failure.
const QString kNotFound = QStringLiteral("Сведения об отправлении не найдены.");

// A keyring in memory that records what the program did with it.
class MemoryPasswordStore final : public PasswordStore {
public:
    // An entry that was never written gives nullopt, which differs from an entry holding an empty
    // password.
    std::optional<QString> read(const QString& entry) override {
        const auto found = entries.find(entry);
        if (found == entries.end())
            return std::nullopt;
        return found->second;
    }
    void write(const QString& entry, const QString& password) override {
        entries[entry] = password;
    }
    // The call is noted even when no such entry exists, so the list shows what the program asked
    // for and not what was really deleted.
    void remove(const QString& entry) override {
        removed.append(entry);
        entries.erase(entry);
    }

    // Keyed by the account text that accountEntry() builds.
    std::map<QString, QString> entries;
    QStringList removed;
};

// True when none of these widgets shows the wait cursor. A widget without a cursor of its own
// reports its parent's, so a wait cursor left on the window is found here as well. The casts give
// the list one element type.
bool noneWaits(MainWindow& form) {
    for (QWidget* widget :
         {static_cast<QWidget*>(numberBox(form)),
          static_cast<QWidget*>(numberBox(form)->lineEdit()),
          static_cast<QWidget*>(searchButton(form)), static_cast<QWidget*>(titleText(form)),
          static_cast<QWidget*>(hintLabel(form)), static_cast<QWidget*>(busyPanel(form)),
          static_cast<QWidget*>(reportView(form))})
        if (widget->cursor().shape() == Qt::WaitCursor)
            return false;
    return true;
}

// Counts pixels with a grey value below 160 of 255, so mid-grey strokes count and a white page
// gives 0. An image that could not be loaded has no pixels and gives 0 too.
int darkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                ++dark;
    return dark;
}

// A window whose settings come from the environment, switched to the API
// double the way a user switches the program.
struct ApiSearchFixture {
    // With passwordInEnvironment false the settings carry no password, and the program has to turn
    // to the store or to the prompt.
    explicit ApiSearchFixture(bool passwordInEnvironment = true) {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API"), QStringLiteral("tracking-api"));
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API_URL"), api.url());
        environment.insert(QStringLiteral("ZELMORA_SERVICE_LOGIN"), QLatin1String(Samples::kLogin));
        if (passwordInEnvironment)
            environment.insert(QStringLiteral("ZELMORA_SERVICE_PASSWORD"),
                               QLatin1String(Samples::kPassword));
        // The argument list is empty, so the values set above cannot be overridden from a command
        // line.
        fixture.services.settings = ReadSettings(QStringList{}, environment);
        // The store is shared with the window's services, so a test can plant a password before
        // the search and read the removals after it.
        fixture.services.passwordStore = store;
        // A fixed size makes the place of the busy panel predictable: half of 803 by 470, rounded
        // down, is the point (401, 235) used in unknownItemIsNotFound.
        fixture.services.outerSize = [] { return QSize(803, 470); };
    }

    // The first call creates the window and later calls return the same one. Whatever the window
    // needs at creation must be set up before the first call of form() or search().
    MainWindow& form() { return fixture.shell ? fixture.window() : fixture.create(); }

    // Types the number into the box and presses Enter, as a user does.
    void search(const QString& number) {
        MainWindow& window = form();
        numberBox(window)->setFocus();
        numberBox(window)->lineEdit()->clear();
        QTest::keyClicks(numberBox(window)->lineEdit(), number);
        QTest::keyClick(numberBox(window), Qt::Key_Return);
        // QVERIFY returns from this helper alone. When the wait fails the test is marked as
        // failed, but the calling test function still runs on.
        QVERIFY(fixture.waitForSearchEnd());
    }

    QString reportPath() const { return fixture.reportPath(); }

    QString accountEntry() const {
        return QLatin1String(Samples::kLogin) + QStringLiteral("@127.0.0.1:") +
               QString::number(api.port());
    }

    // Declared before the fixture because members are destroyed in reverse order: the window goes
    // first, while the double it talks to still exists.
    TrackingApiDouble api;
    std::shared_ptr<MemoryPasswordStore> store = std::make_shared<MemoryPasswordStore>();
    FormFixture fixture;
};

} // namespace

// Qt Test pairs a slot with the slot of the same name ending in _data and runs it once per row of
// that table.
class TestApiSearch : public QObject {
    Q_OBJECT

private slots:
    void sampleIsShownAndPrinted_data();
    void sampleIsShownAndPrinted();
    void unknownItemIsNotFound();
    void refusedAccount_data();
    void refusedAccount();
    void failedRequests_data();
    void failedRequests();
    void failedEventsKeepTheHistory_data();
    void failedEventsKeepTheHistory();
};

// The last column decides whether a second request, the one for payment events, is expected.
void TestApiSearch::sampleIsShownAndPrinted_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expectedFile");
    QTest::addColumn<bool>("cashOnDelivery");
    QTest::newRow("domestic") << QString::fromLatin1(Samples::kDomesticItem)
                              << QStringLiteral("api-domestic.html") << false;
    QTest::newRow("international") << QString::fromLatin1(Samples::kInternationalItem)
                                   << QStringLiteral("api-international.html") << false;
    QTest::newRow("cash on delivery") << QString::fromLatin1(Samples::kCashOnDeliveryItem)
                                      << QStringLiteral("api-cashondelivery.html") << true;
}

// Follows one number from the keyboard to paper: the search, the page on disk, the page in the
// view, then a PDF print turned into images whose dark pixels are counted. The pdftoppm program
// must be installed.
void TestApiSearch::sampleIsShownAndPrinted() {
    QFETCH(QString, number);
    QFETCH(QString, expectedFile);
    QFETCH(bool, cashOnDelivery);

    ApiSearchFixture s;
    MainWindow& form = s.form();
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    ReportBrowser& browser = *reportView(form);
    QTemporaryDir printed;
    QVERIFY(printed.isValid());
    const QString pdf = printed.filePath(QStringLiteral("report.pdf"));
    // Each print gets a new printer that writes to the PDF file, so no real printer or dialog is
    // involved. The path is captured by value because the browser keeps the function.
    browser.setPrinterSource([pdf] {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return printer;
    });
    // Set up before the search, so a load that ends while the search is still being waited for is
    // not missed.
    QSignalSpy loaded(&browser, &ReportBrowser::loadFinished);

    s.search(number);

    // One history request, and the payment events only for cash on delivery.
    QCOMPARE(s.api.requestsTo(Route::History).size(), 1);
    QCOMPARE(s.api.requestsTo(Route::CashOnDelivery).size(), cashOnDelivery ? 1 : 0);
    // The total shows that nothing was sent to other routes: 2 requests with cash on delivery,
    // otherwise 1.
    QCOMPARE(s.api.requests().size(), cashOnDelivery ? 2 : 1);
    QVERIFY(s.fixture.dialogs.shown.isEmpty());

    // The search closed as a successful one does.
    QCOMPARE(numberBox(form)->currentText(), number);
    QCOMPARE(numberBox(form)->itemText(0), number);
    // isVisibleTo asks whether the panel would show if the form did, so the result does not depend
    // on the state of the form itself.
    QVERIFY(!busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());

    // The page written is the one the records make, byte for byte.
    const QByteArray expected =
        ReadFile(QFINDTESTDATA(QStringLiteral("../../report/data/") + expectedFile));
    // Without this check a test file that was not found would equal a report that was not written,
    // both being empty.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(ReadFile(s.reportPath()), expected);

    // The view shows it.
    QCOMPARE(browser.currentUrl(), QUrl::fromLocalFile(s.reportPath()));
    QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), kTimeoutMs);
    // The view may report more than one load; the last one is the report.
    QCOMPARE(loaded.last().first().toBool(), true);

    // And the Print button prints it.
    QSignalSpy finished(&browser, &ReportBrowser::printFinished);
    // The spy above exists before the click because printing ends later, in the event loop.
    QTest::mouseClick(printButton(form), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, kTimeoutMs);
    QCOMPARE(finished.first().first().toBool(), true);
    QProcess render;
    // Renders at 40 dots per inch, enough to tell ink from blank paper. The images go beside the
    // PDF under names starting with "page", which the filter below picks up.
    render.start(QStringLiteral("pdftoppm"),
                 {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"), pdf,
                  printed.filePath(QStringLiteral("page"))});
    // This is also false when pdftoppm could not be started.
    QVERIFY(render.waitForFinished(kTimeoutMs));
    QCOMPARE(render.exitCode(), 0);
    // Keeps the highest count over the pages, so a blank last page does no harm: counts of 900 and
    // 0 give 900. With no image at all it stays 0 and the check fails.
    int darkest = 0;
    for (const QFileInfo& page :
         QDir(printed.path()).entryInfoList({QStringLiteral("page*.png")}, QDir::Files))
        darkest = std::max(darkest, darkPixels(QImage(page.absoluteFilePath())));
    QVERIFY2(darkest > 100, "every printed page is blank");
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// A successful search comes first, so that there is a page on disk and in the view for the failed
// search to leave alone or to clear.
void TestApiSearch::unknownItemIsNotFound() {
    ApiSearchFixture s;
    MainWindow& form = s.form();
    s.search(QString::fromLatin1(Samples::kDomesticItem));
    const QByteArray shownPage = ReadFile(s.reportPath());
    QVERIFY(!shownPage.isEmpty());
    // Forgets the request of the first search; the counts below are about the second one.
    s.api.clearRequests();

    s.search(QString::fromLatin1(Samples::kUnknownItem));

    QCOMPARE(s.api.requestsTo(Route::History).size(), 1);
    QCOMPARE(s.api.requests().size(), 1);
    QCOMPARE(busyText(form)->text(), kNotFound);
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    // The centre of the 803 by 470 outer size less the offsets, which puts the panel's corner at
    // (245, 207).
    QCOMPARE(busyPanel(form)->pos(), QPoint(401 - 156, 235 - 28));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    // As a failed search: the view is emptied, the last page is neither
    // rewritten nor deleted.
    QVERIFY(!reportView(form)->currentUrl().isLocalFile());
    QCOMPARE(ReadFile(s.reportPath()), shownPage);
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// The rows vary where the password came from and why it was refused. A refused password is dropped
// from the store when it came from there; one set in the environment leaves the store untouched.
void TestApiSearch::refusedAccount_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("rememberedPassword"); // empty: from the environment
    QTest::addColumn<bool>("forgotten");
    QTest::newRow("remembered password refused")
        << QString::fromLatin1(Samples::kDomesticItem) << QStringLiteral("wrong-one") << true;
    // The password is the right one here; the refusal comes with the item number, and the entry is
    // dropped all the same.
    QTest::newRow("the service refuses the account for this item")
        << QString::fromLatin1(Samples::kAuthorizationFaultItem)
        << QString::fromLatin1(Samples::kPassword) << true;
    QTest::newRow("password from the environment stays")
        << QString::fromLatin1(Samples::kAuthorizationFaultItem) << QString() << false;
}

void TestApiSearch::refusedAccount() {
    QFETCH(QString, number);
    QFETCH(QString, rememberedPassword);
    QFETCH(bool, forgotten);

    // The password is put into the environment exactly when the row has no remembered one, so
    // there is one source at a time.
    ApiSearchFixture s(rememberedPassword.isEmpty());
    if (!rememberedPassword.isEmpty())
        s.store->entries[s.accountEntry()] = rememberedPassword;
    MainWindow& form = s.form();
    s.search(number);

    // A refusal is not tried again with the same password.
    QCOMPARE(s.api.requests().size(), 1);
    QCOMPARE(busyText(form)->text(), kErrorPrefix + kRefused + kSearchSuffix);
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(!QFile::exists(s.reportPath()));
    QCOMPARE(s.store->removed, forgotten ? QStringList{s.accountEntry()} : QStringList{});
    QVERIFY(s.fixture.dialogs.shown.isEmpty());

    // Forgotten: the next search asks for the password again.
    s.fixture.dialogs.queuePasswordAnswer(std::nullopt);
    s.search(QString::fromLatin1(Samples::kDomesticItem));
    QCOMPARE(s.fixture.dialogs.passwordPrompts(), forgotten ? 1 : 0);
}

void TestApiSearch::failedRequests_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("fault"); // a fault of the events request; -1: none
    QTest::addColumn<bool>("refuse");
    QTest::addColumn<QString>("messagePart");
    // The request gets through and the service answers with a fault, whose own words must reach
    // the user.
    QTest::newRow("history fault: the service's reason")
        << QStringLiteral("1457235601234A") << -1 << false
        << QString::fromUtf8(Samples::kBarcodeReason);
    // Nothing listens, so the reason comes from the network layer; a part of it is compared
    // without regard to case.
    QTest::newRow("service unreachable")
        << QString::fromLatin1(Samples::kDomesticItem) << -1 << true << QStringLiteral("connect");
}

void TestApiSearch::failedEventsKeepTheHistory_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("events request broken off") << int(PeerFault::Reset) << QString();
    QTest::newRow("events request answered with 500")
        << int(PeerFault::Status500) << QStringLiteral("500 Internal Server Error");
}

// The history already fetched is shown; a line says the payment events
// could not be fetched, and why.
void TestApiSearch::failedEventsKeepTheHistory() {
    QFETCH(int, fault);
    QFETCH(QString, reason);
    ApiSearchFixture s;
    // The fault is set for the events route alone, so the history request before it succeeds.
    s.api.setFault(Route::CashOnDelivery, PeerFault(fault));
    MainWindow& form = s.form();
    s.search(QString::fromLatin1(Samples::kCashOnDeliveryItem));

    QCOMPARE(s.api.requestsTo(Route::CashOnDelivery).size(), 1);
    QVERIFY2(!busyPanel(form)->isVisibleTo(&form), qPrintable(busyText(form)->text()));
    QVERIFY(noneWaits(form));
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
    // Every row of the history, as the full report shows it.
    const QByteArray bytes = ReadFile(s.reportPath());
    // The page of the same item with its events serves as the list of rows that must still be
    // there. Both pages are compared as raw bytes.
    const QByteArray full = ReadFile(QFINDTESTDATA("../../report/data/api-cashondelivery.html"));
    int historyRows = 0;
    for (const QByteArray& row : full.split('\n'))
        if (row.startsWith("<TR VALIGN=\"top\" CLASS=\"row_1_light\">")) {
            ++historyRows;
            QVERIFY2(bytes.contains(row), row.constData());
        }
    // Guards the loop above: if the row markup changed, no row would match and the loop would
    // check nothing.
    QVERIFY(historyRows > 0);
    // The page is windows-1251.
    QStringEncoder windows1251("windows-1251");
    const QByteArray line = windows1251.encode(QStringLiteral(
        "<P CLASS=\"page_TEXT\">Не удалось получить сведения о наложенном платеже: "));
    const qsizetype at = bytes.indexOf(line);
    QVERIFY2(at >= 0, bytes.constData());
    // The text between the fixed words and the closing tag. With the words at 100, 60 bytes long,
    // and the tag at 190, it takes 190 - 100 - 60 = 30 bytes from 160.
    const QByteArray rest =
        bytes.mid(at + line.size(), bytes.indexOf("</P>", at) - at - line.size());
    QVERIFY2(!rest.isEmpty(), bytes.constData());
    QVERIFY2(rest.contains(reason.toLatin1()), rest.constData());
}

// Checks what failures unrelated to the account have in common: the framed message, no page
// written, the print button still usable and the stored password kept.
void TestApiSearch::failedRequests() {
    QFETCH(QString, number);
    QFETCH(int, fault);
    QFETCH(bool, refuse);
    QFETCH(QString, messagePart);

    ApiSearchFixture s;
    if (fault >= 0)
        s.api.setFault(Route::CashOnDelivery, PeerFault(fault));
    if (refuse)
        s.api.refuseConnections();
    MainWindow& form = s.form();
    s.search(number);

    const QString text = busyText(form)->text();
    QVERIFY2(text.startsWith(kErrorPrefix), qPrintable(text));
    QVERIFY2(text.endsWith(kSearchSuffix), qPrintable(text));
    // Prefix and suffix alone would pass the two checks above; the length shows that a reason
    // stands between them.
    QVERIFY2(text.size() > kErrorPrefix.size() + kSearchSuffix.size(), qPrintable(text));
    QVERIFY2(text.contains(messagePart, Qt::CaseInsensitive), qPrintable(text));
    QVERIFY(busyPanel(form)->isVisibleTo(&form));
    QVERIFY(noneWaits(form));
    QVERIFY(printButton(form)->isEnabled());
    QVERIFY(!QFile::exists(s.reportPath()));
    QVERIFY(s.store->removed.isEmpty());
    QVERIFY(s.fixture.dialogs.shown.isEmpty());
}

// Written out because the attribute has to be set before the application object exists, and
// QTEST_MAIN would create that object itself.
int main(int argc, char* argv[]) {
    // The web view is created after the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestApiSearch test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_apisearch.moc"
