// Reading watch/database: a file path or a postgresql:// address, the TLS
// mode a server gets, and the addresses refused before anything is sent.

#include "watchlist/watchdatabaseaddress.h"

#include <QTest>

class TestWatchDatabaseAddress : public QObject {
    Q_OBJECT

private slots:
    void accepted_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("sslMode"); // watch/database_sslmode
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("expectedMode");
        QTest::addColumn<QString>("keyringEntry");

        QTest::newRow("another computer: verify-full by default")
            << "postgresql://clerk@db.shop.example/watch"
            << ""
            << "db.shop.example" << 5432 << "watch"
            << "verify-full"
            << "clerk@db.shop.example";
        QTest::newRow("the port and the setting's mode") << "postgresql://clerk@10.0.0.5:6543/list"
                                                         << "verify-ca"
                                                         << "10.0.0.5" << 6543 << "list"
                                                         << "verify-ca"
                                                         << "clerk@10.0.0.5:6543";
        QTest::newRow("the mode in the address wins")
            << "postgres://clerk@db.shop.example/watch?sslmode=require"
            << "verify-full"
            << "db.shop.example" << 5432 << "watch"
            << "require"
            << "clerk@db.shop.example";
        QTest::newRow("loopback may go plain") << "postgresql://clerk@127.0.0.1:5433/watch"
                                               << "disable"
                                               << "127.0.0.1" << 5433 << "watch"
                                               << "disable"
                                               << "clerk@127.0.0.1:5433";
        QTest::newRow("localhost keeps libpq's own choice") << "postgresql://clerk@localhost/watch"
                                                            << ""
                                                            << "localhost" << 5432 << "watch"
                                                            << ""
                                                            << "clerk@localhost";
        QTest::newRow("IPv6 loopback") << "postgresql://clerk@[::1]/watch"
                                       << "prefer"
                                       << "::1" << 5432 << "watch"
                                       << "prefer"
                                       << "clerk@::1";
    }
    void accepted() {
        QFETCH(QString, setting);
        QFETCH(QString, sslMode);
        const auto address = ParseWatchDatabaseAddress(setting, QStringLiteral("/data/"), sslMode);
        QVERIFY2(address.ok(), qPrintable(address.error()));
        QCOMPARE(address->kind, SqlDatabaseKind::Postgresql);
        QCOMPARE(address->user, QStringLiteral("clerk"));
        QTEST(address->host, "host");
        QTEST(address->port, "port");
        QTEST(address->database, "database");
        QTEST(address->sslMode, "expectedMode");
        QTEST(address->keyringEntry(), "keyringEntry");
        // The text read back gives the same address.
        const auto again = ParseWatchDatabaseAddress(address->text());
        QVERIFY2(again.ok(), qPrintable(again.error()));
        QCOMPARE(again->text(), address->text());
        QCOMPARE(again->sslMode, address->sslMode);
    }

    void aPathKeepsSqlite() {
        const auto relative =
            ParseWatchDatabaseAddress(QStringLiteral("shop/list.sqlite"), QStringLiteral("/data/"));
        QCOMPARE(relative->kind, SqlDatabaseKind::Sqlite);
        QCOMPARE(relative->path, QStringLiteral("/data/shop/list.sqlite"));
        QCOMPARE(relative->text(), relative->path);
        QVERIFY(relative->isLocal());
    }

    void refused_data() {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("sslMode");
        QTest::addColumn<QString>("says");

        QTest::newRow("a password") << "postgresql://clerk:Tajna-77@db.example/watch"
                                    << ""
                                    << "ZELMORA_WATCH_DATABASE_PASSWORD";
        QTest::newRow("a password with a colon in it")
            << "postgresql://clerk:Tajna:77@db.example/watch"
            << ""
            << "пароля";
        QTest::newRow("plain TCP to another computer") << "postgresql://clerk@192.0.2.1/watch"
                                                       << "disable"
                                                       << "sslmode=disable";
        QTest::newRow("plain from the setting points at the setting")
            << "postgresql://clerk@192.0.2.1/watch"
            << "disable"
            << "Укажите watch/database_sslmode=verify-full";
        QTest::newRow("prefer may fall back to plain") << "postgresql://clerk@db.example/watch"
                                                       << "prefer"
                                                       << "sslmode=prefer";
        QTest::newRow("plain asked in the address")
            << "postgresql://clerk@db.example/watch?sslmode=allow"
            << "verify-full"
            << "sslmode=allow";
        QTest::newRow("plain in the address points at the address")
            << "postgresql://clerk@db.example/watch?sslmode=allow"
            << ""
            << "Укажите в адресе sslmode=verify-full";
        QTest::newRow("an unknown mode") << "postgresql://clerk@db.example/watch"
                                         << "strict"
                                         << "strict";
        QTest::newRow("no user") << "postgresql://db.example/watch"
                                 << ""
                                 << "пользователь";
        QTest::newRow("no database") << "postgresql://clerk@db.example/"
                                     << ""
                                     << "база";
        QTest::newRow("another parameter")
            << "postgresql://clerk@db.example/watch?password=Tajna-77"
            << ""
            << "password";
    }
    void refused() {
        QFETCH(QString, setting);
        QFETCH(QString, sslMode);
        QFETCH(QString, says);
        const auto address = ParseWatchDatabaseAddress(setting, QString(), sslMode);
        QVERIFY(!address.ok());
        QVERIFY2(address.error().contains(says), qPrintable(address.error()));
        QVERIFY2(!address.error().contains(QLatin1String("Tajna")), qPrintable(address.error()));
    }
};

QTEST_GUILESS_MAIN(TestWatchDatabaseAddress)
#include "test_watchdatabaseaddress.moc"
