// The generic library loader: it is told the interface it expects, and every
// way a load can fail comes back as a value naming the file and the reason,
// for the caller to show or to pass over.

#include "common/libraryloader.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kFileName = QStringLiteral("sample.so");
constexpr LibraryInterface kSample{"sample_interface", 7};

// A directory holding the sample library under kFileName.
struct SampleDirectory {
    QTemporaryDir dir;
    QString path() const { return dir.path(); }
    bool put() const {
        return QFile::copy(QStringLiteral(ZELMORA_SAMPLE_LIBRARY), dir.filePath(kFileName));
    }
};

} // namespace

class TestLibraryLoader : public QObject {
    Q_OBJECT

private slots:
    void loadsAndResolves();
    void failures_data();
    void failures();
    void missingEntryPoint();
};

void TestLibraryLoader::loadsAndResolves() {
    SampleDirectory empty;
    SampleDirectory sample;
    QVERIFY(sample.put());
    LibraryLoader loader(kFileName, {empty.path(), sample.path()}, kSample);
    QCOMPARE(loader.path(), QFileInfo(QDir(sample.path()).filePath(kFileName)).absoluteFilePath());

    using Answer = int (*)();
    const Result<Answer> answer = loader.resolveAs<Answer>("sample_answer");
    QVERIFY2(answer.ok(), qPrintable(answer.error()));
    QCOMPARE(answer.value()(), 42);
    QVERIFY(loader.isLoaded());
}

void TestLibraryLoader::failures_data() {
    QTest::addColumn<QString>("content"); // "sample", "text" or "" (no file)
    QTest::addColumn<QByteArray>("interfaceSymbol");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QStringList>("reasonParts");

    QTest::newRow("no file in any directory")
        << "" << QByteArray("sample_interface") << 7
        << QStringList{"Не найден модуль программы", kFileName};
    QTest::newRow("not a library") << "text" << QByteArray("sample_interface") << 7
                                   << QStringList{"Не удается загрузить", kFileName};
    QTest::newRow("another interface") << "sample" << QByteArray("sample_interface") << 8
                                       << QStringList{"интерфейс 7, нужен 8", kFileName};
    QTest::newRow("no interface at all")
        << "sample" << QByteArray("other_interface") << 7 << QStringList{"интерфейс 0, нужен 7"};
}

void TestLibraryLoader::failures() {
    QFETCH(QString, content);
    QFETCH(QByteArray, interfaceSymbol);
    QFETCH(int, expected);
    QFETCH(QStringList, reasonParts);

    SampleDirectory directory;
    if (content == QLatin1String("sample"))
        QVERIFY(directory.put());
    else if (content == QLatin1String("text"))
        QVERIFY(WriteFile(QDir(directory.path()).filePath(kFileName), "not a library\n"));
    LibraryLoader loader(kFileName, {directory.path()},
                         LibraryInterface{interfaceSymbol.constData(), expected});

    const Result<void> loaded = loader.load();
    QVERIFY(!loaded.ok());
    for (const QString& part : reasonParts)
        QVERIFY2(loaded.error().contains(part), qPrintable(loaded.error()));
    QVERIFY(!loader.isLoaded());
    // Asking for an entry point fails the same way, and nothing is called.
    const Result<void*> entry = loader.resolve("sample_answer");
    QVERIFY(!entry.ok());
    QCOMPARE(entry.error(), loaded.error());
}

void TestLibraryLoader::missingEntryPoint() {
    SampleDirectory sample;
    QVERIFY(sample.put());
    LibraryLoader loader(kFileName, {sample.path()}, kSample);
    const Result<void*> entry = loader.resolve("sample_question");
    QVERIFY(!entry.ok());
    QVERIFY2(entry.error().contains(QLatin1String("sample_question")), qPrintable(entry.error()));
    // The library itself is loaded and checked: another entry point is found.
    QVERIFY(loader.isLoaded());
    QVERIFY(loader.resolve("sample_answer").ok());
}

QTEST_GUILESS_MAIN(TestLibraryLoader)
#include "test_libraryloader.moc"
