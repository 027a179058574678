// Each failure a peer can produce, on each request of a search and of the
// update: every one ends within its limit, the user sees the outcome the
// program promises for that request, and no file is left half-written.
#include "formfixture.h"
#include "minisigntestkey.h"
#include "servicedouble.h"
#include "socketfaults.h"
#include "testfiles.h"
#include "tracking/httpclient.h"
#include "tracking/trackingapi.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "update/replacementscript.h"
#include "update/updatecheck.h"
#include "update/updatecontext.h"
#include "update/updatenames.h"
#include "updatesitedouble.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "reportview/reportbrowser.h"

namespace {

using Route = ServiceDouble::Route;
using ServiceFault = ServiceDouble::Fault;
using ApiRoute = TrackingApiDouble::Route;
using SiteFault = UpdateSiteDouble::Fault;

// What the user is left with after a search.
enum class Outcome {
    SignInFailed, // panel with the sign-in error text
    SearchFailed, // panel with the search error text, view emptied
    ErrorBox,     // error box, then the closing steps
    Report,       // the report is written and the panel hidden
};

// Generous bound against hangs; the limits themselves are a few seconds.
constexpr qint64 kMustEndWithinMs = 30000;

} // namespace

// QTest::addColumn and QFETCH carry values through the meta-type system, so each enum used as a
// column has to be declared to it. The macro specialises a Qt template and must stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Route)
Q_DECLARE_METATYPE(ApiRoute)
Q_DECLARE_METATYPE(ServiceFault)
Q_DECLARE_METATYPE(SiteFault)
Q_DECLARE_METATYPE(Outcome)

class TestFaultMatrix : public QObject {
    Q_OBJECT

private slots:
    void search_data() {
        QTest::addColumn<Route>("route");
        QTest::addColumn<ServiceFault>("fault");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<Outcome>("outcome");

        // Refusal applies to the whole service and not to one route, so it is a row of its own:
        // the search meets it at its first request, the sign-in.
        QTest::newRow("sign-in: connection refused")
            << Route::SignIn << ServiceFault::None << true << Outcome::SignInFailed;
        const struct {
            const char* name;
            ServiceFault fault;
        } faults[] = {
            {"reset mid-reply", ServiceFault::Reset},
            {"status 500", ServiceFault::Status500},
            {"no answer", ServiceFault::NoAnswer},
            {"stall half-way", ServiceFault::Stall},
            {"redirect loop", ServiceFault::RedirectLoop},
            {"redirect to ftp", ServiceFault::RedirectToOtherScheme},
            {"chunked without end", ServiceFault::ChunkedEndless},
            {"chunked cut short", ServiceFault::ChunkedUnterminated},
            {"over the size cap", ServiceFault::Huge},
            {"no declared charset", ServiceFault::NoCharset},
        };
        // Each route carries the outcome its failure leads to, because the same fault shows
        // differently depending on how far the search had come. With ten faults on three routes
        // and the refused row above, the table has 31 rows.
        const struct {
            const char* name;
            Route route;
            Outcome failure;
        } routes[] = {
            {"sign-in", Route::SignIn, Outcome::SignInFailed},
            {"search", Route::Search, Outcome::SearchFailed},
            {"cash on delivery", Route::CashOnDelivery, Outcome::ErrorBox},
        };
        for (const auto& route : routes)
            for (const auto& fault : faults) {
                // A page without a charset is no failure: it is read byte by byte.
                const Outcome outcome =
                    fault.fault == ServiceFault::NoCharset ? Outcome::Report : route.failure;
                // The formatted name lives only to the end of this statement, which is enough
                // because newRow keeps its own copy.
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(route.name),
                                                                      QLatin1String(fault.name))))
                    << route.route << fault.fault << false << outcome;
            }
    }

    void search() {
        QFETCH(Route, route);
        QFETCH(ServiceFault, fault);
        QFETCH(bool, refuse);
        QFETCH(Outcome, outcome);

        ServiceDouble service;
        // 2 MiB is four times the 512 KiB reply cap set below, so the oversized reply is certain
        // to cross it.
        service.setHugeReplyBytes(2 * 1024 * 1024);
        service.setFault(route, fault);
        if (refuse)
            service.refuseConnections();

        FormFixture fixture;
        // The host, account and reply cap are filled in through the fixture before create() makes
        // the window, so the form starts with them in place.
        ServiceSettings& settings = fixture.services.settings.service;
        settings.host = service.host();
        settings.login = QLatin1String(ServiceDouble::kLogin);
        settings.password = QLatin1String(ServiceDouble::kPassword);
        fixture.services.httpLimits.maxReplyBytes = 512 * 1024;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        // An item with cash on delivery takes the search through all three requests. With another
        // kind of item the cash-on-delivery rows would have no request to fail.
        const QString number = QLatin1String(ServiceDouble::kCashOnDeliveryItem);
        numberBox(form)->setEditText(number);
        QElapsedTimer clock;
        clock.start();
        searchButton(form)->click();
        // The wait is 5 seconds longer than the bound. A search that ends after 32 seconds is thus
        // still seen to end, and the next check fails with the measured time in its message.
        QVERIFY(fixture.waitForSearchEnd(kMustEndWithinMs + 5000));
        QVERIFY2(clock.elapsed() < kMustEndWithinMs, qPrintable(QString::number(clock.elapsed())));

        // The number went into the history whatever happened after.
        QCOMPARE(ReadFile(fixture.appDir() + "barcod.lst"), number.toLatin1() + "\r\n");
        // Whatever the outcome, the window has to be usable again: plain cursors on the number box
        // and the search button, and printing enabled.
        QCOMPARE(numberBox(form)->lineEdit()->cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(searchButton(form)->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(printButton(form)->isEnabled());
        // The panel text and the presence of the page are read once here, because the branches
        // below judge the same two things in different ways.
        const QString panel = busyText(form)->text();
        const bool reportWritten = QFile::exists(fixture.appDir() + "temp.html");

        switch (outcome) {
        case Outcome::SignInFailed:
            QVERIFY(busyPanel(form)->isVisible());
            // Only the two ends of the text are compared, since the part between them depends on
            // the fault. The endings also tell the two failures apart: here a space stands before
            // the line break, while after a failed search it follows the break.
            QVERIFY2(panel.startsWith(QStringLiteral("Не известная ощибка \n")), qPrintable(panel));
            QVERIFY2(panel.endsWith(QStringLiteral(" \nпопробуйте еще раз.")), qPrintable(panel));
            QVERIFY(!reportWritten);
            // A failed sign-in has to stop the search: the service must not have seen a request
            // for the item at all.
            QVERIFY(service.requestsTo("/servlet/track_post_item").isEmpty());
            QVERIFY(fixture.dialogs.errors().isEmpty());
            break;
        case Outcome::SearchFailed:
            QVERIFY(busyPanel(form)->isVisible());
            QVERIFY2(panel.startsWith(QStringLiteral("Не известная ощибка \n")), qPrintable(panel));
            QVERIFY2(panel.endsWith(QStringLiteral("\n попробуйте еще раз.")), qPrintable(panel));
            QVERIFY(!reportWritten);
            // The report view's cursor is checked here as well, because this failure comes after
            // the sign-in, once the search itself is under way.
            QCOMPARE(reportView(form)->cursor().shape(), Qt::ArrowCursor);
            QVERIFY(fixture.dialogs.errors().isEmpty());
            break;
        case Outcome::ErrorBox:
            // The count is checked before first() is called. QCOMPARE leaves the method on a
            // mismatch, so an empty list is never indexed.
            QCOMPARE(fixture.dialogs.errors().size(), 1);
            QVERIFY(!fixture.dialogs.errors().first().isEmpty());
            // Unlike the two panel outcomes, this one reports through the box alone: the panel is
            // hidden again, yet no page may be left on disk.
            QVERIFY(!busyPanel(form)->isVisible());
            QVERIFY(!reportWritten);
            break;
        case Outcome::Report:
            QVERIFY(fixture.dialogs.errors().isEmpty());
            QVERIFY(!busyPanel(form)->isVisible());
            QVERIFY(reportWritten);
            // The page ends with this closing tag and line break, so finding them at the end of
            // the file shows that the writing was not cut short.
            QVERIFY(ReadFile(fixture.appDir() + "temp.html").endsWith("</SCRIPT>\r\n"));
            break;
        }
    }

    // A search through the tracking API: a failure of either request is a
    // failed search with the client's message, the view emptied.
    void searchThroughApi_data() { trackingApi_data(); }

    // Uses the rows of trackingApi_data() but drives them through the window, where trackingApi()
    // below calls the client directly. The route makes no difference to the expected result here:
    // a failure of the second request also ends as a failed search, not in an error box as in
    // search().
    void searchThroughApi() {
        QFETCH(ApiRoute, route);
        QFETCH(ServiceFault, fault);
        QFETCH(bool, fails);

        TrackingApiDouble api;
        api.setHugeReplyBytes(2 * 1024 * 1024);
        api.setFault(route, fault);

        FormFixture fixture;
        ServiceSettings& settings = fixture.services.settings.service;
        // Switches the search from the web pages to the API. The address is that of the double,
        // which answers both requests.
        settings.api = ServiceApi::TrackingApi;
        settings.apiUrl = api.url();
        settings.login = QLatin1String(TrackingApiSamples::kLogin);
        settings.password = QLatin1String(TrackingApiSamples::kPassword);
        fixture.services.httpLimits.maxReplyBytes = 512 * 1024;
        MainWindow& form = fixture.create();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        const QString number = QLatin1String(TrackingApiSamples::kCashOnDeliveryItem);
        numberBox(form)->setEditText(number);
        QElapsedTimer clock;
        clock.start();
        searchButton(form)->click();
        QVERIFY(fixture.waitForSearchEnd(kMustEndWithinMs + 5000));
        QVERIFY2(clock.elapsed() < kMustEndWithinMs, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(ReadFile(fixture.appDir() + "barcod.lst"), number.toLatin1() + "\r\n");
        QCOMPARE(numberBox(form)->lineEdit()->cursor().shape(), Qt::ArrowCursor);
        QVERIFY(printButton(form)->isEnabled());
        // Checked ahead of the branch because it holds for success and failure alike: on this path
        // failures are shown in the panel only.
        QVERIFY(fixture.dialogs.errors().isEmpty());
        const QString panel = busyText(form)->text();
        const bool reportWritten = QFile::exists(fixture.appDir() + "temp.html");
        // These are the rows without a declared charset. The answer is still readable, so a
        // complete page is expected and the panel checks below do not apply.
        if (!fails) {
            QVERIFY(!busyPanel(form)->isVisible());
            QVERIFY(ReadFile(fixture.appDir() + "temp.html").endsWith("</SCRIPT>\r\n"));
            return;
        }
        QVERIFY(busyPanel(form)->isVisible());
        QVERIFY2(panel.startsWith(QStringLiteral("Не известная ощибка \n")), qPrintable(panel));
        QVERIFY2(panel.endsWith(QStringLiteral("\n попробуйте еще раз.")), qPrintable(panel));
        QVERIFY(!reportWritten);
        QCOMPARE(reportView(form)->cursor().shape(), Qt::ArrowCursor);
    }

    // The tracking API's two requests (history, then the cash-on-delivery
    // events): every peer failure ends within its limit as an error that
    // names it, never as a fault of the service nor as an answer.
    void trackingApi_data() {
        QTest::addColumn<ApiRoute>("route");
        QTest::addColumn<ServiceFault>("fault");
        // A plain flag is enough, since both requests fail in the same manner and only the missing
        // charset is harmless.
        QTest::addColumn<bool>("fails");

        const struct {
            const char* name;
            ServiceFault fault;
        } faults[] = {
            {"connection refused", ServiceFault::Refuse},
            {"reset mid-reply", ServiceFault::Reset},
            {"status 500 without a fault", ServiceFault::Status500},
            {"no answer", ServiceFault::NoAnswer},
            {"stall half-way", ServiceFault::Stall},
            {"redirect loop", ServiceFault::RedirectLoop},
            {"redirect to ftp", ServiceFault::RedirectToOtherScheme},
            {"chunked without end", ServiceFault::ChunkedEndless},
            {"chunked cut short", ServiceFault::ChunkedUnterminated},
            {"over the size cap", ServiceFault::Huge},
            {"no declared charset", ServiceFault::NoCharset},
        };
        // Eleven faults on two routes give 22 rows. A refused connection is one of the faults
        // here, set per route, so the second request can be refused after the first has succeeded.
        const struct {
            const char* name;
            ApiRoute route;
        } routes[] = {
            {"history", ApiRoute::History},
            {"cash-on-delivery events", ApiRoute::CashOnDelivery},
        };
        for (const auto& route : routes)
            for (const auto& fault : faults)
                // An answer without a charset is read as XML says: UTF-8.
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(route.name),
                                                                      QLatin1String(fault.name))))
                    << route.route << fault.fault << (fault.fault != ServiceFault::NoCharset);
    }

    void trackingApi() {
        QFETCH(ApiRoute, route);
        QFETCH(ServiceFault, fault);
        QFETCH(bool, fails);

        TrackingApiDouble api;
        api.setHugeReplyBytes(2 * 1024 * 1024);
        api.setFault(route, fault);
        // The time limits of 1, 2 and 10 seconds lie well below the 30-second bound, so a request
        // that ignores them shows up as a failure of the clock check. The 512 KiB cap is a quarter
        // of the oversized reply.
        HttpLimits limits;
        limits.connectTimeout = std::chrono::milliseconds(1000);
        limits.stallTimeout = std::chrono::seconds(2);
        limits.totalTimeout = std::chrono::seconds(10);
        limits.maxReplyBytes = 512 * 1024;
        HttpClient http(limits);
        TrackingApiClient client(http, api.url());
        const QString number = QLatin1String(TrackingApiSamples::kCashOnDeliveryItem);
        const TrackingApiAccount account{QLatin1String(TrackingApiSamples::kLogin),
                                         QLatin1String(TrackingApiSamples::kPassword)};

        QElapsedTimer clock;
        clock.start();
        QString failure;
        // Both counts are assigned only when their call returns, so they record how far the client
        // came: a throw from the first call leaves 0 and 0, a throw from the second leaves 3 and
        // 0.
        int records = 0;
        int events = 0;
        try {
            records = int(client.OperationHistory(number, account).size());
            events = int(client.PostalOrderEventsForMail(number, account).size());
        } catch (const TrackingApiFault& apiFault) {
            // Caught ahead of Error to keep the two apart: a broken connection or a bare status
            // 500 must not be presented as an answer in which the service itself reports a fault.
            // QFAIL ends the row at once.
            QFAIL(qPrintable(QStringLiteral("taken for a fault of the service: ") +
                             apiFault.message()));
        } catch (const Error& error) {
            // The message is kept rather than judged here, so that the time check runs first for
            // failing and succeeding rows alike.
            failure = error.message();
        }
        QVERIFY2(clock.elapsed() < kMustEndWithinMs, qPrintable(QString::number(clock.elapsed())));

        if (!fails) {
            // The message is passed along so that an unexpected error appears in the test log
            // instead of only a wrong count.
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            QCOMPARE(records, 3);
            QCOMPARE(events, 2);
            return;
        }
        // An empty text would mean that the calls returned normally or that the error said nothing
        // about its cause; either one fails the row.
        QVERIFY(!failure.isEmpty());
        // A failed history request sends nothing more.
        if (route == ApiRoute::History)
            QCOMPARE(events, 0);
        else
            QCOMPARE(records, 3);
    }

    // An empty file name means that no file gets a fault. The last two columns are separate
    // expectations, because the program and the additional file succeed or fail independently of
    // each other.
    void update_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<SiteFault>("fault");
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<bool>("updateStarted");
        QTest::addColumn<bool>("extraInstalled");

        QTest::newRow("site: connection refused")
            << QString() << SiteFault::None << true << false << false;
        // The control row: with nothing broken both parts must succeed, which shows that the
        // failures in the other rows come from their faults and not from the set-up.
        QTest::newRow("no fault") << QString() << SiteFault::None << false << true << true;
        const struct {
            const char* name;
            SiteFault fault;
        } faults[] = {
            {"reset mid-reply", SiteFault::Reset},
            {"status 500", SiteFault::Status500},
            {"no answer", SiteFault::NoAnswer},
            {"stall half-way", SiteFault::Stall},
            {"redirect loop", SiteFault::RedirectLoop},
            {"redirect to ftp", SiteFault::RedirectToOtherScheme},
            {"chunked without end", SiteFault::ChunkedEndless},
            {"body longer than announced", SiteFault::ShortLength},
            {"no length announced", SiteFault::NoContentLength},
            {"trickles a few bytes a second", SiteFault::Trickle},
            {"announces 10^12 bytes", SiteFault::HugeLength},
        };
        // Without the version file nothing is known to fetch, so neither part happens. A fault on
        // the program or its signature stops the replacement but still lets extra.dat in, and a
        // fault on extra.dat or its signature does the reverse. Five files with eleven faults and
        // the two rows above make 57 rows.
        const struct {
            const char* name;
            bool updateStarted;
            bool extraInstalled;
        } files[] = {
            {VersionFileName, false, false},      {"zelmora.tmp", false, true},
            {"zelmora.tmp.minisig", false, true}, {"extra.dat", true, false},
            {"extra.dat.minisig", true, false},
        };
        for (const auto& file : files)
            for (const auto& fault : faults)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(file.name),
                                                                      QLatin1String(fault.name))))
                    << QString::fromLatin1(file.name) << fault.fault << false << file.updateStarted
                    << file.extraInstalled;
    }

    // Publishes a small signed release on a local double, breaks at most one of its files, runs
    // the update once and then compares the program folder with what the row allows to be there.
    void update() {
        QFETCH(QString, file);
        QFETCH(SiteFault, fault);
        QFETCH(bool, refuse);
        QFETCH(bool, updateStarted);
        QFETCH(bool, extraInstalled);

        QTemporaryDir directory;
        // The trailing slash matters: the paths below are made by appending a file name directly
        // to this string.
        const QString appDir = directory.path() + QLatin1Char('/');
        const QByteArray oldProgram("old program");
        QVERIFY(WriteFile(appDir + "zelmora", oldProgram));

        // One key pair serves both sides: it signs the published files here, and its public half
        // goes into the settings below, so the signatures match whenever they arrive whole.
        const MinisignTestKey key;
        // The contents are 12 × 2000 = 24000 and 11 × 3000 = 33000 bytes, long enough for a broken
        // transfer to leave a real part of a file behind, which the comparisons at the end would
        // reveal.
        const QByteArray newProgram = QByteArray("new program ").repeated(2000);
        const QByteArray extra = QByteArray("additional ").repeated(3000);
        UpdateSiteDouble site;
        site.setFile(VersionFileName, "1.0.0.14\r\nZelmora 1.0.0.14\r\nextra.dat\r\n");
        site.setFile(UpdateTempFileName, newProgram);
        // The signed comment names the file and, for the program, its version as well. It has to
        // agree with the version file above; the comment for extra.dat carries only the name.
        site.setFile("zelmora.tmp.minisig",
                     key.sign(newProgram, "file:zelmora.tmp version:1.0.0.14"));
        site.setFile("extra.dat", extra);
        site.setFile("extra.dat.minisig", key.sign(extra, "file:extra.dat"));
        if (!file.isEmpty())
            site.setFault(file, fault);

        UpdateSettings settings;
        // For the refused row the address points to a loopback host on which nothing listens, so
        // the site double goes unused.
        settings.siteUrl =
            refuse ? QStringLiteral("http://%1/").arg(UnusedLoopbackHost()) : site.url();
        settings.publicKey = key.publicKeyLine();
        UpdateContext context = MakeUpdateContext(settings, appDir);
        context.releaseNeedsModule = false; // the program and extra.dat are published here
        context.ownVersion = QStringLiteral("1.0.0.13");
        context.executablePath = appDir + "zelmora";
        // Short limits keep the rows that have to wait one out, such as no answer or a trickling
        // body, far from the 30-second bound.
        context.limits.connectTimeout = std::chrono::milliseconds(1000);
        context.limits.speedWindow = std::chrono::seconds(2);
        int scriptsStarted = 0;
        // Stands in for launching the replacement script: it counts the calls and reports success,
        // so nothing is really executed. The counter is captured by reference and read after
        // RunSelfUpdate has returned.
        context.startScript = [&scriptsStarted](const ReplacementScript&, const UpdateLock&) {
            ++scriptsStarted;
            return ScriptStart{true, {}};
        };

        QElapsedTimer clock;
        clock.start();
        const bool started = RunSelfUpdate(context);
        QVERIFY2(clock.elapsed() < kMustEndWithinMs, qPrintable(QString::number(clock.elapsed())));

        // The return value, the number of launches and the script file on disk have to tell the
        // same story. A script left behind without a launch, or launched twice, fails the row.
        QCOMPARE(started, updateStarted);
        QCOMPARE(scriptsStarted, updateStarted ? 1 : 0);
        QCOMPARE(QFile::exists(appDir + ReplacementScriptName), updateStarted);
        // The running program is only ever replaced by the script, never here.
        QCOMPARE(ReadFile(appDir + "zelmora"), oldProgram);
        // An additional file is there whole or not at all.
        if (extraInstalled)
            QCOMPARE(ReadFile(appDir + "extra.dat"), extra);
        else
            QVERIFY(!QFile::exists(appDir + "extra.dat"));
        // Nothing half-written beside the program.
        // The update lock stays for good.
        QStringList expected{"zelmora", DownloadDirectoryName, UpdateLockFileName};
        // The expected listing grows with what the row allows, so a missing file and a leftover
        // one both show up in the final comparison.
        if (extraInstalled)
            expected << "extra.dat";
        if (updateStarted)
            expected << ReplacementScriptName;
        // Hidden entries are listed too, so a leftover whose name begins with a dot cannot escape
        // the comparison.
        QStringList present =
            QDir(appDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // When the site refuses the connection, the download folder may exist or not. It is
        // therefore taken out of both lists, while in all other rows it must be there.
        if (refuse)
            present.removeAll(DownloadDirectoryName);
        else
            QVERIFY(present.contains(DownloadDirectoryName));
        if (refuse)
            expected.removeAll(DownloadDirectoryName);
        // The expected names were appended in the order of the conditions above, so both lists are
        // sorted to compare them as sets.
        present.sort();
        expected.sort();
        QCOMPARE(present, expected);
    }
};

// Written out instead of using QTEST_MAIN because Qt wants this attribute set before the
// application object is constructed.
int main(int argc, char* argv[]) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestFaultMatrix test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_faultmatrix.moc"
