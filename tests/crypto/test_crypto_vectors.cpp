// Public Wycheproof vectors for AES-256-GCM (12-byte IV, 16-byte tag) and
// RSA-OAEP 2048 with SHA-256 / MGF1-SHA-256, read from the folder that the
// build passes in. Cases with additional data or an OAEP label do not apply to
// this client, which uses neither, and are skipped and counted.

#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

using namespace ChatCrypto;

namespace {

const QString VectorsDirectory = QStringLiteral(KESTRUNE_TESTVECTORS_DIR);
const QString AesFile = QStringLiteral("aes256gcm_iv12_tag16.json");
const QString RsaFile = QStringLiteral("rsa_oaep_2048_sha256_mgf1sha256.json");

// A missing field and an empty one both come back as empty bytes, because value() gives an
// undefined value and toString() turns that into an empty string. The skip checks below rely on
// this: a case without "aad" or "label" runs just like one that has it empty.
QByteArray hexField(const QJsonObject& object, const char* name)
{
    return QByteArray::fromHex(object.value(QLatin1String(name)).toString().toLatin1());
}

// Each case adds one to exactly one counter. The first three together equal the number of data
// rows added; skipped cases get no row and show up only in the printed summary.
struct Tally
{
    int valid = 0;
    int invalid = 0;
    int acceptable = 0;
    int skipped = 0;
};

QString describe(const Tally& tally, const char* skipReason)
{
    return QStringLiteral("%1 valid and %2 invalid cases run, %3 acceptable, %4 skipped (%5)")
        .arg(tally.valid)
        .arg(tally.invalid)
        .arg(tally.acceptable)
        .arg(tally.skipped)
        .arg(QLatin1String(skipReason));
}

} // namespace

// Qt Test runs initTestCase() before any _data() function, so the two group arrays are filled by
// the time rows are built from them. Each _data() function turns the JSON cases into rows, and the
// test function of the same name then runs once per row.
class TestCryptoVectors : public QObject
{
    Q_OBJECT

private:
    QJsonArray aesGroups_;
    QJsonArray rsaGroups_;

    // Every failure ends in an empty array: a file that cannot be opened, text that is not JSON,
    // or a document without "testGroups". Callers therefore need to check only for emptiness.
    static QJsonArray loadGroups(const QString& fileName)
    {
        QFile file(QDir(VectorsDirectory).filePath(fileName));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("testGroups")).toArray();
    }

    // "acceptable" cases (none in the current files) may go either way: they
    // run, and only a success with a wrong result fails them.
    static void countResult(const QJsonObject& test, Tally& tally)
    {
        // Any result other than "valid" or "invalid" lands in acceptable, matching the final else
        // branch of the test functions.
        const QString result = test.value(QStringLiteral("result")).toString();
        if (result == QLatin1String("valid"))
            ++tally.valid;
        else if (result == QLatin1String("invalid"))
            ++tally.invalid;
        else
            ++tally.acceptable;
    }

private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole test class, so a machine without the vectors
        // does not fail. Once the folder exists, a missing or unreadable file is a failure, so
        // vectors cannot drop out unnoticed.
        if (!QDir(VectorsDirectory).exists())
            QSKIP(qPrintable(QStringLiteral("Wycheproof vectors not found at %1; vector tests skipped "
                                            "(set KESTRUNE_TESTVECTORS_DIR to the folder)")
                                 .arg(VectorsDirectory)));
        aesGroups_ = loadGroups(AesFile);
        rsaGroups_ = loadGroups(RsaFile);
        QVERIFY2(!aesGroups_.isEmpty(), qPrintable(AesFile + QStringLiteral(" is missing or unreadable")));
        QVERIFY2(!rsaGroups_.isEmpty(), qPrintable(RsaFile + QStringLiteral(" is missing or unreadable")));
    }

    // OpenSSL queues its errors per thread. Emptying the queue before each row keeps an error left
    // by one case from turning up in the next.
    void init() { CryptoTest::drainOpenSslErrors(); }

    void aesGcm_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QByteArray>("sealed");
        QTest::addColumn<QString>("result");
        Tally tally;
        for (const QJsonValue& group : std::as_const(aesGroups_)) {
            for (const QJsonValue& value : group.toObject().value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = value.toObject();
                // Running such a case would fail without telling anything, since aesGcmDecrypt()
                // has no parameter for additional data and the tag covers that data.
                if (!hexField(test, "aad").isEmpty()) {
                    ++tally.skipped;
                    continue;
                }
                countResult(test, tally);
                const QString result = test.value(QStringLiteral("result")).toString();
                // The row name carries the vector's own number, for example "tc7 invalid", so a
                // failure can be looked up in the JSON file. The sealed column joins ciphertext
                // and tag because the client handles them as one buffer: a 5-byte message gives 5
                // + 16 = 21 bytes.
                QTest::addRow("tc%d %s", test.value(QStringLiteral("tcId")).toInt(), qPrintable(result))
                    << hexField(test, "key") << hexField(test, "iv") << hexField(test, "msg")
                    << hexField(test, "ct") + hexField(test, "tag") << result;
            }
        }
        qInfo().noquote() << "AES-256-GCM vectors:" << describe(tally, "non-empty AAD");
    }
    void aesGcm()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(QByteArray, message);
        QFETCH(QByteArray, sealed);
        QFETCH(QString, result);
        QString error;
        const QByteArray opened = aesGcmDecrypt(key, iv, sealed, &error);
        if (result == QLatin1String("valid")) {
            QCOMPARE(error, QString());
            QCOMPARE(opened, message);
            // With key and IV fixed, AES-GCM has only one correct output, so encryption can be
            // compared byte for byte with the vector.
            QCOMPARE(aesGcmEncrypt(key, iv, message, &error), sealed);
            QCOMPARE(error, QString());
        } else if (result == QLatin1String("invalid")) {
            // Both checks are needed. Empty output alone proves nothing, as a valid case may have
            // an empty message; the error text is what tells the two apart.
            QVERIFY(opened.isEmpty());
            QVERIFY(!error.isEmpty());
        } else {
            QVERIFY(error.isEmpty() ? opened == message : opened.isEmpty());
        }
    }

    void rsaOaep_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<QByteArray>("ciphertext");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QString>("result");
        Tally tally;
        for (const QJsonValue& groupValue : std::as_const(rsaGroups_)) {
            const QJsonObject group = groupValue.toObject();
            // The private key belongs to the group, so it is decoded once and repeated in the rows
            // of all its cases.
            const QByteArray privateKey = hexField(group, "privateKeyPkcs8");
            for (const QJsonValue& value : group.value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = value.toObject();
                if (!hexField(test, "label").isEmpty()) {
                    ++tally.skipped;
                    continue;
                }
                countResult(test, tally);
                const QString result = test.value(QStringLiteral("result")).toString();
                QTest::addRow("tc%d %s", test.value(QStringLiteral("tcId")).toInt(), qPrintable(result))
                    << privateKey << hexField(test, "ct") << hexField(test, "msg") << result;
            }
        }
        qInfo().noquote() << "RSA-OAEP vectors:" << describe(tally, "non-empty label");
    }
    void rsaOaep()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(QByteArray, ciphertext);
        QFETCH(QByteArray, message);
        QFETCH(QString, result);
        QString error;
        // Only decryption is compared with the vectors. OAEP encryption mixes in a random seed, so
        // its output differs on each call and cannot match a stored ciphertext.
        const QByteArray opened = rsaOaepDecrypt(privateKey, ciphertext, &error);
        if (result == QLatin1String("valid")) {
            QCOMPARE(error, QString());
            QCOMPARE(opened, message);
        } else if (result == QLatin1String("invalid")) {
            QVERIFY(opened.isEmpty());
            QVERIFY2(error.startsWith(QStringLiteral("RSA-OAEP decrypt failed: ")), qPrintable(error));
        } else {
            QVERIFY(error.isEmpty() ? opened == message : opened.isEmpty());
        }
    }

    // Every kind of bad OAEP padding must read the same to the caller, or the
    // error text would be a padding oracle (Manger's attack).
    void rsaOaepPaddingFailuresLookAlike()
    {
        // Equal texts collapse in the set, so however many cases run, one remaining element means
        // they all read the same.
        QSet<QString> errors;
        int cases = 0;
        for (const QJsonValue& groupValue : std::as_const(rsaGroups_)) {
            const QJsonObject group = groupValue.toObject();
            const QByteArray privateKey = hexField(group, "privateKeyPkcs8");
            for (const QJsonValue& value : group.value(QStringLiteral("tests")).toArray()) {
                const QJsonObject test = value.toObject();
                if (!test.value(QStringLiteral("flags")).toArray().contains(QStringLiteral("InvalidOaepPadding")))
                    continue;
                QString error;
                QVERIFY(rsaOaepDecrypt(privateKey, hexField(test, "ct"), &error).isEmpty());
                errors.insert(error);
                ++cases;
                // init() runs once for this whole function, not once per vector, so the queue has
                // to be emptied inside the loop as well.
                CryptoTest::drainOpenSslErrors();
            }
        }
        // Guards against vectors in which no case carries the flag; the comparison would then have
        // nothing to compare.
        QVERIFY(cases > 0);
        // On failure the message lists the differing texts, separated by " | ".
        QVERIFY2(errors.size() == 1, qPrintable(QStringList(errors.values()).join(QStringLiteral(" | "))));
    }
};

QTEST_GUILESS_MAIN(TestCryptoVectors)
#include "test_crypto_vectors.moc"
