// Adding numbers, as the window and the watch verbs both do it: what a number
// is to the list, and how an import's numbers are sorted before any is added.

#include "watchlist/numberscan.h"
#include "watchlist/watchadding.h"
#include "watchlist/watchrecords.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(WatchNumberVerdict)

class TestWatchAdding : public QObject {
    Q_OBJECT

private slots:
    void verdict_data();
    void verdict();
    void importIsSortedBeforeAnythingIsAdded();
    void longNamesAreCut_data();
    void longNamesAreCut();
};

void TestWatchAdding::verdict_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<WatchNumberVerdict>("verdict");
    QTest::newRow("blank") << "   " << WatchNumberVerdict::Empty;
    QTest::newRow("too short") << "RA64400001RU" << WatchNumberVerdict::WrongLength;
    QTest::newRow("too long") << "123456789012345" << WatchNumberVerdict::WrongLength;
    QTest::newRow("international") << "ra644000014ru" << WatchNumberVerdict::Valid;
    QTest::newRow("domestic") << "12345678901231" << WatchNumberVerdict::Valid;
    QTest::newRow("international, wrong check digit")
        << "RA644000001RU" << WatchNumberVerdict::WrongCheckDigit;
    QTest::newRow("domestic, wrong check digit")
        << "12345678901234" << WatchNumberVerdict::WrongCheckDigit;
    // Of the right length, but Cyrillic "РА": the service would refuse it.
    QTest::newRow("Cyrillic letters") << "РА644000014RU" << WatchNumberVerdict::NotANumber;
    QTest::newRow("13 digits") << "1234567890123" << WatchNumberVerdict::NotANumber;
    QTest::newRow("14 characters, letters in it")
        << "1234567890123A" << WatchNumberVerdict::NotANumber;
}

void TestWatchAdding::verdict() {
    QFETCH(QString, typed);
    QFETCH(WatchNumberVerdict, verdict);
    QCOMPARE(CheckWatchNumber(WatchNumber(typed)), verdict);
}

// A hand-edited CSV list may bring text of neither shape in its number
// column; a number met twice stays one item with its first name.
void TestWatchAdding::importIsSortedBeforeAnythingIsAdded() {
    const QList<ScannedNumber> found = {
        {QStringLiteral("RA644000014RU"), QStringLiteral("Иванов"), true},
        {QStringLiteral("RA644000001RU"), QStringLiteral("Петров"), false},
        {QStringLiteral("ЗАКАЗ 17"), QString(), false},
        {QStringLiteral("12345678901231"), QStringLiteral("Сидоров"), true},
    };
    const SortedImport sorted = SortImport(found);
    QCOMPARE(sorted.valid.size(), 2);
    QCOMPARE(sorted.valid.at(0).number, QStringLiteral("RA644000014RU"));
    QCOMPARE(sorted.valid.at(0).name, QStringLiteral("Иванов"));
    QCOMPARE(sorted.valid.at(1).number, QStringLiteral("12345678901231"));
    QCOMPARE(sorted.doubtful.size(), 1);
    QCOMPARE(sorted.doubtful.at(0).name, QStringLiteral("Петров"));
    QCOMPARE(sorted.shapeless, QStringList{QStringLiteral("ЗАКАЗ 17")});
}

// A name of a file's one long line, however it reaches the list: added,
// renamed or copied from another list. An emoji at the cut stays whole.
void TestWatchAdding::longNamesAreCut_data() {
    QTest::addColumn<QString>("way");
    QTest::newRow("added") << "add";
    QTest::newRow("renamed") << "rename";
    QTest::newRow("copied") << "copy";
}

void TestWatchAdding::longNamesAreCut() {
    QFETCH(QString, way);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto opened = WatchStore::Open(folder.filePath(QStringLiteral("list.sqlite")));
    QVERIFY2(opened.ok(), qPrintable(opened.error()));
    WatchStore& store = **opened;
    const QString number = QStringLiteral("RA644000014RU");
    const QString huge = QString(kMaxWatchNameLength - 1, u'я') + QStringLiteral("😀") +
                         QString(8 * 1024 * 1024, u'x');
    if (way == QLatin1String("add")) {
        QVERIFY(*store.Add(number, huge));
    } else if (way == QLatin1String("rename")) {
        QVERIFY(*store.Add(number, QStringLiteral("коротко")));
        QVERIFY(*store.Rename(number, huge));
    } else {
        WatchItemRecord record;
        record.item.number = number;
        record.item.name = huge;
        record.item.addedAt = QDateTime::currentDateTimeUtc();
        QVERIFY(store.PutRecords({record}).ok());
    }
    const auto item = store.Item(number);
    QVERIFY2(item.ok() && item->has_value(), qPrintable(item.error()));
    QCOMPARE((*item)->name, QString(kMaxWatchNameLength - 1, u'я'));
    QCOMPARE(SortImport({{number, huge, true}}).namesCut, 1);
}

QTEST_GUILESS_MAIN(TestWatchAdding)
#include "test_watchadding.moc"
