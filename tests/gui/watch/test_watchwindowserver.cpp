// The list window on a list shared through a PostgreSQL server of the
// test's own, under the offscreen platform: another desk's changes reach
// the open window through the server's messages alone (no refresh, no
// timer), row by row, with a desktop notice, once per desktop, on a
// notification service of the test's own bus; the server away when the
// window opens, or going away mid-refresh, and coming back; a refused login;
// the password asked in the window and kept in the keyring.

#include "formfixture.h"
#include "gui/watch/watchlist.h"
#include "gui/watch/watchlistwindow.h"
#include "gui/watch/watchtablemodel.h"
#include "memorypasswordstore.h"
#include "noticebus.h"
#include "postgresfixture.h"
#include "tcpgate.h"
#include "trackingapidouble.h"
#include "trackingapisamples.h"
#include "watchlist/sqlconnection.h"
#include "watchlist/watchchange.h"
#include "watchlist/watchdatabaseaddress.h"
#include "watchlist/watchstore.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

namespace {

namespace Samples = TrackingApiSamples;

const QString kShared = QStringLiteral("RA644000005RU");

// The operation the test's own store gives the shared item, a day before
// any the other desk reports.
WatchEvent earlierOperation() {
    const QDateTime time = QDateTime(QDate(2024, 2, 29), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600);
    return WatchEvent{time.toString(Qt::ISODate), time,
                      QStringLiteral("1"),        QStringLiteral("Приём"),
                      QStringLiteral("1"),        QStringLiteral("Единичный"),
                      QStringLiteral("443001"),   QStringLiteral("Самара")};
}

QString cellText(const WatchTableModel& model, const QString& number, int column) {
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.index(row, WatchTableModel::Number).data().toString() == number)
            return model.index(row, column).data().toString();
    return {};
}

// The cell of number in a shelf's view.
QModelIndex cellOf(const QTableView* view, const QString& number, int column) {
    const QAbstractItemModel* shown = view->model();
    for (int row = 0; row < shown->rowCount(); ++row)
        if (shown->index(row, 0).data(WatchTableModel::NumberRole).toString() == number)
            return shown->index(row, column);
    return {};
}

bool holds(const WatchTableModel& model, const QString& number) {
    for (const WatchRow& row : model.rows())
        if (row.item.number == number)
            return true;
    return false;
}

// A desk of its own: the list's database on the server, the program's
// window in a temporary application directory, the API double.
struct Desk {
    // password: the environment's, empty for none; keyring: where the
    // program keeps passwords.
    Desk(const QString& address, const QString& password,
         std::shared_ptr<PasswordStore> keyring = std::make_shared<MemoryPasswordStore>()) {
        qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", password.toUtf8());
        fixture.services.passwordStore = std::move(keyring);
        Settings& settings = fixture.services.settings;
        settings.service.apiUrl = api.url();
        settings.service.login = QLatin1String(Samples::kLogin);
        settings.service.password = QLatin1String(Samples::kPassword);
        settings.watch.databasePath = address;
        settings.watch.service = ServiceApi::TrackingApi; // the SOAP double's list
        settings.watch.notices = true;
        settings.watch.intervalMinutes = 0; // no timer: only the server's messages
        settings.watch.parallel = 1;        // the items in their order, one at a time
        fixture.create();
    }

    // The test's own stores log in with the right password again.
    ~Desk() { qputenv("ZELMORA_WATCH_DATABASE_PASSWORD", PostgresServer::password().toUtf8()); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    WatchList& list() { return fixture.shell->watchList(); }

    // The list window, once its rows are read; nullptr when they were not.
    WatchListWindow* open() {
        QSignalSpy loaded(&list(), &WatchList::rowsLoaded);
        list().ShowWindow();
        if (!loaded.wait(15000))
            return nullptr;
        return list().window();
    }

    TrackingApiDouble api;
    FormFixture fixture;
};

// How many places of the window's status bar say text.
int shownInStatusBar(WatchListWindow& window, const QString& text) {
    int shown = window.statusBar()->currentMessage().contains(text) ? 1 : 0;
    for (const QLabel* label : window.statusBar()->findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(text))
            ++shown;
    return shown;
}

std::optional<Dialogs::PasswordAnswer> answer(const QString& typed, bool remember) {
    if (typed.isNull())
        return std::nullopt;
    return Dialogs::PasswordAnswer{typed, remember};
}

} // namespace

class TestWatchWindowServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        const QString failed = m_server.start();
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        m_server.useFromThisProcess();
        // The program's notices go to the recorder on a bus of the test's own.
        QVERIFY2(m_bus.start(), qPrintable(m_bus.error()));
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.address().toUtf8());
        m_notices = std::make_unique<RecordingNoticeService>(m_bus);
        QVERIFY(m_notices->start());
        QVERIFY(m_bus.waitForName(QStringLiteral("org.freedesktop.Notifications"), 10000));
    }

    void anotherDesksChangeReachesTheOpenWindowOnce() {
        const QString address = database(QStringLiteral("two_desks"));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kShared, QStringLiteral("Иванов, заказ 17")).ok());
            QVERIFY((*store)
                        ->RecordCheck(kShared, {earlierOperation()},
                                      QDateTime::currentDateTimeUtc(), {})
                        .ok());
        }
        Desk desk(address, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();
        QCOMPARE(cellText(model, kShared, WatchTableModel::Operation), QString("Единичный"));
        const qsizetype noticesBefore = m_notices->notices().size();
        QSignalSpy loaded(&desk.list(), &WatchList::rowsLoaded);

        // The other desk adds an item and its refresh finds the shared one
        // moved on.
        runWriter(
            {QStringLiteral("add"), address, QStringLiteral("RB"), QStringLiteral("1"), kShared});
        QTRY_VERIFY_WITH_TIMEOUT(holds(model, QStringLiteral("RB000000000RU")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, kShared, WatchTableModel::Operation),
                                  QString("Сортировка"), 5000);
        QVERIFY(!desk.list().refreshing());
        QVERIFY(desk.api.requestsTo(TrackingApiDouble::Route::History).isEmpty());
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 1, 5000));
        const QJsonObject notice = m_notices->notices().at(noticesBefore);
        QCOMPARE(notice.value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Иванов, заказ 17"));

        // Another change of the same item is read again, and is no news.
        runWriter({QStringLiteral("rename"), address, kShared, QStringLiteral("Петров")});
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, kShared, WatchTableModel::Name),
                                  QString("Петров"), 5000);
        QVERIFY(loaded.size() >= 2);
        QTest::qWait(500);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);
        QVERIFY(desk.fixture.dialogs.shown.isEmpty());
    }

    // This desk's refresh shows its notice once: the server's message of its
    // own change, which comes while the refresh goes on with the next items,
    // is not taken for another desk's.
    void ownRefreshShowsItsNoticeOnce() {
        const QString address = database(QStringLiteral("own_refresh"));
        Desk desk(address, m_server.password());
        desk.api.setAnswerDelay(std::chrono::milliseconds(300));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            // The moving item is checked first; the others, which the double
            // does not know, keep the refresh going after it.
            QVERIFY((*store)->Add(QLatin1String(Samples::kGrowingItem), {}).ok());
            QVERIFY((*store)
                        ->Add({{QStringLiteral("RZ000000001RU"), {}},
                               {QStringLiteral("RZ000000002RU"), {}},
                               {QStringLiteral("RZ000000003RU"), {}}})
                        .ok());
        }
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        QList<qsizetype> changed;
        connect(&desk.list(), &WatchList::refreshFinished, this,
                [&changed](const WatchRefreshSummary& summary) {
                    changed.append(summary.changed.size());
                });
        desk.list().RefreshAll(); // the first fill: no news
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 20000);
        const qsizetype noticesBefore = m_notices->notices().size();
        desk.list().RefreshAll(); // one more operation: one notice
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 20000);
        QCOMPARE(changed.last(), 1);
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 1, 5000));
        QTest::qWait(700);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);
    }

    // Another desk's changes go into the table row by row: the name the
    // user is typing on another row, the selection and the scroll stay.
    void anotherDesksChangeKeepsEditorSelectionAndScroll() {
        const QString address = database(QStringLiteral("in_place"));
        QStringList numbers;
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QList<NewWatchItem> items;
            for (int i = 0; i < 200; ++i) {
                numbers.append(QStringLiteral("RA%1RU").arg(200000000 + i));
                items.append({numbers.last(), QStringLiteral("имя %1").arg(i)});
            }
            QVERIFY((*store)->Add(items).ok());
            QVERIFY((*store)
                        ->RecordCheck(numbers.at(151), {earlierOperation()},
                                      QDateTime::currentDateTimeUtc(), {})
                        .ok());
        }
        Desk desk(address, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        auto* view = window->findChild<QTableView*>(QStringLiteral("activeView"));
        QVERIFY(view);
        const QString edited = numbers.at(150);
        window->selectNumber(edited);
        const int scrolled = view->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);
        view->edit(cellOf(view, edited, WatchTableModel::Name));
        QPointer<QLineEdit> editor = view->viewport()->findChild<QLineEdit*>();
        QVERIFY(editor);
        editor->selectAll();
        editor->insert(QStringLiteral("Сидоров, недопеч"));

        // The other desk renames the next row, finds it moved on, and adds
        // an item.
        runWriter({QStringLiteral("rename"), address, numbers.at(152), QStringLiteral("Петров")});
        runWriter({QStringLiteral("add"), address, QStringLiteral("RC"), QStringLiteral("1"),
                   numbers.at(151)});
        const WatchTableModel& model = desk.list().model();
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, numbers.at(152), WatchTableModel::Name),
                                  QString("Петров"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(holds(model, QStringLiteral("RC000000000RU")), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, numbers.at(151), WatchTableModel::Operation),
                                  QString("Сортировка"), 5000);
        QCOMPARE(model.rowCount(), numbers.size() + 1);

        QVERIFY(editor);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("Сидоров, недопеч"));
        QCOMPARE(view->indexWidget(cellOf(view, edited, WatchTableModel::Name)), editor.data());
        QCOMPARE(window->selectedNumbers(), QStringList{edited});
        QCOMPARE(view->verticalScrollBar()->value(), scrolled);
        // The name typed goes to the list as ever.
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(storedName(address, edited), QString("Сидоров, недопеч"), 5000);
    }

    // This desk's refresh finds an item moved on while another desk renames
    // it: the read of the rename finds the new operation before this
    // refresh has put it in the table, and it is still one notice.
    void ownRefreshAndAnotherDesksReadGiveOneNotice() {
        const QString address = database(QStringLiteral("own_and_other"));
        const QString growing = QLatin1String(Samples::kGrowingItem);
        Desk desk(address, m_server.password());
        desk.api.setAnswerDelay(std::chrono::milliseconds(400));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(growing, {}).ok());
            QList<NewWatchItem> unknown;
            for (int i = 1; i <= 5; ++i)
                unknown.append({QStringLiteral("RZ00000000%1RU").arg(i), {}});
            QVERIFY((*store)->Add(unknown).ok());
        }
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        QList<qsizetype> changed;
        connect(&desk.list(), &WatchList::refreshFinished, this,
                [&changed](const WatchRefreshSummary& summary) {
                    changed.append(summary.changed.size());
                });
        desk.list().RefreshAll(); // the first fill: no news
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 20000);
        const std::optional<WatchEvent> filled = stored(address, growing).lastEvent;
        QVERIFY(filled);
        const qsizetype noticesBefore = m_notices->notices().size();
        desk.list().RefreshAll();
        QTRY_VERIFY_WITH_TIMEOUT(stored(address, growing).lastEvent != filled, 10000);
        runWriter({QStringLiteral("rename"), address, growing, QStringLiteral("Петров")});
        QTRY_COMPARE_WITH_TIMEOUT(cellText(desk.list().model(), growing, WatchTableModel::Name),
                                  QString("Петров"), 5000);
        QVERIFY2(desk.list().refreshing(), "the rename came too late to show the fault");
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 20000);
        QCOMPARE(changed.last(), 1);
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 1, 5000));
        QTest::qWait(1000);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);
    }

    // `zelmora watch refresh` (the timer's) on this computer shows its
    // notice, and the open window shows it no more; the same run on another
    // desktop leaves the notice to the window.
    void aRefreshOnThisDesktopIsAnnouncedOnce() {
        const QString address = database(QStringLiteral("same_desktop"));
        const QString growing = QLatin1String(Samples::kGrowingItem);
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(growing, QStringLiteral("Растущая")).ok());
        }
        Desk desk(address, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();
        runProgramRefresh(address, desk.api.url(), m_bus.address()); // the first fill
        QTRY_VERIFY_WITH_TIMEOUT(!cellText(model, growing, WatchTableModel::Operation).isEmpty(),
                                 5000);
        QString shown = cellText(model, growing, WatchTableModel::Operation);
        QTest::qWait(500);
        const qsizetype noticesBefore = m_notices->notices().size();

        runProgramRefresh(address, desk.api.url(), m_bus.address());
        QTRY_VERIFY_WITH_TIMEOUT(cellText(model, growing, WatchTableModel::Operation) != shown,
                                 5000);
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 1, 5000));
        QTest::qWait(1000);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);

        shown = cellText(model, growing, WatchTableModel::Operation);
        runProgramRefresh(address, desk.api.url(), noBus());
        QTRY_VERIFY_WITH_TIMEOUT(cellText(model, growing, WatchTableModel::Operation) != shown,
                                 5000);
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 2, 5000));
        QTest::qWait(500);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 2);
        QCOMPARE(m_notices->notices().last().value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Растущая"));
    }

    // A `watch refresh --no-notify` on this desktop shows nothing, and its
    // messages do not say they did: the open window gives the notice.
    void aQuietRefreshOnThisDesktopStillGivesOneNotice() {
        const QString address = database(QStringLiteral("quiet_same_desktop"));
        const QString growing = QLatin1String(Samples::kGrowingItem);
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(growing, QStringLiteral("Растущая")).ok());
        }
        Desk desk(address, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();
        runProgramRefresh(address, desk.api.url(), m_bus.address(),
                          {QStringLiteral("--no-notify")});
        QTRY_VERIFY_WITH_TIMEOUT(!cellText(model, growing, WatchTableModel::Operation).isEmpty(),
                                 5000);
        const QString shown = cellText(model, growing, WatchTableModel::Operation);
        QTest::qWait(500);
        const qsizetype noticesBefore = m_notices->notices().size();
        runProgramRefresh(address, desk.api.url(), m_bus.address(),
                          {QStringLiteral("--no-notify")});
        QTRY_VERIFY_WITH_TIMEOUT(cellText(model, growing, WatchTableModel::Operation) != shown,
                                 5000);
        QTest::qWait(1500);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);
    }

    void refusedLoginOrMissingDatabaseNamesTheServer_data() {
        QTest::addColumn<QString>("databaseName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << QStringLiteral("refused") << QStringLiteral("wrong")
                                        << QStringLiteral("password authentication failed");
        QTest::newRow("no such database")
            << QStringLiteral("no_such_list") << PostgresServer::password()
            << QStringLiteral("does not exist");
    }
    void refusedLoginOrMissingDatabaseNamesTheServer() {
        QFETCH(QString, databaseName);
        QFETCH(QString, password);
        QFETCH(QString, reason);
        const QString address = databaseName == QLatin1String("no_such_list")
                                    ? m_server.listAddress(databaseName)
                                    : database(databaseName);
        Desk desk(address, password);
        desk.list().ShowWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!desk.fixture.dialogs.errors().isEmpty(), 15000);
        const QString error = desk.fixture.dialogs.errors().first();
        QVERIFY2(error.contains(QStringLiteral("localhost:%1").arg(m_server.port())),
                 qPrintable(error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        if (password != PostgresServer::password())
            QVERIFY(!error.contains(password));
        QVERIFY(desk.list().window()->isVisible());
    }

    void passwordAskedInTheWindow_data() {
        QTest::addColumn<QString>("kept");  // the keyring's entry before; empty: none
        QTest::addColumn<QString>("typed"); // null: the prompt is cancelled
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<int>("prompts");
        QTest::addColumn<QString>("keptAfter"); // empty: no entry
        const QString right = PostgresServer::password();
        QTest::newRow("kept: no prompt") << right << QString() << false << true << 0 << right;
        QTest::newRow("typed and remembered") << "" << right << true << true << 1 << right;
        QTest::newRow("typed for the run") << "" << right << false << true << 1 << "";
        QTest::newRow("cancelled") << "" << QString() << false << false << 1 << "";
        QTest::newRow("typed wrong") << ""
                                     << "Zq9-mistyped" << true << false << 1 << "";
        QTest::newRow("refused entry replaced") << "stale" << right << true << true << 1 << right;
    }
    void passwordAskedInTheWindow() {
        QFETCH(QString, kept);
        QFETCH(QString, typed);
        QFETCH(bool, remember);
        QFETCH(bool, opens);
        QFETCH(int, prompts);
        QFETCH(QString, keptAfter);
        const QString address =
            database(QStringLiteral("asked_%1")
                         .arg(QTest::currentDataTag())
                         .replace(QRegularExpression(QStringLiteral("\\W")), QStringLiteral("_")));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(QLatin1String(Samples::kGrowingItem), {}).ok());
        }
        const QString entry = ParseWatchDatabaseAddress(address)->keyringEntry();
        auto keyring = std::make_shared<MemoryPasswordStore>();
        if (!kept.isEmpty())
            keyring->entries[entry] = kept;
        Desk desk(address, QString(), keyring);
        RecordingDialogs& dialogs = desk.fixture.dialogs;
        dialogs.queuePasswordAnswer(answer(typed, remember));

        desk.list().ShowWindow();
        const WatchTableModel& model = desk.list().model();
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 1, 15000);
            QVERIFY2(dialogs.errors().isEmpty(), qPrintable(dialogs.errors().join('\n')));
            // The refresh logs in with the same password.
            std::optional<WatchRefreshSummary> summary;
            connect(&desk.list(), &WatchList::refreshFinished, this,
                    [&summary](const WatchRefreshSummary& finished) { summary = finished; });
            desk.list().RefreshAll();
            QTRY_VERIFY_WITH_TIMEOUT(summary.has_value(), 20000);
            QVERIFY2(summary->failure.isEmpty(), qPrintable(summary->failure));
            QCOMPARE(summary->checked, 1);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!dialogs.errors().isEmpty(), 15000);
            const QString error = dialogs.errors().first();
            QVERIFY2(error.contains(QStringLiteral("localhost:%1").arg(m_server.port())),
                     qPrintable(error));
            QTest::qWait(300);
            QCOMPARE(model.rowCount(), 0);
            QCOMPARE(dialogs.errors().size(), 1);
        }
        QCOMPARE(dialogs.passwordPrompts(), prompts);
        QCOMPARE(keyring->entries.count(entry) == 1, !keptAfter.isEmpty());
        if (!keptAfter.isEmpty())
            QCOMPARE(keyring->entries[entry], keptAfter);
        for (const RecordingDialogs::Shown& shown : std::as_const(dialogs.shown))
            QVERIFY(!shown.text.contains(PostgresServer::password()) &&
                    (typed.isEmpty() || !shown.text.contains(typed)));
    }

    // The server is down when the list window opens: the window says so,
    // once, and reads the rows by itself when the server is back; losing it
    // again hides no message the user has not read.
    void serverDownWhenTheWindowOpens() {
        const QString address = database(QStringLiteral("down_at_start"));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kShared, QStringLiteral("Иванов")).ok());
        }
        QVERIFY(m_server.pause().isEmpty());
        Desk desk(address, m_server.password());
        desk.list().ShowWindow();
        WatchListWindow* window = desk.list().window();
        const QLabel* state = window->findChild<QLabel*>(QStringLiteral("databaseState"));
        QVERIFY(state);
        const QString away = QStringLiteral("База данных недоступна");
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 10000);
        QCOMPARE(shownInStatusBar(*window, away), 1);
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());
        const WatchTableModel& model = desk.list().model();
        QCOMPARE(model.rowCount(), 0);

        QVERIFY(m_server.resume().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(holds(model, kShared), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible(), 5000);
        QCOMPARE(shownInStatusBar(*window, away), 0);

        const QString unread = QStringLiteral("Отправление RA644000005RU добавлено.");
        window->showStatus(unread);
        QVERIFY(m_server.pause().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 10000);
        QCOMPARE(shownInStatusBar(*window, away), 1);
        QCOMPARE(window->statusBar()->currentMessage(), unread);
        QVERIFY(m_server.resume().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible(), 20000);
        QCOMPARE(window->statusBar()->currentMessage(), unread);
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());
    }

    // Only this desk is cut off (its network, say) while another desk's
    // refresh finds an item moved on: once back, the window shows it and
    // gives the notice it would have given had it heard the message.
    void changesMadeWhileCutOffAreToldOnceBack() {
        const QString address = database(QStringLiteral("cut_off"));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kShared, QStringLiteral("Сидоров")).ok());
            QVERIFY((*store)
                        ->RecordCheck(kShared, {earlierOperation()},
                                      QDateTime::currentDateTimeUtc(), {})
                        .ok());
        }
        TcpGate gate(m_server.port());
        const QString started = gate.start();
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QString throughGate = address;
        throughGate.replace(QStringLiteral(":%1/").arg(m_server.port()),
                            QStringLiteral(":%1/").arg(gate.port()));
        Desk desk(throughGate, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();
        const QLabel* state = window->findChild<QLabel*>(QStringLiteral("databaseState"));
        QVERIFY(state);
        const qsizetype noticesBefore = m_notices->notices().size();

        gate.shut();
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 15000);
        runWriter(
            {QStringLiteral("add"), address, QStringLiteral("RD"), QStringLiteral("1"), kShared});
        QTest::qWait(300);
        QCOMPARE(cellText(model, kShared, WatchTableModel::Operation), QString("Единичный"));

        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible(), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, kShared, WatchTableModel::Operation),
                                  QString("Сортировка"), 10000);
        QVERIFY(m_notices->waitForNotices(int(noticesBefore) + 1, 5000));
        QCOMPARE(m_notices->notices().at(noticesBefore).value(QStringLiteral("summary")).toString(),
                 QStringLiteral("Сидоров"));
        QTest::qWait(500);
        QCOMPARE(m_notices->notices().size(), noticesBefore + 1);
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());
    }

    // A read of another desk's change that the store ran just before the
    // user's rename of the same item must not put the old name back: the
    // read is held on a table lock until the rename is queued behind it.
    void aRenameOutlivesAReadPostedBeforeIt() {
        const QString address = database(QStringLiteral("rename_race"));
        auto store = WatchStore::Open(address);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        QVERIFY((*store)->Add(kShared, QStringLiteral("Старое")).ok());
        Desk desk(address, m_server.password());
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();

        std::unique_ptr<SqlConnection> locker = (*store)->OpenTwin();
        std::unique_ptr<SqlConnection> teller = (*store)->OpenTwin();
        QVERIFY(locker && teller);
        QSqlQuery lock(locker->database());
        QVERIFY(lock.exec(QStringLiteral("BEGIN")));
        QVERIFY(lock.exec(QStringLiteral("LOCK TABLE watch_items IN ACCESS EXCLUSIVE MODE")));
        QSqlQuery tell(teller->database());
        QVERIFY(
            tell.prepare(QStringLiteral("SELECT pg_notify('zelmora_watch_changes', :payload)")));
        tell.bindValue(QStringLiteral(":payload"),
                       ChangePayload(ChangeOrigin{QStringLiteral("другой стол"), {}}, {kShared}));
        QVERIFY(tell.exec());
        QTest::qWait(500); // the window's read of it now waits for the lock

        auto* view = window->findChild<QTableView*>(QStringLiteral("activeView"));
        QVERIFY(view);
        const QModelIndex name = cellOf(view, kShared, WatchTableModel::Name);
        QVERIFY(name.isValid());
        QVERIFY(view->model()->setData(name, QStringLiteral("Новое")));
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));

        QTRY_COMPARE_WITH_TIMEOUT(stored(address, kShared).name, QString("Новое"), 10000);
        QTest::qWait(1000);
        QCOMPARE(cellText(model, kShared, WatchTableModel::Name), QString("Новое"));
    }

    // Last: the server is stopped in the middle of a refresh and started
    // again.
    void serverAwayMidRefreshAndBack() {
        const QString address = database(QStringLiteral("away"));
        QStringList numbers;
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QList<NewWatchItem> items;
            for (int i = 0; i < 40; ++i)
                numbers.append(QStringLiteral("RA%1RU").arg(100000000 + i));
            numbers.append(QLatin1String(Samples::kDomesticItem));
            for (const QString& number : std::as_const(numbers))
                items.append({number, {}});
            QVERIFY((*store)->Add(items).ok());
        }
        Desk desk(address, m_server.password());
        desk.api.setAnswerDelay(std::chrono::milliseconds(100));
        WatchListWindow* window = desk.open();
        QVERIFY(window);
        const WatchTableModel& model = desk.list().model();
        QCOMPARE(model.rowCount(), numbers.size());
        const QLabel* state = window->findChild<QLabel*>(QStringLiteral("databaseState"));
        QVERIFY(state);
        QVERIFY(!state->isVisible());

        QSignalSpy finished(&desk.list(), &WatchList::refreshFinished);
        desk.list().RefreshAll();
        QTRY_VERIFY_WITH_TIMEOUT(desk.api.requestsTo(TrackingApiDouble::Route::History).size() >= 3,
                                 10000);
        const QString paused = m_server.pause();
        QVERIFY2(paused.isEmpty(), qPrintable(paused));
        QVERIFY(finished.wait(30000));
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 10000);
        QCOMPARE(state->text(), QStringLiteral("База данных недоступна"));
        QCOMPARE(shownInStatusBar(*window, state->text()), 1);
        QCOMPARE(model.rowCount(), numbers.size());
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());

        const QString resumed = m_server.resume();
        QVERIFY2(resumed.isEmpty(), qPrintable(resumed));
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible(), 15000);
        QCOMPARE(model.rowCount(), numbers.size());

        // Listening again: another desk's change arrives.
        runWriter({QStringLiteral("rename"), address, numbers.first(), QStringLiteral("снова")});
        QTRY_COMPARE_WITH_TIMEOUT(cellText(model, numbers.first(), WatchTableModel::Name),
                                  QString("снова"), 5000);

        // No item half written: an item has operations only with its check.
        auto store = WatchStore::Open(address);
        QVERIFY2(store.ok(), qPrintable(store.error()));
        for (const QString& number : std::as_const(numbers)) {
            const auto item = (*store)->Item(number);
            QVERIFY(item.ok() && item->has_value());
            const auto events = (*store)->Events(number);
            QVERIFY(events.ok());
            QCOMPARE((*item)->lastEvent.has_value(), !events->isEmpty());
            if (!events->isEmpty())
                QVERIFY((*item)->checkedAt.isValid());
        }
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());
    }

    // Server away at the open, the password in the keyring only (as at a
    // desk): once it is back and the rows are read, it is no longer said
    // to be away.
    void downAtOpenWithTheKeyringsPassword() {
        const QString address = database(QStringLiteral("down_keyring"));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kShared, QStringLiteral("Иванов")).ok());
        }
        const QString entry = ParseWatchDatabaseAddress(address)->keyringEntry();
        auto keyring = std::make_shared<MemoryPasswordStore>();
        keyring->entries[entry] = PostgresServer::password();
        QVERIFY(m_server.pause().isEmpty());
        Desk desk(address, QString(), keyring);
        desk.list().ShowWindow();
        WatchListWindow* window = desk.list().window();
        const QLabel* state = window->findChild<QLabel*>(QStringLiteral("databaseState"));
        QTRY_VERIFY_WITH_TIMEOUT(state->isVisible(), 10000);
        QVERIFY(m_server.resume().isEmpty());
        const WatchTableModel& model = desk.list().model();
        QTRY_VERIFY_WITH_TIMEOUT(holds(model, kShared), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!state->isVisible(), 5000);
        QVERIFY(desk.fixture.dialogs.errors().isEmpty());
    }

    // The password prompt cancelled, an action that then fails says so
    // instead of seeming done.
    void anActionAfterACancelledPromptSaysItFailed_data() {
        QTest::addColumn<QString>("typed"); // null: the prompt cancelled
        QTest::newRow("cancelled") << QString();
        QTest::newRow("typed wrong") << QStringLiteral("не тот пароль");
    }
    void anActionAfterACancelledPromptSaysItFailed() {
        QFETCH(QString, typed);
        const QString address = database(typed.isNull() ? QStringLiteral("cancelled_prompt")
                                                        : QStringLiteral("wrong_typed"));
        {
            auto store = WatchStore::Open(address);
            QVERIFY2(store.ok(), qPrintable(store.error()));
            QVERIFY((*store)->Add(kShared, QStringLiteral("Иванов")).ok());
        }
        Desk desk(address, QString(), std::make_shared<MemoryPasswordStore>());
        RecordingDialogs& dialogs = desk.fixture.dialogs;
        dialogs.queuePasswordAnswer(answer(typed, false));
        desk.list().ShowWindow();
        QTRY_VERIFY_WITH_TIMEOUT(!dialogs.errors().isEmpty(), 15000);
        QTest::qWait(500);
        // Each action that fails now has a box of its own.
        for (const QString& number :
             {QString::fromLatin1(Samples::kDomesticItem), QStringLiteral("RA644000014RU")}) {
            const qsizetype errorsBefore = dialogs.errors().size();
            desk.list().AddFromBox(number);
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.errors().size(), errorsBefore + 1, 5000);
            QVERIFY(stored(address, number).number.isEmpty());
        }
    }

private:
    QString database(const QString& name) {
        const QString failed = m_server.createDatabase(name);
        if (!failed.isEmpty())
            qFatal("%s", qPrintable(failed));
        return m_server.listAddress(name);
    }
    // A session bus address where none listens.
    QString noBus() const { return QStringLiteral("unix:path=") + m_bus.folder() + "/no-bus"; }
    // Another desk: another computer, whose desktop is not this one.
    void runWriter(const QStringList& arguments) {
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), noBus());
        writer.setProcessEnvironment(environment);
        writer.start(QStringLiteral(ZELMORA_WATCH_WRITER), arguments);
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY2(writer.exitCode() == 0, writer.readAllStandardError().constData());
    }

    // `zelmora watch refresh` of the list, its notices on the session bus
    // at busAddress.
    void runProgramRefresh(const QString& address, const QString& apiUrl, const QString& busAddress,
                           const QStringList& extra = {}) {
        QTemporaryDir home;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        environment.insert(QStringLiteral("ZELMORA_WATCH_DATABASE"), address);
        environment.insert(QStringLiteral("ZELMORA_WATCH_SERVICE"), QStringLiteral("tracking-api"));
        environment.insert(QStringLiteral("ZELMORA_SERVICE_API_URL"), apiUrl);
        environment.insert(QStringLiteral("ZELMORA_SERVICE_LOGIN"), QLatin1String(Samples::kLogin));
        environment.insert(QStringLiteral("ZELMORA_SERVICE_PASSWORD"),
                           QLatin1String(Samples::kPassword));
        QProcess program;
        program.setProcessEnvironment(environment);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(ZELMORA_PROGRAM),
                      QStringList{QStringLiteral("watch"), QStringLiteral("refresh")} + extra);
        QVERIFY(program.waitForFinished(60000));
        QVERIFY2(program.exitCode() == 0, program.readAllStandardError().constData());
    }
    static WatchItem stored(const QString& address, const QString& number) {
        auto store = WatchStore::Open(address);
        if (!store)
            return {};
        const auto item = (*store)->Item(number);
        return item && *item ? **item : WatchItem{};
    }
    static QString storedName(const QString& address, const QString& number) {
        return stored(address, number).name;
    }

    PostgresServer m_server;
    PrivateBus m_bus;
    std::unique_ptr<RecordingNoticeService> m_notices;
};

QTEST_MAIN(TestWatchWindowServer)
#include "test_watchwindowserver.moc"
