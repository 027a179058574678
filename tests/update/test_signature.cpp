/*
 * Checks that minisign public keys and signature files are parsed strictly and that data is
 * accepted only with the right key, signature and trusted comment. Table-driven tests make their
 * input with MinisignTestKey, damage one part of it and expect a refusal. Each verification row
 * goes through both parsers, the hasher and VerifyMinisign, using the key its data function left
 * in m_trusted. The last test takes its key and signature from the real minisign tool, so the test
 * signer and the parser cannot merely agree with each other.
 */
#include "minisigntestkey.h"
#include "update/signature.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

std::string text(const QByteArray& bytes) {
    return bytes.toStdString();
}

// The second piece takes the odd byte: 100001 bytes are hashed as 50000 and 50001. Empty data
// gives two updates of length zero, which the hasher has to accept.
MinisignHash hashOf(const QByteArray& data) {
    MinisignHasher hasher;
    // In two pieces: hashing piecewise must equal hashing at once.
    const qsizetype half = data.size() / 2;
    hasher.update(data.constData(), size_t(half));
    hasher.update(data.constData() + half, size_t(data.size() - half));
    return hasher.finish();
}

// A key or signature that does not parse also gives false, so a failing row does not tell which
// stage refused it. The order in the return matters: both optionals are tested before they are
// dereferenced.
bool verifies(const MinisignTestKey& trusted, const QByteArray& signatureFile,
              const QByteArray& data, const std::string& comment) {
    const auto key = ParseMinisignPublicKey(trusted.publicKeyLine().toStdString());
    const auto signature = ParseMinisignSignature(text(signatureFile));
    return key && signature && VerifyMinisign(*key, *signature, hashOf(data), comment);
}

// Flips one bit of the base64 line at index line.
QByteArray withLineChanged(const QByteArray& file, int line) {
    QList<QByteArray> lines = file.split('\n');
    // The change is made to the decoded bytes, so the line stays valid base64 of the same length.
    // The last byte belongs to the signature itself, not to the algorithm or key id in front, so
    // the refusal has to come from the signature check.
    QByteArray raw = QByteArray::fromBase64(lines[line]);
    raw[raw.size() - 1] = char(raw.at(raw.size() - 1) ^ 0x01);
    lines[line] = raw.toBase64();
    return lines.join('\n');
}

} // namespace

class TestSignature : public QObject {
    Q_OBJECT

private slots:
    void publicKeyForms_data();
    void publicKeyForms();
    void malformedSignatureFiles_data();
    void malformedSignatureFiles();
    void verification_data();
    void verification();
    void signatureOfTheMinisignTool();

private:
    // Null until verification_data has run; Qt Test calls that once before the first row of
    // verification, which dereferences this without a check.
    std::shared_ptr<MinisignTestKey> m_trusted;
};

void TestSignature::publicKeyForms_data() {
    const MinisignTestKey key;
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");

    QTest::newRow("base64 line") << key.publicKeyLine().toLatin1() << true;
    QTest::newRow("line with blanks and break") << " " + key.publicKeyLine().toLatin1() + "\r\n"
                                                << true;
    QTest::newRow("pub file") << key.publicKeyFile() << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("not base64") << QByteArray("RWQ!!!!") << false;
    // 40 characters are still whole base64 groups and decode to 30 bytes, while a minisign key has
    // 42, so this row tests the length check and not the decoder.
    QTest::newRow("too short") << key.publicKeyLine().toLatin1().left(40) << false;
    // Only the two leading algorithm bytes are exchanged; the length stays right, so nothing else
    // can cause the refusal.
    const QByteArray otherAlgorithm =
        "Xd" + QByteArray::fromBase64(key.publicKeyLine().toLatin1()).mid(2);
    QTest::newRow("other algorithm") << otherAlgorithm.toBase64() << false;
    // Each line is valid alone; the parser must refuse the pair rather than pick one.
    QTest::newRow("two key lines")
        << key.publicKeyLine().toLatin1() + "\n" + key.publicKeyLine().toLatin1() << false;
}

void TestSignature::publicKeyForms() {
    // This local hides the helper text(), so the conversion below is written out.
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QCOMPARE(ParseMinisignPublicKey(text.toStdString()).has_value(), valid);
}

void TestSignature::malformedSignatureFiles_data() {
    const MinisignTestKey key;
    const QByteArray good = key.sign("data", QStringLiteral("file:a"));
    // Indexes used below: 0 is the untrusted comment, 1 the file signature, 2 the trusted comment,
    // 3 the global signature.
    const QList<QByteArray> lines = good.split('\n');
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("parses");

    QTest::newRow("as signed") << good << true;
    // The CR must not stay in the trusted comment, because the test compares it with exactly
    // "file:a".
    QTest::newRow("CR LF line ends") << QByteArray(good).replace("\n", "\r\n") << true;
    QTest::newRow("legacy unhashed") << key.sign("data", QStringLiteral("file:a"), true) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("no untrusted comment prefix") << "comment\n" + lines.mid(1).join('\n') << false;
    QTest::newRow("no trusted comment prefix")
        << lines.mid(0, 2).join('\n') + "\ncomment: file:a\n" + lines.mid(3).join('\n') << false;
    QTest::newRow("global signature missing") << lines.mid(0, 3).join('\n') + "\n" << false;
    // 20 characters decode cleanly to 15 bytes, far short of the 74 of algorithm, key id and
    // signature.
    QTest::newRow("signature line cut")
        << lines[0] + "\n" + lines[1].left(20) + "\n" + lines.mid(2).join('\n') << false;
    QTest::newRow("extra line") << good + "more\n" << false;
}

void TestSignature::malformedSignatureFiles() {
    QFETCH(QByteArray, file);
    QFETCH(bool, parses);
    const auto signature = ParseMinisignSignature(file.toStdString());
    QCOMPARE(signature.has_value(), parses);
    // QCOMPARE leaves the function on a mismatch, so the optional holds a value whenever this
    // branch is entered.
    if (parses)
        QCOMPARE(QByteArray::fromStdString(signature->trustedComment), QByteArray("file:a"));
}

void TestSignature::verification_data() {
    const MinisignTestKey trusted;
    const MinisignTestKey other;
    // The length is given because the literal contains a zero byte; without it the array would end
    // after the 9 bytes before it. Repeated, it makes 15000 bytes.
    const QByteArray data = QByteArray("#!program\0bytes", 15).repeated(1000);
    const std::string comment = "file:zelmora.tmp version:1.0.0.14";
    const QByteArray good = trusted.sign(data, QString::fromStdString(comment));

    QTest::addColumn<QByteArray>("signatureFile");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expectedComment");
    QTest::addColumn<bool>("valid");

    QTest::newRow("good") << good << data << QByteArray::fromStdString(comment) << true;
    QTest::newRow("data changed") << good << QByteArray(data).append('x')
                                  << QByteArray::fromStdString(comment) << false;
    QTest::newRow("other key") << other.sign(data, QString::fromStdString(comment)) << data
                               << QByteArray::fromStdString(comment) << false;
    // Both signatures are genuine here; only the comment the caller expects differs, as when an
    // older release is offered as a newer one.
    QTest::newRow("comment names another version")
        << good << data << QByteArray("file:zelmora.tmp version:1.0.0.15") << false;
    QTest::newRow("comment names another file")
        << trusted.sign(data, QStringLiteral("file:other")) << data
        << QByteArray("file:zelmora.tmp version:1.0.0.14") << false;
    // The trusted comment altered after signing breaks the global signature.
    QByteArray forgedComment = good;
    // The expected comment is changed along with the file, so the comparison of comments passes
    // and only the global signature can expose the change.
    forgedComment.replace("version:1.0.0.14", "version:1.0.0.15");
    QTest::newRow("comment altered")
        << forgedComment << data << QByteArray("file:zelmora.tmp version:1.0.0.15") << false;
    QTest::newRow("file signature altered")
        << withLineChanged(good, 1) << data << QByteArray::fromStdString(comment) << false;
    // The file signature is still correct in this row, so it fails only if the global signature is
    // checked as well.
    QTest::newRow("global signature altered")
        << withLineChanged(good, 3) << data << QByteArray::fromStdString(comment) << false;
    // The same key id with another key's signature: the id alone proves nothing.
    QByteArray otherBytes =
        QByteArray::fromBase64(other.sign(data, QString::fromStdString(comment)).split('\n')[1]);
    // Bytes 0 and 1 are the algorithm, 2 to 9 the key id, and the signature follows. Copying the 8
    // id bytes makes the other key's signature claim to come from the trusted key.
    otherBytes.replace(2, 8, QByteArray::fromBase64(good.split('\n')[1]).mid(2, 8));
    QList<QByteArray> mixed = good.split('\n');
    mixed[1] = otherBytes.toBase64();
    QTest::newRow("trusted key id, other signature")
        << mixed.join('\n') << data << QByteArray::fromStdString(comment) << false;
    // A file of no bytes still has a hash and can be signed, so it must verify like any other.
    QTest::newRow("empty file signed") << trusted.sign({}, QStringLiteral("file:empty"))
                                       << QByteArray() << QByteArray("file:empty") << true;

    // Carries the key that verifies into the test function.
    m_trusted = std::make_shared<MinisignTestKey>(trusted);
}

void TestSignature::verification() {
    QFETCH(QByteArray, signatureFile);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expectedComment);
    QFETCH(bool, valid);
    QCOMPARE(verifies(*m_trusted, signatureFile, data, expectedComment.toStdString()), valid);
}

void TestSignature::signatureOfTheMinisignTool() {
    const QString minisign = QStandardPaths::findExecutable(QStringLiteral("minisign"));
    if (minisign.isEmpty())
        QSKIP("the minisign tool is not installed");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pub = dir.filePath(QStringLiteral("key.pub"));
    const QString sec = dir.filePath(QStringLiteral("key.sec"));
    const QString file = dir.filePath(QStringLiteral("zelmora.tmp"));
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(100000, 'z'));
    out.close();

    QProcess tool;
    // -G makes a key pair and -W leaves the secret key without a password; otherwise the tool
    // would ask for one and the test would run into its time limit.
    tool.start(minisign, {QStringLiteral("-G"), QStringLiteral("-W"), QStringLiteral("-p"), pub,
                          QStringLiteral("-s"), sec});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);
    // The process object can be started again because the first run has finished. The tool writes
    // the signature beside the file, under its name with .minisig added.
    tool.start(minisign,
               {QStringLiteral("-S"), QStringLiteral("-s"), sec, QStringLiteral("-m"), file,
                QStringLiteral("-t"), QStringLiteral("file:zelmora.tmp version:1.0.0.14")});
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitCode(), 0);

    QFile pubFile(pub);
    QFile sigFile(file + QStringLiteral(".minisig"));
    QVERIFY(pubFile.open(QIODevice::ReadOnly));
    QVERIFY(sigFile.open(QIODevice::ReadOnly));
    const auto key = ParseMinisignPublicKey(pubFile.readAll().toStdString());
    const auto signature = ParseMinisignSignature(sigFile.readAll().toStdString());
    QVERIFY(key);
    // This also requires the hashed form from the tool, since the parser refuses the legacy one.
    QVERIFY(signature);
    QVERIFY(VerifyMinisign(*key, *signature, hashOf(QByteArray(100000, 'z')),
                           "file:zelmora.tmp version:1.0.0.14"));
    // One byte more than was signed must fail, which shows that the success above depends on the
    // data.
    QVERIFY(!VerifyMinisign(*key, *signature, hashOf(QByteArray(100001, 'z')),
                            "file:zelmora.tmp version:1.0.0.14"));
}

QTEST_GUILESS_MAIN(TestSignature)
#include "test_signature.moc"
