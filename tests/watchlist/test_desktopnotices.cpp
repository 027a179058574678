// Which desktop notices one refresh gives: a notice per item whose last
// operation changed, titled with its name or number, and one notice with
// the count when more than three items changed at once. No notice for an
// item's first fill.

#include "noticesamples.h"
#include "watchlist/desktopnotices.h"

#include <QTest>

using Changes = QList<ItemRefreshResult>;
using Names = QHash<QString, QString>;
using Notices = QList<DesktopNotice>;

namespace {

// Numbers run from one, padded to nine digits: a count of 3 gives RA000000001RU to RA000000003RU.
// ArrivedNotices builds its titles with the same pattern, so the two must change together.
Changes ArrivedItems(int count) {
    Changes changes;
    for (int i = 1; i <= count; ++i)
        changes << Arrived(QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0')));
    return changes;
}

// What ArrivedItems(count) should give when no names are passed: each title is the item's number,
// in the same order, since notices() compares by position.
Notices ArrivedNotices(int count) {
    Notices notices;
    for (int i = 1; i <= count; ++i)
        notices << DesktopNotice{QStringLiteral("RA%1RU").arg(i, 9, 10, QLatin1Char('0')),
                                 ArrivedInNovosibirskBody()};
    return notices;
}

} // namespace

// notices() feeds RefreshNotices one set of changes per row and keeps nothing between rows.
// eachOperationIsToldOnce() covers RefreshAnnouncer, which remembers what it has told from one
// call to the next.
class TestDesktopNotices : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The computer's own zone is neither of the operations' offsets, so
        // a date converted to it would show.
        qputenv("TZ", "America/New_York");
    }

    void notices_data() {
        QTest::addColumn<Changes>("changed");
        QTest::addColumn<Names>("names");
        QTest::addColumn<Notices>("expected");

        const QString number = QStringLiteral("RA644000001RU");
        // The operation's 21:40 at +07:00 is 09:40 in New York, so a body converted to the
        // computer's zone would fail here.
        QTest::newRow("a named item: its name, the operation, date and place")
            << Changes{Arrived(number)} << Names{{number, QStringLiteral("Иванов, заказ 17")}}
            << Notices{{QStringLiteral("Иванов, заказ 17"), ArrivedInNovosibirskBody()}};
        // The name is two spaces, not empty, so a blank name has to count as no name.
        QTest::newRow("an item without a name: its number")
            << Changes{Arrived(number)} << Names{{number, QStringLiteral("  ")}}
            << Notices{{number, ArrivedInNovosibirskBody()}};
        // 08:05 at +05:00 is 22:05 of the day before in New York, so here a conversion would
        // change the date as well.
        QTest::newRow("the type's name when the service gave no attribute")
            << Changes{Moved(number, AcceptedInMoscow(),
                             NoticeEvent(QStringLiteral("2026-12-15T08:05:00+05:00"),
                                         QStringLiteral("Вручение"), {},
                                         QStringLiteral("Екатеринбург")))}
            << Names{}
            << Notices{{number, QStringLiteral("Вручение\n15.12.2026 08:05, Екатеринбург")}};
        QTest::newRow("the place's index when it has no name")
            << Changes{Moved(number, AcceptedInMoscow(),
                             NoticeEvent(QStringLiteral("2026-12-15T08:05:00+03:00"),
                                         QStringLiteral("Обработка"), QStringLiteral("Покинуло"),
                                         {}, QStringLiteral("140961")))}
            << Names{} << Notices{{number, QStringLiteral("Покинуло\n15.12.2026 08:05, 140961")}};
        QTest::newRow("a time the service did not give in ISO 8601: as it came")
            << Changes{Moved(number, AcceptedInMoscow(),
                             NoticeEvent(QStringLiteral("вчера"), QStringLiteral("Обработка"),
                                         QStringLiteral("Покинуло"), QStringLiteral("Тверь")))}
            << Names{} << Notices{{number, QStringLiteral("Покинуло\nвчера, Тверь")}};

        // Moved sets lastChanged here too; only the missing previous operation tells a first fill
        // from a change.
        QTest::newRow("an item's first fill: none")
            << Changes{Moved(number, std::nullopt, ArrivedInNovosibirsk())} << Names{} << Notices{};
        // Each of these three starts as an arrival that would earn a notice and differs in one
        // field, so each shows that its field alone is enough to silence it. The failed one keeps
        // its outcome, with lastChanged still true.
        ItemRefreshResult failed = Arrived(number);
        failed.error = QStringLiteral("Сведения не найдены");
        ItemRefreshResult unchanged = Arrived(number);
        unchanged.outcome->lastChanged = false;
        ItemRefreshResult unstored = Arrived(number);
        unstored.outcome.reset();
        QTest::newRow("a failed, an unchanged and an unstored check: none")
            << Changes{failed, unchanged, unstored} << Names{} << Notices{};

        // Three is the most that still get a notice each; the next row, with four, is the first to
        // be summed up.
        QTest::newRow("three changes: a notice each")
            << ArrivedItems(3) << Names{} << ArrivedNotices(3);
        QTest::newRow("four changes: one notice with the count")
            << ArrivedItems(4) << Names{}
            << Notices{{QStringLiteral("Изменился статус 4 отправлений"), {}}};
        QTest::newRow("twenty-one changes: the same text")
            << ArrivedItems(21) << Names{}
            << Notices{{QStringLiteral("Изменился статус 21 отправлений"), {}}};
        // Five items, of which three have a previous operation. If first fills counted, five would
        // pass the limit of three and the summary would replace the separate notices.
        Changes threeAndFirstFills = ArrivedItems(3);
        threeAndFirstFills << Moved(QStringLiteral("RA644000010RU"), std::nullopt,
                                    ArrivedInNovosibirsk())
                           << Moved(QStringLiteral("RA644000011RU"), std::nullopt,
                                    AcceptedInMoscow());
        QTest::newRow("first fills do not count towards the summary")
            << threeAndFirstFills << Names{} << ArrivedNotices(3);
        QTest::newRow("nothing changed") << Changes{} << Names{} << Notices{};
    }
    void notices() {
        QFETCH(Changes, changed);
        QFETCH(Names, names);
        QFETCH(Notices, expected);

        const Notices notices = RefreshNotices(changed, names);
        // Texts are compared before the sizes, so a wrong text is reported as such. The shorter
        // length bounds the loop, and the size check after it catches missing or extra notices.
        for (qsizetype i = 0; i < qMin(notices.size(), expected.size()); ++i) {
            QCOMPARE(notices[i].summary, expected[i].summary);
            QCOMPARE(notices[i].body, expected[i].body);
        }
        QCOMPARE(notices.size(), expected.size());
    }

    // The same change found by this program's refresh and read back from
    // another desk's message: one notice. A later operation of the item is
    // news again.
    void eachOperationIsToldOnce() {
        // One announcer serves the whole test, and each count below depends on the calls before
        // it, so their order matters.
        RefreshAnnouncer announcer;
        const Changes arrived{Arrived(QStringLiteral("RA000000001RU"))};
        QCOMPARE(announcer.noticesFor(arrived, {}).size(), 1);
        QCOMPARE(announcer.noticesFor(arrived, {}).size(), 0);
        const Changes withOthers{Arrived(QStringLiteral("RA000000001RU")),
                                 Arrived(QStringLiteral("RA000000007RU")),
                                 Arrived(QStringLiteral("RA000000008RU"))};
        // Three items changed, but the first was told above, so two are left.
        QCOMPARE(announcer.noticesFor(withOthers, {}).size(), 2);
        // A copy, so arrived keeps its operation. The time moves by an hour and its text changes
        // too, because the event holds both and a later operation would differ in both.
        Changes later = arrived;
        later.first().outcome->last->time = later.first().outcome->last->time.addSecs(3600);
        later.first().outcome->last->timeText = QStringLiteral("later");
        QCOMPARE(announcer.noticesFor(later, {}).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDesktopNotices)
#include "test_desktopnotices.moc"
