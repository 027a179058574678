// What a committed change on a shared list tells the other programs, and
// which of those changes become desktop notices.

#include "watchlist/watchchange.h"

#include <QTest>
#include <QThread>
#include <QUuid>

namespace {

// Builds an operation in which only the minute and the attribute vary, so two calls with equal
// arguments give equal events and any difference between two events comes from those two. The
// minute goes straight into QTime and has to stay within 0 to 59.
WatchEvent operationAt(int minute, const QString& attr) {
    const QDateTime time =
        QDateTime(QDate(2024, 3, 1), QTime(8, minute), Qt::OffsetFromUTC, 3 * 3600);
    // The text form and the parsed time come from the same value, so the two fields cannot
    // disagree about when the operation took place.
    return WatchEvent{time.toString(Qt::ISODate),
                      time,
                      QStringLiteral("8"),
                      QStringLiteral("Обработка"),
                      attr,
                      QStringLiteral("Сортировка"),
                      QStringLiteral("101000"),
                      QStringLiteral("Москва")};
}

// An item without a last event stands for one that no check has filled yet. The archive flag shows
// only as a set archivedAt; without it the field keeps its default.
WatchItem item(const QString& number, std::optional<WatchEvent> last, bool archived = false) {
    WatchItem item;
    item.number = number;
    item.lastEvent = std::move(last);
    if (archived)
        item.archivedAt = QDateTime(QDate(2024, 3, 2), QTime(9, 0), Qt::UTC);
    return item;
}

// Makes distinct numbers of an exact length: the four letters take four places and the index is
// padded with zeros to the rest, so numbers(2) gives RA000000000RU and RA000000001RU. With a
// length of 100 the index is padded to 96 digits, which lets the rows below set the byte size of a
// list apart from its count.
QStringList numbers(int count, int length = 13) {
    QStringList numbers;
    for (int i = 0; i < count; ++i)
        numbers.append(
            QStringLiteral("RA%1RU").arg(i, length - 4, 10, QLatin1Char('0')).left(length));
    return numbers;
}

// The program id has 36 ASCII characters and the desktop id 32. Being fixed, they make the sender
// take the same room in each payload, so the rows near the byte limit do not vary from run to run.
const ChangeOrigin kDesk{QStringLiteral("0f6d9c52-4a51-4c1e-9d0e-5c2b7e1a9b33"),
                         QStringLiteral("3b1f0c3e2d9a4b5c8e7f6a5b4c3d2e1f")};

} // namespace

// Everything here is checked on values in memory, without a store or a server. The payload tests
// write with ChangePayload and read back with ParseChangePayload, or hand the parser raw text; the
// last test gives ChangesFound two states of a list. The class has no fields, so no test depends
// on another having run. Qt Test runs each test once for each row of the slot of the same name
// ending in _data.
class TestWatchChange : public QObject {
    Q_OBJECT

private slots:
    // Whatever the store can hold as a number (`watch add --force` takes any
    // text) comes back as it went.
    void payloadNamesTheItemsOrAll_data() {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<bool>("all");
        QTest::newRow("one") << QStringList{QStringLiteral("RA644000005RU")} << false;
        QTest::newRow("two") << QStringList{QStringLiteral("RA644000005RU"),
                                            QStringLiteral("14572356012349")}
                             << false;
        QTest::newRow("a number with blanks")
            << QStringList{QStringLiteral("RA 644 000 005 RU"), QStringLiteral("RA644000005RU")}
            << false;
        // Each of these has to come back as one number: a literal asterisk must not turn into a
        // marker, nor a line break inside a number end the line.
        QTest::newRow("the message's own signs")
            << QStringList{QStringLiteral("*"), QStringLiteral("50%"), QStringLiteral("A\nB"),
                           QStringLiteral("two\nlines")}
            << false;
        // anUnreadableListMeansAll expects raw Cyrillic or a raw tab in the list to be unreadable,
        // yet here both come back intact, so ChangePayload has to write them in an escaped form.
        QTest::newRow("Cyrillic and a tab")
            << QStringList{QStringLiteral("ЗАКАЗ №17"), QStringLiteral("RA\t1")} << false;
        QTest::newRow("as many as named") << numbers(kMaxChangeNumbers) << false;
        QTest::newRow("one more: all") << numbers(kMaxChangeNumbers + 1) << true;
        QTest::newRow("thousands: all") << numbers(5000) << true;
        // An empty list is sent as "all", not as a message that names nothing.
        QTest::newRow("none: all") << QStringList() << true;
        // 77 numbers of 100 characters are 7700 bytes, and the 76 blanks between them make 7776,
        // which still leaves room for the sender. The next row keeps to the permitted count but is
        // too large in bytes, so either limit alone must lead to "all".
        QTest::newRow("long ones, just under the bytes") << numbers(77, 100) << false;
        QTest::newRow("long ones over the bytes: all") << numbers(kMaxChangeNumbers, 100) << true;
        QTest::newRow("one of 8000 bytes: all") << numbers(1, 8000) << true;
        // The list repeats one and the same number, so the expected "all" also relies on repeats
        // counting towards the size.
        QTest::newRow("Cyrillic over the bytes: all")
            << QStringList(kMaxChangeNumbers, QString(20, QChar(0x0416))) << true;
    }
    void payloadNamesTheItemsOrAll() {
        // This local list hides the helper function numbers() for the rest of the test.
        QFETCH(QStringList, numbers);
        QFETCH(bool, all);
        const QString payload = ChangePayload(kDesk, numbers);
        // PostgreSQL refuses a message of 8000 bytes or more, in the
        // transaction of the change: the change would be lost with it.
        QVERIFY(payload.toUtf8().size() < kMaxChangePayloadBytes);
        const std::optional<WatchChange> change = ParseChangePayload(payload);
        QVERIFY(change.has_value());
        QCOMPARE(change->sender, kDesk);
        QCOMPARE(change->all, all);
        // When a message means "all", its list is empty, so a reader has to look at the flag
        // before taking the list for the items changed.
        QCOMPARE(change->numbers, all ? QStringList() : numbers);
    }

    // The two sender fields alone would be 5000 + 10000 = 15000 bytes in UTF-8. The sender must
    // give way and the numbers must not; that is why the numbers are compared here and the sender
    // is not.
    void aLongSenderStaysBounded() {
        const ChangeOrigin odd{QString(5000, QLatin1Char('h')), QString(5000, QChar(0x0416))};
        const QString payload = ChangePayload(odd, numbers(kMaxChangeNumbers));
        QVERIFY(payload.toUtf8().size() < kMaxChangePayloadBytes);
        const std::optional<WatchChange> change = ParseChangePayload(payload);
        QVERIFY(change.has_value());
        QCOMPARE(change->numbers, numbers(kMaxChangeNumbers));
    }

    // One random id for the process, whichever thread asks: two computers
    // of one name, or two containers whose program is process 1, differ.
    void thisProgramIsOneRandomId() {
        const ChangeOrigin here = ChangeSender();
        QVERIFY(!QUuid::fromString(here.program).isNull());
        QVERIFY(!here.program.contains(QString::number(QCoreApplication::applicationPid())));
        QCOMPARE(ChangeSender(), here);
        ChangeOrigin there;
        // The lambda writes to a local of this function. A successful wait() means that the thread
        // has finished, so the value can be read afterwards without a lock.
        std::unique_ptr<QThread> thread(QThread::create([&there] { there = ChangeSender(); }));
        thread->start();
        QVERIFY(thread->wait(5000));
        QCOMPARE(there, here);
    }

    // A first line with a single field is still a valid sender: it becomes the program, and the
    // desktop stays empty.
    void anEarlierProgramsMessageIsRead() {
        const std::optional<WatchChange> change =
            ParseChangePayload(QStringLiteral("desk-2.office.example/4711\nRA644000005RU RA1"));
        QVERIFY(change.has_value());
        QCOMPARE(change->sender, (ChangeOrigin{QStringLiteral("desk-2.office.example/4711"), {}}));
        QCOMPARE(change->numbers,
                 (QStringList{QStringLiteral("RA644000005RU"), QStringLiteral("RA1")}));
    }

    // Another program's message that cannot be read (an older version's,
    // or a stray one) still tells of a change: the whole list is read again.
    // Only an empty one says nothing.
    void unreadableMessagesMeanAll_data() {
        QTest::addColumn<QString>("payload");
        QTest::newRow("no sender") << QStringLiteral("\nRA644000005RU");
        QTest::newRow("no line break") << QStringLiteral("RA644000005RU");
        QTest::newRow("no numbers") << QStringLiteral("desk\n");
        QTest::newRow("blanks only") << QStringLiteral("desk\n   ");
        QTest::newRow("a blank before the sender") << QStringLiteral(" desk\nRA644000005RU");
        QTest::newRow("three sender fields") << QStringLiteral("a b c\nRA644000005RU");
        QTest::newRow("an older version's Cyrillic host")
            << QStringLiteral("бухгалтерия/4711\nRA644000005RU");
        // The loop runs up to and including kMaxChangeNumbers, which makes one number more than
        // the limit.
        QString many = QStringLiteral("desk\n");
        for (int i = 0; i <= kMaxChangeNumbers; ++i)
            many += QStringLiteral("RA%1RU ").arg(i, 9, 10, QLatin1Char('0'));
        // The last blank has to go: a separator at the end makes a list unreadable by itself, and
        // the row would then pass without testing the count.
        many.chop(1);
        QTest::newRow("more numbers than a sender names") << many;
    }
    void unreadableMessagesMeanAll() {
        QFETCH(QString, payload);
        const std::optional<WatchChange> change = ParseChangePayload(payload);
        QVERIFY(change.has_value());
        QVERIFY(change->all);
        QVERIFY(change->numbers.isEmpty());
        // A message without a readable sender must not look like this program's own, or a listener
        // that skips its own changes would miss it.
        QVERIFY(change->sender != ChangeSender());
    }
    void anEmptyMessageIsNoChange() { QVERIFY(!ParseChangePayload(QString()).has_value()); }

    // A list that cannot be read names no item for sure: all are read again.
    void anUnreadableListMeansAll_data() {
        QTest::addColumn<QString>("named");
        // Split at single blanks, this text would have an empty number in the middle.
        QTest::newRow("two separators") << QStringLiteral("RA644000005RU  RA123456785CN");
        QTest::newRow("a separator at the end") << QStringLiteral("RA644000005RU ");
        QTest::newRow("a tab") << QStringLiteral("RA644000005RU\tRA123456785CN");
        QTest::newRow("a second line") << QStringLiteral("RA644000005RU\nRA123456785CN");
        QTest::newRow("not ASCII") << QStringLiteral("ЗАКАЗ");
    }
    void anUnreadableListMeansAll() {
        QFETCH(QString, named);
        // Unlike in unreadableMessagesMeanAll, the first line is well formed here. The sender
        // therefore has to be kept while only the list falls back to "all".
        const std::optional<WatchChange> change =
            ParseChangePayload(QStringLiteral("desk ") + kDesk.desktop + QLatin1Char('\n') + named);
        QVERIFY(change.has_value());
        QCOMPARE(change->sender, (ChangeOrigin{QStringLiteral("desk"), kDesk.desktop}));
        QVERIFY(change->all);
        QVERIFY(change->numbers.isEmpty());
    }

    // The states before and after are compared by each item's last operation. An item is news only
    // if it had one before and has a different one now.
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
        // With no earlier operation there is nothing to compare with, just as in the next row,
        // where the second item is missing from the state before.
        QTest::newRow("the first fill is no news")
            << QList<WatchItem>{item(a, std::nullopt)} << QList<WatchItem>{item(a, first)}
            << QStringList() << QStringList();
        QTest::newRow("an item this program had not read")
            << QList<WatchItem>{item(a, first)} << QList<WatchItem>{item(a, first), item(b, second)}
            << QStringList() << QStringList();
        // The second item stays as it was, so the row also shows that one item's move does not
        // bring its neighbour into the result.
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
            // QVERIFY leaves the function when it fails, so the order matters: the outcome is
            // known to be there before its members are read, and both operations before they are
            // dereferenced and compared.
            QVERIFY(result.outcome && result.outcome->lastChanged);
            QVERIFY(result.outcome->previousLast && result.outcome->last);
            QVERIFY(*result.outcome->previousLast != *result.outcome->last);
        }
        QCOMPARE(foundNumbers, news);
        QCOMPARE(foundArchived, archived);
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The include after it brings in
// the moc code for a Q_OBJECT class defined in a source file.
QTEST_GUILESS_MAIN(TestWatchChange)
#include "test_watchchange.moc"
