// The watch list's controller with no window at all: a recording view in
// place of the list window, a real SQLite file and the token service's
// double on loopback. What the controller tells its view and its boxes is
// the rule a clerk sees, whichever window shows it.

#include "gui/servicepassword.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistview.h"
#include "gui/watch/watchtablemodel.h"
#include "memorypasswordstore.h"
#include "recordingdialogs.h"
#include "tokenapidouble.h"
#include "tokenapisamples.h"
#include "trackingapisamples.h"
#include "watchlist/watchadding.h"
#include "watchlist/watchstore.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Records what the controller shows; never on the screen unless told.
class RecordingWatchView final : public WatchListView {
public:
    // Texts are appended rather than replaced, so a test that polls still finds a status that a
    // later one has followed.
    void showStatus(const QString& text) override { statuses.append(text); }
    void showRefreshing(bool running) override { refreshing.append(running); }
    void showProgress(int done, int total) override { progress.append({done, total}); }
    void showRequestsLeft(const QString& text) override { requestsLeft = text; }
    void showDatabaseReachable(bool reachable) override { databaseReachable = reachable; }
    void enableImport(bool enabled) override { importEnabled = enabled; }
    void selectNumber(const QString& number) override { selected = number; }
    bool isInFrontOfTheUser() const override { return inFront; }
    // There is no widget here, so boxes get a null parent.
    QWidget* boxParent() override { return nullptr; }
    void present() override { ++presented; }
    void closeView() override { closed = true; }

    QStringList statuses;
    QList<bool> refreshing;
    QList<QPair<int, int>> progress;
    QString requestsLeft;
    bool databaseReachable = true;
    // Starts as false, so the check in adding() passes only if the controller has called
    // enableImport(true).
    bool importEnabled = false;
    QString selected;
    // In front by default, which is when a box would be most likely to appear. The timer's test
    // relies on this.
    bool inFront = true;
    int presented = 0;
    bool closed = false;
};

struct ControllerFixture {
    // The search is set to the site and the list to the token service, two separate accounts. The
    // password object is therefore built from a copy of the service settings switched to
    // TrackingToken, which keeps the double's address but has no token yet.
    ControllerFixture() {
        ServiceSettings& service = settings.service;
        service.api = ServiceApi::Site;
        service.tokenUrl = tokenService.url();
        settings.watch.service = ServiceApi::TrackingToken;
        settings.watch.dailyLimit = 5000;
        settings.watch.intervalMinutes = 0;
        settings.watch.notices = false;
        ServiceSettings token = service;
        token.api = ServiceApi::TrackingToken;
        keyring = std::make_shared<MemoryPasswordStore>();
        password = std::make_unique<ServicePassword>(token, keyring);
    }

    // Makes the controller at the first call and returns the same one afterwards. A test has to
    // fill the database, change the settings or replace the password before that call.
    WatchList& list() {
        if (!made) {
            WatchListServices services;
            services.dialogs = &dialogs;
            // Looks the pointer up at each call, so the controller gets the object the fixture
            // holds at that moment.
            services.password = [this]() -> ServicePassword& { return *password; };
            services.settings = settings;
            services.databasePath = [this] { return folder.filePath("watchlist.sqlite"); };
            services.keyring = [this] { return keyring; };
            services.stateFile = [this] { return folder.filePath("windows.ini"); };
            services.showReport = [this](const QStringList& lines) { reports.append(lines); };
            services.makeView = [this](WatchList&) {
                auto made = std::make_unique<RecordingWatchView>();
                // The controller owns the view. The fixture keeps a plain pointer to read the
                // records, valid as long as the controller holds the view.
                view = made.get();
                return made;
            };
            made = std::make_unique<WatchList>(std::move(services));
            made->ShowWindow();
        }
        return *made;
    }

    // The list's items as its file holds them, by number.
    QStringList storedNumbers() {
        // Opens the file anew at each call, so what is compared is what was written, not what the
        // controller holds in memory. An opening error becomes the single element and shows up in
        // the failed comparison.
        auto store = WatchStore::Open(folder.filePath("watchlist.sqlite"));
        if (!store)
            return {store.error()};
        QStringList numbers;
        const auto items = (*store)->Items(WatchShelf::Active);
        // An item with no name ends in the sign: "RA644000001RU=".
        for (const WatchItem& item : *items)
            numbers.append(item.number + QLatin1Char('=') + item.name);
        return numbers;
    }

    QTemporaryDir folder;
    TokenApiDouble tokenService;
    RecordingDialogs dialogs;
    Settings settings;
    std::shared_ptr<MemoryPasswordStore> keyring;
    std::unique_ptr<ServicePassword> password;
    QList<QStringList> reports;
    RecordingWatchView* view = nullptr;
    // Declared last and so destroyed first: the controller's callbacks use the folder, the
    // keyring, the password and the dialogs above.
    std::unique_ptr<WatchList> made;
};

} // namespace

class TestWatchListController : public QObject {
    Q_OBJECT

private slots:
    void adding_data();
    void adding();
    void refreshTellsItsView();
    void aTimersRefreshNeverPutsUpABox();
};

void TestWatchListController::adding_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("confirmAnswer"); // -1: none asked for
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("said"); // a box's text, or the status bar's with "status:"
    // The number is raised to capitals and the rest after the blanks becomes the name. The digit 4
    // is right: 64400001 with the weights 8 6 4 2 3 5 9 7 gives 95, 95 mod 11 is 7, and 11 - 7 =
    // 4.
    QTest::newRow("number and name")
        << "ra644000014ru  Иванов, заказ 17" << -1 << QStringList{"RA644000014RU=Иванов, заказ 17"}
        << "status:Отправление RA644000014RU добавлено в список отслеживания.";
    // The first two letters are Cyrillic, though they look Latin. The text is refused outright,
    // with no question about keeping it.
    QTest::newRow("Cyrillic letters")
        << "РА644000014RU" << -1 << QStringList{} << NotANumberSentence("РА644000014RU");
    // For 64400000 the weighted sum is 88, which leaves 0 on division by 11. The check digit for
    // that is 5, so the 1 here is wrong and the clerk is asked.
    QTest::newRow("wrong check digit, kept")
        << "RA644000001RU" << 1 << QStringList{"RA644000001RU="}
        << "status:Отправление RA644000001RU добавлено в список отслеживания.";
    QTest::newRow("wrong check digit, not kept")
        << "RA644000001RU" << 0 << QStringList{} << WrongCheckDigitQuestion("RA644000001RU");
}

void TestWatchListController::adding() {
    QFETCH(QString, typed);
    QFETCH(int, confirmAnswer);
    QFETCH(QStringList, stored);
    QFETCH(QString, said);
    ControllerFixture f;
    WatchList& list = f.list();
    QVERIFY(f.view);
    QVERIFY(f.view->importEnabled);
    // 1 queues a yes and 0 a no. With -1 nothing is queued, and the last check expects no
    // question.
    if (confirmAnswer >= 0)
        f.dialogs.queueConfirmAnswer(confirmAnswer == 1);
    QSignalSpy loaded(&list, &WatchList::rowsLoaded);
    list.addFromListWindow(typed);
    if (said.startsWith(QLatin1String("status:"))) {
        // mid(7) drops the seven characters of "status:".
        QTRY_VERIFY(f.view->statuses.contains(said.mid(7)));
        // The part before "=" is the number, which the view must be told to select.
        QTRY_COMPARE(f.view->selected, stored.first().section(u'=', 0, 0));
    } else {
        // A refusal is a message and a declined digit is a question, so both lists are searched.
        // There is no waiting: the box has to be shown by the time addFromListWindow() returns.
        const QStringList shown = f.dialogs.messages() + f.dialogs.questions();
        QVERIFY2(shown.contains(said), qPrintable(shown.join(u'\n')));
    }
    QTRY_COMPARE(f.storedNumbers(), stored);
    QCOMPARE(f.dialogs.questions().size(), confirmAnswer >= 0 ? 1 : 0);
}

// F5 in the window: the view hears the refresh start and end, its progress
// and the requests left of the day; the items' operations are stored.
void TestWatchListController::refreshTellsItsView() {
    ControllerFixture f;
    // Replaces the fixture's password, which has no token, before list() makes the controller.
    // With the token known, the refresh has nothing to ask.
    f.password = std::make_unique<ServicePassword>(
        [&] {
            ServiceSettings token = f.settings.service;
            token.api = ServiceApi::TrackingToken;
            token.token = QString::fromLatin1(TokenApiSamples::SampleToken());
            return token;
        }(),
        f.keyring);
    {
        // The inner block closes this store before the controller opens the same file.
        auto store = WatchStore::Open(f.folder.filePath("watchlist.sqlite"));
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY((*store)
                    ->Add({{TrackingApiSamples::kDomesticItem, "Доставлена"},
                           {TrackingApiSamples::kInternationalItem, "В пути"}})
                    .ok());
    }
    WatchList& list = f.list();
    QTRY_COMPARE(list.model().rowCount(), 2);
    // Connected before the refresh starts, so its end cannot be missed.
    QSignalSpy finished(&list, &WatchList::refreshFinished);
    list.RefreshAll();
    QTRY_COMPARE(finished.size(), 1);
    // The first false comes before the refresh, from the view's setting up. The refresh itself
    // adds true and then false.
    QCOMPARE(f.view->refreshing, (QList<bool>{false, true, false}));
    QVERIFY(!f.view->progress.isEmpty());
    QCOMPARE(f.view->progress.first(), (QPair<int, int>{0, 2}));
    QCOMPARE(f.view->progress.last(), (QPair<int, int>{2, 2}));
    // Two items cost one request each: 5000 - 2 = 4998.
    QTRY_COMPARE(f.view->requestsLeft,
                 QStringLiteral("Запросов на сегодня: осталось 4998 из 5000 (API Трекинга)"));
    QCOMPARE(int(f.tokenService.requests().size()), 2);
    QVERIFY(f.dialogs.shown.isEmpty());
}

// A refresh nobody asked for (the timer's) with no token known: it says so
// in the status bar and asks nothing, even with the view in front.
void TestWatchListController::aTimersRefreshNeverPutsUpABox() {
    ControllerFixture f;
    {
        auto store = WatchStore::Open(f.folder.filePath("watchlist.sqlite"));
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY((*store)->Add(TrackingApiSamples::kDomesticItem, QString()).ok());
    }
    WatchList& list = f.list();
    QTRY_COMPARE(list.model().rowCount(), 1);
    // Statuses shown while the list was opening do not count, so the wait is for one more than
    // there were before.
    const int before = int(f.view->statuses.size());
    list.RefreshDue();
    QTRY_VERIFY(f.view->statuses.size() > before);
    QCOMPARE(f.dialogs.passwordPrompts(), 0);
    QVERIFY(f.dialogs.shown.isEmpty());
    // With no token the refresh stops before the network: the service's double hears nothing.
    QVERIFY(f.tokenService.requests().isEmpty());
}

QTEST_MAIN(TestWatchListController)
#include "test_watchlistcontroller.moc"
