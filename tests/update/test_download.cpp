#include "testfiles.h"
#include "update/download.h"
#include "update/updatecontext.h"
#include "updatesitedouble.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void wholeFileArrives();
    void faults_data();
    void faults();
    void bodyBeyondTheAnnouncedLengthIsCutShort_data();
    void bodyBeyondTheAnnouncedLengthIsCutShort();
    void earlierContentIsEmptiedFirst();
    void missingDownloadDirectoryIsCreated();
    void downloadDirectoryCannotBeCreated();
    void namesThatAreNoPlainFileName_data();
    void namesThatAreNoPlainFileName();
    void nameIsEscapedInTheUrlOnly();
    void unreachableSite();

private:
    QString downloaded(const QString& name) const {
        return m_context.downloadDirectory() + '/' + name;
    }

    std::unique_ptr<QTemporaryDir> m_appDir;
    std::unique_ptr<UpdateSiteDouble> m_site;
    UpdateContext m_context;
};

void TestDownload::init() {
    m_appDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_appDir->isValid());
    m_site = std::make_unique<UpdateSiteDouble>();
    m_context = UpdateContext();
    m_context.applicationDirectory = m_appDir->path() + '/';
    m_context.siteUrl = m_site->url();
    m_context.limits.connectTimeout = std::chrono::milliseconds(1000);
    m_context.limits.stallTimeout = std::chrono::seconds(1);
}

void TestDownload::cleanup() {
    m_site.reset();
    m_appDir.reset();
}

void TestDownload::wholeFileArrives() {
    m_site->setFile("ftversion.txt", "ab");
    QVERIFY(DownloadUpdateFile(m_context, "ftversion.txt"));
    QCOMPARE(ReadFile(downloaded("ftversion.txt")), QByteArray("ab"));

    const QList<UpdateSiteDouble::Request> requests = m_site->requests();
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].method, QByteArray("HEAD"));
    QCOMPARE(requests[1].method, QByteArray("GET"));
    for (const UpdateSiteDouble::Request& request : requests) {
        QCOMPARE(request.name, QStringLiteral("ftversion.txt"));
        // No content coding asked for, so the announced length is the length written.
        QVERIFY(request.encoding.isNull());
    }
}

void TestDownload::faults_data() {
    QTest::addColumn<UpdateSiteDouble::Fault>("fault");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("getSent");

    // The body is written although HEAD announced no length.
    QTest::newRow("no Content-Length")
        << UpdateSiteDouble::Fault::NoContentLength << QByteArray("ab") << true;
    QTest::newRow("length differs")
        << UpdateSiteDouble::Fault::WrongLength << QByteArray("ab") << true;
    QTest::newRow("404 on HEAD") << UpdateSiteDouble::Fault::NotFoundOnHead << QByteArray()
                                 << false;
    QTest::newRow("404 on GET") << UpdateSiteDouble::Fault::NotFoundOnGet << QByteArray() << true;
    QTest::newRow("redirect loop")
        << UpdateSiteDouble::Fault::RedirectLoop << QByteArray() << false;
    QTest::newRow("never answers") << UpdateSiteDouble::Fault::NoAnswer << QByteArray() << false;
    QTest::newRow("stalls") << UpdateSiteDouble::Fault::Stall << QByteArray("ab").left(1) << true;
}

void TestDownload::faults() {
    QFETCH(UpdateSiteDouble::Fault, fault);
    QFETCH(QByteArray, written);
    QFETCH(bool, getSent);

    m_site->setFile("ftversion.txt", "ab");
    m_site->setFault("ftversion.txt", fault);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!DownloadUpdateFile(m_context, "ftversion.txt"));
    // The stall bound is 1 s; a site that holds the start-up must not hold it for long.
    QVERIFY2(timer.elapsed() < 8000, qPrintable(QString::number(timer.elapsed())));

    // The file created for the name stays, with what arrived.
    QVERIFY(QFile::exists(downloaded("ftversion.txt")));
    QCOMPARE(ReadFile(downloaded("ftversion.txt")), written);
    bool sawGet = false;
    for (const UpdateSiteDouble::Request& request : m_site->requests())
        sawGet = sawGet || request.method == "GET";
    QCOMPARE(sawGet, getSent);
}

void TestDownload::bodyBeyondTheAnnouncedLengthIsCutShort_data() {
    QTest::addColumn<UpdateSiteDouble::Fault>("fault");
    QTest::addColumn<qint64>("bound");
    QTest::newRow("longer than announced")
        << UpdateSiteDouble::Fault::ShortLength << qint64(500000);
    QTest::newRow("nothing announced, over the bound")
        << UpdateSiteDouble::Fault::NoContentLength << qint64(4096);
}

void TestDownload::bodyBeyondTheAnnouncedLengthIsCutShort() {
    QFETCH(UpdateSiteDouble::Fault, fault);
    QFETCH(qint64, bound);
    m_context.limits.unannouncedMaxBytes = 4096;
    m_site->setFile("big.bin", QByteArray(1000000, 'b'));
    m_site->setFault("big.bin", fault);
    QVERIFY(!DownloadUpdateFile(m_context, "big.bin"));
    // The transfer stopped once it passed the bound: no more than that was written.
    const qint64 written = QFileInfo(downloaded("big.bin")).size();
    QVERIFY2(written <= bound, qPrintable(QString::number(written)));
}

void TestDownload::earlierContentIsEmptiedFirst() {
    QVERIFY(QDir().mkpath(m_context.downloadDirectory()));
    writeFile(downloaded("a.dat"), "earlier content");
    m_site->setFile("a.dat", "new");
    m_site->setFault("a.dat", UpdateSiteDouble::Fault::NotFoundOnHead);
    QVERIFY(!DownloadUpdateFile(m_context, "a.dat"));
    QVERIFY(QFile::exists(downloaded("a.dat")));
    QCOMPARE(ReadFile(downloaded("a.dat")), QByteArray());
}

void TestDownload::missingDownloadDirectoryIsCreated() {
    QVERIFY(!QFile::exists(m_context.downloadDirectory()));
    m_site->setFile("a.dat", QByteArray(100000, 'q'));
    QVERIFY(DownloadUpdateFile(m_context, "a.dat"));
    QCOMPARE(ReadFile(downloaded("a.dat")), QByteArray(100000, 'q'));
}

void TestDownload::downloadDirectoryCannotBeCreated() {
    writeFile(m_context.downloadDirectory(), "a file where the directory belongs");
    m_site->setFile("a.dat", "ab");
    QVERIFY(!DownloadUpdateFile(m_context, "a.dat"));
    QVERIFY(m_site->requests().isEmpty());
}

void TestDownload::namesThatAreNoPlainFileName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("parent") << QStringLiteral("..");
    QTest::newRow("up and out") << QStringLiteral("../escaped.txt");
    QTest::newRow("slash") << QStringLiteral("sub/a.dat");
    QTest::newRow("backslash") << QStringLiteral("sub\\a.dat");
    QTest::newRow("absolute") << QStringLiteral("/tmp/a.dat");
}

void TestDownload::namesThatAreNoPlainFileName() {
    QFETCH(QString, name);
    m_site->setFile(name, "ab");
    QVERIFY(!DownloadUpdateFile(m_context, name));
    // Refused before any request is sent and before any file is made.
    QVERIFY(m_site->requests().isEmpty());
    QVERIFY(!QFile::exists(m_appDir->path() + "/escaped.txt"));
}

void TestDownload::nameIsEscapedInTheUrlOnly() {
    const QString name = QStringLiteral("Справка по программе #1 100%.txt");
    m_site->setFile(name, "text");
    QVERIFY(DownloadUpdateFile(m_context, name));
    QCOMPARE(ReadFile(downloaded(name)), QByteArray("text"));
    QCOMPARE(m_site->requestsFor(name).size(), 2);
}

void TestDownload::unreachableSite() {
    const QString url = m_site->url();
    m_site.reset(); // nobody listens on that port any more
    m_context.siteUrl = url;
    QVERIFY(!DownloadUpdateFile(m_context, "ftversion.txt"));
    QVERIFY(QFile::exists(downloaded("ftversion.txt")));
}

QTEST_GUILESS_MAIN(TestDownload)
#include "test_download.moc"
