// The search controller without a window or a display: a view that records
// what it is told, the recorded dialogs, and the service doubles on loopback.
// The requests run on the controller's own thread as in the program.

#include "gui/search/searchcontroller.h"
#include "gui/search/searchview.h"
#include "recordingdialogs.h"
#include "reportview/programmodule.h"
#include "servicedouble.h"
#include "slowlookup.h"
#include "testfiles.h"
#include "tracking/sitetrackingservice.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <new>
#include <stdexcept>
#include <thread>

namespace {

namespace Samples = TrackingApiSamples;

// The window as the controller sees it, reduced to what it was told last.
class RecordingView final : public SearchView {
public:
    QString numberText() const override { return number; }
    void setNumberText(const QString& text) override { number = text; }
    QStringList historyEntries() const override { return history; }
    // Sets the entries and the box's text together, so a test reading number after a search sees
    // what the controller put back, not only what was typed.
    void showHistory(const QStringList& entries, const QString& text) override {
        history = entries;
        number = text;
    }
    void setPrintEnabled(bool enabled) override { printEnabled = enabled; }
    void showSearching(bool busy) override { searching = busy; }
    // Raises the panel as well as wording it, whereas setPanelText() leaves visibility alone. A
    // test can so tell a panel that was shown from one that was merely reworded.
    void showPanel(const QString& text) override {
        panelText = text;
        panelVisible = true;
    }
    void setPanelText(const QString& text) override { panelText = text; }
    // The text stays, so panelText by itself does not prove that anything is on view; panelVisible
    // has to be read with it.
    void hidePanel() override { panelVisible = false; }
    void showWaitCursors() override { waitCursors = true; }
    void restoreCursors(bool) override { waitCursors = false; }
    void showReportFile(const QString& path) override { reportFile = path; }
    // Clearing the path means an empty reportFile stands both for a report never shown and for one
    // taken off the view.
    void emptyReportView() override {
        reportFile.clear();
        ++emptied;
    }
    void printReport() override { ++prints; }
    QWidget* boxParent() override { return nullptr; }

    QString number;
    QStringList history;
    bool printEnabled = false;
    bool searching = false;
    QString panelText;
    bool panelVisible = false;
    bool waitCursors = false;
    QString reportFile;
    int emptied = 0;
    int prints = 0;
};

// Test tables carry this as an int column and the test casts it back, which spares registering the
// enum as a metatype.
enum class Service { Site, Api };

// A controller over a recording view in a temporary application directory,
// asking the site double or the API double.
struct ControllerFixture {
    // Fills services but makes no controller yet, so a test can still change a host, a limit or
    // the service factory before its first call of controller() or search().
    explicit ControllerFixture(Service service = Service::Site) {
        services.dialogs = &dialogs;
        const QString app = directory.path() + QLatin1Char('/');
        // The string is captured by value because the function is called after this constructor
        // has returned. The closing slash makes the directory ready for a file name to be
        // appended.
        services.applicationDirectory = [app] { return app; };
        services.httpLimits.connectTimeout = std::chrono::milliseconds(2000);
        services.httpLimits.stallTimeout = std::chrono::milliseconds(2000);
        // The total of 5 s is below the 10 s that search() waits, so a request that hangs ends by
        // its own limit before the test gives up on it.
        services.httpLimits.totalTimeout = std::chrono::milliseconds(5000);
        ServiceSettings& settings = services.settings.service;
        if (service == Service::Api) {
            settings.api = ServiceApi::TrackingApi;
            settings.apiUrl = api.url();
            settings.login = QLatin1String(Samples::kLogin);
            settings.password = QLatin1String(Samples::kPassword);
        } else {
            settings.host = site.host();
            settings.login = QLatin1String(ServiceDouble::kLogin);
            settings.password = QLatin1String(ServiceDouble::kPassword);
        }
    }

    // Makes the controller on first use and returns the same one afterwards. The spy is attached
    // in the same step, before a search can start, so it counts from the very first end.
    SearchController& controller() {
        if (!made) {
            made = std::make_unique<SearchController>(view, services);
            made->setHistoryFilePath(directory.path() + QStringLiteral("/barcod.lst"));
            finished = std::make_unique<QSignalSpy>(made.get(), &SearchController::searchFinished);
        }
        return *made;
    }

    // Types number and presses Search; waits until the search has ended.
    void search(const QString& number) {
        view.number = number;
        // Before the first controller() call there is no spy, hence the 0. On a second search the
        // count is already 1 and has to become 2, which lets one fixture run several searches.
        const qsizetype before = finished ? finished->size() : 0;
        controller().Search();
        // Waiting this way runs the event loop, which the end posted from the search's thread
        // needs in order to arrive. A failed check here returns from this helper alone; the
        // calling test carries on and its own checks run too.
        QVERIFY(QTest::qWaitFor([this] { return !made->isSearching(); }, 10000));
        // Nothing more arrives later.
        QTest::qWait(20);
        // Exactly one more, counted after another 20 ms of events, so a search that signals its
        // end twice fails as surely as one that signals none.
        QCOMPARE(finished->size(), before + 1);
    }

    QString reportPath() const { return directory.path() + QStringLiteral("/temp.html"); }

    // Declaration order matters: members are destroyed from the bottom up, so the spy and the
    // controller go before the view, dialogs, services and doubles they use, and the directory is
    // removed last.
    QTemporaryDir directory;
    // Both doubles exist whichever is asked, so a test can also check that the other one received
    // nothing.
    ServiceDouble site;
    TrackingApiDouble api;
    RecordingDialogs dialogs;
    ShellServices services;
    ProgramModule module{QStringList{}};
    RecordingView view;
    std::unique_ptr<SearchController> made;
    std::unique_ptr<QSignalSpy> finished;
};

const QString kBusy = QStringLiteral("Ждите... идет поиск.");

// The site's service whose search, once signed in for real, throws what the
// program never expects there: no Error.
class FaultyService final : public TrackingService {
public:
    FaultyService(HttpClient& http, const QString& host, std::function<void()> fault)
        : m_site(http, host), m_fault(std::move(fault)) {}

    // Goes to the real sign-in, so the fault strikes in the middle of a search that has already
    // exchanged a request with the double.
    void SignIn(const ServiceAccount& account, QStringList& formFields) override {
        m_site.SignIn(account, formFields);
    }
    // The fault is expected to throw; the answer below is returned only if it does not.
    SearchAnswer Search(const QString&, const ServiceAccount&, QStringList&) override {
        m_fault();
        return NotFound{};
    }

private:
    SiteTrackingService m_site;
    std::function<void()> m_fault;
};

} // namespace

// Each test builds its own fixture, so history, report file, request counts and signal counts
// start afresh for each data row.
class TestSearchController : public QObject {
    Q_OBJECT

private slots:
    void searchEndsAsTheServiceAnswers_data();
    void searchEndsAsTheServiceAnswers();
    void unexpectedFailureOnTheSearchThread_data();
    void unexpectedFailureOnTheSearchThread();
    void searchEndedBeforeTheRequests_data();
    void searchEndedBeforeTheRequests();
    void cancelledSearchEndsAndTheNextOneRuns_data();
    void cancelledSearchEndsAndTheNextOneRuns();
    void cancelAfterTheAnswerIsInShowsNothing();
    void shutdownEndsTheSearchForGood();
    void newServiceSettingsTakeEffectAtTheNextSearch();
    void closingDuringALookupEndsAtOnce();
};

void TestSearchController::searchEndsAsTheServiceAnswers_data() {
    QTest::addColumn<int>("service");
    QTest::addColumn<QString>("number");
    QTest::addColumn<int>("signInFault"); // -1: none
    QTest::addColumn<QString>("panel");   // empty: the report is shown and the panel hidden
    QTest::newRow("found on the site")
        << int(Service::Site) << QString::fromLatin1(ServiceDouble::kDomesticItem) << -1
        << QString();
    QTest::newRow("found by the API")
        << int(Service::Api) << QString::fromLatin1(Samples::kDomesticItem) << -1 << QString();
    QTest::newRow("not found by the API")
        << int(Service::Api) << QString::fromLatin1(Samples::kUnknownItem) << -1
        << QStringLiteral("Сведения об отправлении не найдены.");
    QTest::newRow("sign-in fails")
        << int(Service::Site) << QString::fromLatin1(ServiceDouble::kDomesticItem)
        << int(ServiceDouble::Fault::Status500)
        << QStringLiteral("Не известная ощибка \nHTTP/1.1 500 Internal Server Error \nпопробуйте "
                          "еще раз.");
}

void TestSearchController::searchEndsAsTheServiceAnswers() {
    QFETCH(int, service);
    QFETCH(QString, number);
    QFETCH(int, signInFault);
    QFETCH(QString, panel);
    // The braces are needed: with parentheses this would declare a function f taking a parameter
    // named service instead of making a fixture.
    ControllerFixture f{Service(service)};
    if (signInFault >= 0)
        f.site.setFault(ServiceDouble::Route::SignIn, ServiceDouble::Fault(signInFault));
    f.search(number);

    // Found, not found and failed sign-in alike are told through the report or the panel, never
    // through a message box.
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.view.searching);
    QVERIFY(!f.view.waitCursors);
    QVERIFY(f.view.printEnabled);
    // The number enters the history even when the search fails, and just once.
    QCOMPARE(f.view.history, QStringList{number});
    if (panel.isEmpty()) {
        QVERIFY(!f.view.panelVisible);
        QCOMPARE(f.view.reportFile, f.reportPath());
        // The file is compared as bytes; looking for the number in it shows that the report
        // belongs to this search and is not just some file at the right path.
        QVERIFY(ReadFile(f.reportPath()).contains(number.toLatin1()));
        return;
    }
    QVERIFY(f.view.panelVisible);
    QCOMPARE(f.view.panelText, panel);
    // A search without a result leaves no report behind, neither in the view nor on disk.
    QVERIFY(f.view.reportFile.isEmpty());
    QVERIFY(!QFile::exists(f.reportPath()));
}

void TestSearchController::newServiceSettingsTakeEffectAtTheNextSearch() {
    ControllerFixture f{Service::Site};
    // Long enough to change the settings while the sign-in is unanswered, yet well under the 2000
    // ms limits, so the first search still succeeds.
    f.site.setAnswerDelay(std::chrono::milliseconds(300));
    f.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    f.controller().Search();
    QVERIFY(f.controller().isSearching());

    // The settings window's OK while the site is still being asked.
    ServiceSettings api;
    api.api = ServiceApi::TrackingApi;
    api.apiName = QStringLiteral("tracking-api");
    api.apiUrl = f.api.url();
    api.login = QLatin1String(Samples::kLogin);
    // The empty string returned means the settings were accepted. The password travels beside
    // them, which is why no prompt is expected at the end.
    QCOMPARE(f.controller().UseServiceSettings(api, QLatin1String(Samples::kPassword), false),
             QString());
    // The search under way ends as it began: with the site.
    QVERIFY(QTest::qWaitFor([&f] { return !f.controller().isSearching(); }, 10000));
    QCOMPARE(f.view.reportFile, f.reportPath());
    QVERIFY(f.api.requests().isEmpty());

    // Drops the first search's requests, so that an empty list below speaks for the second search
    // alone.
    f.site.clearRequests();
    // An item the API does not know answers with a panel text, which cannot be confused with the
    // report left by the first search.
    f.search(QString::fromLatin1(Samples::kUnknownItem));
    QCOMPARE(f.view.panelText, QStringLiteral("Сведения об отправлении не найдены."));
    QVERIFY(f.site.requests().isEmpty());
    QCOMPARE(f.api.requestsTo(TrackingApiDouble::Route::History).size(), 1);
    QCOMPARE(f.dialogs.passwordPrompts(), 0);
}

void TestSearchController::unexpectedFailureOnTheSearchThread_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail"); // after the lead line; empty: none
    QTest::newRow("a standard exception") << 0 << QStringLiteral("\nthe parser broke");
    // This is the text of what() as libstdc++ words it; another C++ library may phrase it
    // differently.
    QTest::newRow("memory exhausted") << 1 << QStringLiteral("\nstd::bad_alloc");
    // A thrown int carries no text, so the message consists of the lead line alone.
    QTest::newRow("of no standard type") << 2 << QString();
}

void TestSearchController::unexpectedFailureOnTheSearchThread() {
    QFETCH(int, kind);
    QFETCH(QString, detail);
    ControllerFixture f;
    // Has to be set before the controller is made. kind is captured by value in both functions
    // because they run later, the inner one on the search's thread.
    f.services.trackingService = [kind](const ServiceSettings& settings, HttpClient& http) {
        return std::make_unique<FaultyService>(http, settings.host, [kind] {
            if (kind == 0)
                throw std::runtime_error("the parser broke");
            if (kind == 1)
                throw std::bad_alloc();
            // Not derived from std::exception, so only a catch-all handler can stop it from ending
            // the program.
            throw 42;
        });
    };
    f.search(QString::fromLatin1(ServiceDouble::kDomesticItem));

    // One sign-in arrived, which places the failure in the step after it and not in an earlier
    // one.
    QCOMPARE(f.site.requestsTo("/servlet/user").size(), 1);
    QCOMPARE(
        f.dialogs.errors(),
        QStringList{QStringLiteral("Поиск прерван непредвиденной ошибкой программы.") + detail});
    QVERIFY(!f.view.panelVisible);
    QVERIFY(!f.view.waitCursors);
    // The window must be usable again after a failure nobody foresaw, just as after an ordinary
    // end.
    QVERIFY(f.view.printEnabled);
    QVERIFY(f.view.reportFile.isEmpty());
    QVERIFY(!QFile::exists(f.reportPath()));
}

void TestSearchController::searchEndedBeforeTheRequests_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("hostSet");
    QTest::addColumn<QString>("message"); // the message box; empty: the panel says why
    QTest::newRow("empty") << QString() << true
                           << QStringLiteral("Введите почтовый идентификатор отправления.");
    // Twelve characters, which is neither the 14 of a domestic number nor the 13 of an
    // international one.
    QTest::newRow("too short") << QStringLiteral("RA12345678CN") << true
                               << QStringLiteral("Не верный почтовый идентификатор отправления.\n"
                                                 "Почтовый идентификатор должен быть:\n 14- "
                                                 "символьный для внутрироссийских РПО\nили 13- "
                                                 "символьный для международных РПО.");
    // The number is a valid one, so the missing host is the only reason left for the search to
    // end.
    QTest::newRow("no service host")
        << QString::fromLatin1(ServiceDouble::kDomesticItem) << false << QString();
}

void TestSearchController::searchEndedBeforeTheRequests() {
    QFETCH(QString, number);
    QFETCH(bool, hostSet);
    QFETCH(QString, message);
    ControllerFixture f;
    if (!hostSet)
        f.services.settings.service.host.clear();
    // Ends once like any other search, though nothing was sent.
    f.search(number);
    QVERIFY(f.site.requests().isEmpty());
    if (!message.isEmpty()) {
        QCOMPARE(f.dialogs.messages(), QStringList{message});
        QVERIFY(!f.view.panelVisible);
        return;
    }
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(f.view.panelVisible);
    // Checks just the setting's name, the part a user needs to find it, and leaves the rest of the
    // wording free.
    QVERIFY(f.view.panelText.contains(QStringLiteral("ServiceHost")));
}

void TestSearchController::cancelledSearchEndsAndTheNextOneRuns_data() {
    QTest::addColumn<bool>("onceSent"); // cancelled after the sign-in reached the service
    QTest::newRow("waiting on the service") << true;
    QTest::newRow("before its thread took it") << false;
}

void TestSearchController::cancelledSearchEndsAndTheNextOneRuns() {
    QFETCH(bool, onceSent);
    ControllerFixture f;
    // Far longer than the cancel may take.
    f.site.setAnswerDelay(std::chrono::milliseconds(3000));
    SearchController& controller = f.controller();
    f.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    controller.Search();
    QVERIFY(controller.isSearching());
    QVERIFY(f.view.searching);
    // What is on view is not this search's report.
    controller.PrintReport();
    // The same call prints once a report has come in, further down, so the 0 here is due to the
    // search under way.
    QCOMPARE(f.view.prints, 0);
    // Nor is the number under search taken out of the history meanwhile.
    const QStringList history = f.view.history;
    QVERIFY(history.contains(QString::fromLatin1(ServiceDouble::kDomesticItem)));
    controller.RemoveFromHistory();
    QCOMPARE(f.view.history, history);
    if (onceSent)
        QTRY_COMPARE(f.site.requestsTo("/servlet/user").size(), 1);
    QElapsedTimer clock;
    clock.start();
    controller.Cancel();
    // The 1000 ms bound is below both the 3000 ms answer delay and the 2000 ms stall limit, so
    // neither an answer nor a time-out can pass for the cancel.
    QVERIFY(QTest::qWaitFor([&] { return !controller.isSearching(); }, 1000));
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QTest::qWait(20);
    // One end for the cancelled search, not a second one when its thread winds up.
    QCOMPARE(f.finished->size(), 1);
    // Ended quietly: the window is ready, nothing is reported.
    QVERIFY(!f.view.searching);
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.view.panelVisible);
    QVERIFY(!f.view.waitCursors);
    QVERIFY(f.view.reportFile.isEmpty());
    // The cancel takes hold between the steps too: after the sign-in the item itself is never
    // asked for.
    QCOMPARE(f.site.requestsTo("/servlet/track_post_item").size(), 0);

    // Cancelling that search stopped nothing later.
    f.site.setAnswerDelay(std::chrono::milliseconds(0));
    f.search(QString::fromLatin1(ServiceDouble::kInternationalItem));
    // The cancelled search's end and this one's.
    QCOMPARE(f.finished->size(), 2);
    QVERIFY(!f.view.panelVisible);
    QCOMPARE(f.view.reportFile, f.reportPath());
    QVERIFY(ReadFile(f.reportPath()).contains(ServiceDouble::kInternationalItem));
    controller.PrintReport();
    QCOMPARE(f.view.prints, 1);
    // A cancel with no search under way is no cancel of the next one.
    controller.Cancel();
    f.search(QString::fromLatin1(ServiceDouble::kDomesticItem));
    // Both reports go to the same file, so finding the domestic number shows it was rewritten
    // after the international search.
    QVERIFY(ReadFile(f.reportPath()).contains(ServiceDouble::kDomesticItem));
}

// The answer is in and its end is posted to the window, which has not yet
// taken it when the user cancels: the cancel still wins.
void TestSearchController::cancelAfterTheAnswerIsInShowsNothing() {
    ControllerFixture f;
    SearchController& controller = f.controller();
    f.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    controller.Search();
    QVERIFY(controller.isSearching());
    // The window's thread takes no events meanwhile, as when it is busy painting.
    QElapsedTimer waited;
    waited.start();
    // Sleeps instead of using qWait(), which would run the event loop and deliver the very end
    // that must stay undelivered. The double has to answer from another thread for this to work.
    while (f.site.requestsTo("/servlet/track_post_item").isEmpty() && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    QCOMPARE(f.site.requestsTo("/servlet/track_post_item").size(), 1);
    // Time for the answer to travel back and its end to be posted. It is a margin, not a signal:
    // too short a pause would test a cancel before the answer instead.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    controller.Cancel();
    // The first events taken since Search(), so the posted end is handled here, after the cancel.
    QVERIFY(QTest::qWaitFor([&] { return !controller.isSearching(); }, 1000));
    QTest::qWait(20);
    QCOMPARE(f.finished->size(), 1);
    QVERIFY(f.view.reportFile.isEmpty());
    QVERIFY(!QFile::exists(f.reportPath()));
    QVERIFY(f.dialogs.shown.isEmpty());
    QVERIFY(!f.view.panelVisible);
    QVERIFY(!f.view.searching);
}

void TestSearchController::shutdownEndsTheSearchForGood() {
    ControllerFixture f;
    f.site.setAnswerDelay(std::chrono::milliseconds(3000));
    SearchController& controller = f.controller();
    f.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    controller.Search();
    QTRY_COMPARE(f.site.requestsTo("/servlet/user").size(), 1);
    controller.Shutdown();
    QVERIFY(QTest::qWaitFor([&] { return !controller.isSearching(); }, 1000));
    QCOMPARE(f.finished->size(), 1);
    // The window is going: it is told nothing more.
    QVERIFY(f.view.panelVisible);
    // The busy text stays up, whereas Cancel() takes the panel down: after Shutdown() the view is
    // left as it was.
    QCOMPARE(f.view.panelText, kBusy);
    QVERIFY(f.dialogs.shown.isEmpty());

    // Nothing starts any more, and nothing is sent.
    f.site.setAnswerDelay(std::chrono::milliseconds(0));
    controller.Search();
    QVERIFY(!controller.isSearching());
    // Gives a search that was wrongly started the time to reach the double before the count.
    QTest::qWait(100);
    // The one request is the first search's sign-in.
    QCOMPARE(f.site.requests().size(), 1);

    // Destroyed with a search under way, the controller still ends it once.
    ControllerFixture g;
    g.site.setAnswerDelay(std::chrono::milliseconds(3000));
    g.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    g.controller().Search();
    QTRY_COMPARE(g.site.requestsTo("/servlet/user").size(), 1);
    QElapsedTimer clock;
    clock.start();
    // No Shutdown() comes first here, so the destructor alone must stop the search and signal its
    // end. The spy is a separate member and can still be read afterwards.
    g.made.reset();
    QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(g.finished->size(), 1);
}

void TestSearchController::closingDuringALookupEndsAtOnce() {
    ControllerFixture f;
    f.services.settings.service.host = SlowLookupHost();
    // Replaces the fixture's short limits, so that a quick close cannot be owed to them.
    f.services.httpLimits = HttpLimits{}; // the program's own
    SetSlowLookupHold(std::chrono::milliseconds(5000));
    f.view.number = QString::fromLatin1(ServiceDouble::kDomesticItem);
    f.controller().Search();
    // Closing before the lookup has begun would prove nothing, so the test waits until one is
    // really running.
    QVERIFY(QTest::qWaitFor([] { return SlowLookupsRunning() == 1; }, 5000));

    QElapsedTimer clock;
    clock.start();
    f.controller().Shutdown();
    f.made.reset();
    // Taken before the lookup is released, so the time covers closing while the lookup is still
    // held.
    const qint64 elapsed = clock.elapsed();
    // Comes before the checks, since a failing one returns from the test and would leave the
    // lookup held.
    ReleaseSlowLookups();
    QVERIFY2(elapsed < 1000, qPrintable(QString::number(elapsed)));
    QCOMPARE(f.finished->size(), 1);
}

// Runs on a QCoreApplication, which supplies the event loop that posted ends need without
// requiring a display.
QTEST_GUILESS_MAIN(TestSearchController)

#include "test_searchcontroller.moc"
