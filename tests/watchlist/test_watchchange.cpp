// What a committed change on a shared list tells the other programs, and
// which of those changes become desktop notices.

#include "watchlist/watchchange.h"

#include <QTest>

namespace {

// ChangePayload and ParseChangePayload are tested as a round trip, with lists on both sides of the
// kMaxChangeNumbers limit, and the parser also alone on texts it must refuse. ChangesFound gets a
// list before and after a change, and its results are split into the items with news and those
// that were archived too. The helpers here build all of that input in memory, so no list has to be
// opened.
WatchEvent operationAt(int minute, const QString& attr) {
    // The fixed offset of three hours keeps the time independent of the machine's zone. The minute
    // must be 0 to 59, or the QTime is invalid.
    const QDateTime time =
        QDateTime(QDate(2024, 3, 1), QTime(8, minute), Qt::OffsetFromUTC, 3 * 3600);
    // The text and the parsed time come from one value and cannot disagree: minute 5 gives
    // "2024-03-01T08:05:00+03:00".
    return WatchEvent{time.toString(Qt::ISODate),
                      time,
                      QStringLiteral("8"),
                      QStringLiteral("Обработка"),
                      attr,
                      QStringLiteral("Сортировка"),
                      QStringLiteral("101000"),
                      QStringLiteral("Москва")};
}

// An empty last means an item that has no operation yet, which is the state before its first fill.
WatchItem item(const QString& number, std::optional<WatchEvent> last, bool archived = false) {
    WatchItem item;
    item.number = number;
    item.lastEvent = std::move(last);
    if (archived)
        item.archivedAt = QDateTime(QDate(2024, 3, 2), QTime(9, 0), Qt::UTC);
    return item;
}

QStringList numbers(int count) {
    QStringList numbers;
    // Padding to nine digits keeps the international shape and makes each number distinct: 3
    // becomes RA000000003RU.
    for (int i = 0; i < count; ++i)
        numbers.append(QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0')));
    return numbers;
}

} // namespace

class TestWatchChange : public QObject {
    Q_OBJECT

private slots:
    void payloadNamesTheItemsOrAll_data() {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<bool>("all");
        QTest::newRow("one") << QStringList{QStringLiteral("RA644000005RU")} << false;
        QTest::newRow("two") << QStringList{QStringLiteral("RA644000005RU"),
                                            QStringLiteral("14572356012349")}
                             << false;
        // The limit is inclusive: exactly kMaxChangeNumbers items are still named, and one more
        // turns the message into "all".
        QTest::newRow("as many as named") << numbers(kMaxChangeNumbers) << false;
        QTest::newRow("one more: all") << numbers(kMaxChangeNumbers + 1) << true;
        QTest::newRow("thousands: all") << numbers(5000) << true;
        // An empty list reads as every item, not as no item.
        QTest::newRow("none: all") << QStringList() << true;
    }
    void payloadNamesTheItemsOrAll() {
        QFETCH(QStringList, numbers);
        QFETCH(bool, all);
        const QString sender = QStringLiteral("desk-2.office.example/4711");
        const QString payload = ChangePayload(sender, numbers);
        // PostgreSQL refuses a message of 8000 bytes or more.
        QVERIFY(payload.toUtf8().size() < 8000);
        const std::optional<WatchChange> change = ParseChangePayload(payload);
        QVERIFY(change.has_value());
        QCOMPARE(change->sender, sender);
        QCOMPARE(change->all, all);
        // When all is set the list of numbers is empty, so a reader has to look at all before it
        // takes an empty list for no change.
        QCOMPARE(change->numbers, all ? QStringList() : numbers);
    }

    void aLongHostNameStaysBounded() {
        // The longest list that is still named meets a sender of 5000 characters. Only the size
        // and the parsing are checked here, not that the sender comes back whole.
        const QString payload =
            ChangePayload(QString(5000, QLatin1Char('h')), numbers(kMaxChangeNumbers));
        QVERIFY(payload.toUtf8().size() < 8000);
        QVERIFY(ParseChangePayload(payload).has_value());
    }

    void thisProgramIsTheHostAndTheProcess() {
        QVERIFY(
            ChangeSender().endsWith(QStringLiteral("/%1").arg(QCoreApplication::applicationPid())));
    }

    void otherTextsAreNoChange_data() {
        QTest::addColumn<QString>("payload");
        // A change needs a sender, a line break and something other than blanks after it; each row
        // lacks at least one of these.
        QTest::newRow("empty") << QString();
        QTest::newRow("no sender") << QStringLiteral("\nRA644000005RU");
        QTest::newRow("no line break") << QStringLiteral("RA644000005RU");
        QTest::newRow("no numbers") << QStringLiteral("desk/1\n");
        QTest::newRow("blanks only") << QStringLiteral("desk/1\n   ");
    }
    void otherTextsAreNoChange() {
        QFETCH(QString, payload);
        QVERIFY(!ParseChangePayload(payload).has_value());
    }

    void changesFoundAreTheRefreshesNews_data() {
        QTest::addColumn<QList<WatchItem>>("before");
        QTest::addColumn<QList<WatchItem>>("after");
        QTest::addColumn<QStringList>("news");
        QTest::addColumn<QStringList>("archived");
        const QString a = QStringLiteral("RA644000005RU");
        const QString b = QStringLiteral("RA123456785CN");
        const WatchEvent first = operationAt(0, QStringLiteral("1"));
        const WatchEvent second = operationAt(5, QStringLiteral("2"));
        QTest::newRow("a new operation")
            << QList<WatchItem>{item(a, first)} << QList<WatchItem>{item(a, second)}
            << QStringList{a} << QStringList();
        QTest::newRow("the same operation again (a rename, a seen mark)")
            << QList<WatchItem>{item(a, first)} << QList<WatchItem>{item(a, first)} << QStringList()
            << QStringList();
        QTest::newRow("the first fill is no news")
            << QList<WatchItem>{item(a, std::nullopt)} << QList<WatchItem>{item(a, first)}
            << QStringList() << QStringList();
        // The second item is missing from the list before, so there is no earlier operation to
        // compare with and it counts as no news, even though it has one now.
        QTest::newRow("an item this program had not read")
            << QList<WatchItem>{item(a, first)} << QList<WatchItem>{item(a, first), item(b, second)}
            << QStringList() << QStringList();
        // The archived item must still be in the list after the change for its last operation to
        // be found. The other item is unchanged and stays out of both results.
        QTest::newRow("delivered and moved to the archive")
            << QList<WatchItem>{item(a, first), item(b, first)}
            << QList<WatchItem>{item(a, second, true), item(b, first)} << QStringList{a}
            << QStringList{a};
    }
    void changesFoundAreTheRefreshesNews() {
        QFETCH(QList<WatchItem>, before);
        QFETCH(QList<WatchItem>, after);
        QFETCH(QStringList, news);
        QFETCH(QStringList, archived);
        const QList<ItemRefreshResult> found = ChangesFound(before, after);
        QStringList foundNumbers;
        QStringList foundArchived;
        for (const ItemRefreshResult& result : found) {
            foundNumbers.append(result.number);
            if (result.archived)
                foundArchived.append(result.number);
            QVERIFY(result.error.isEmpty());
            // QVERIFY leaves the function when it fails, so the optionals are known to be filled
            // before the comparison below dereferences them.
            QVERIFY(result.outcome && result.outcome->lastChanged);
            QVERIFY(result.outcome->previousLast && result.outcome->last);
            QVERIFY(*result.outcome->previousLast != *result.outcome->last);
        }
        // Lists are compared in order, so the results have to follow the order the row gives.
        QCOMPARE(foundNumbers, news);
        QCOMPARE(foundArchived, archived);
    }
};

QTEST_GUILESS_MAIN(TestWatchChange)
#include "test_watchchange.moc"
