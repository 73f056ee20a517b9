// A device key's fingerprint: SHA-256 over the key as DER
// SubjectPublicKeyInfo, whatever form it came in; nothing for what is no key.
#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QCryptographicHash>
#include <QTest>

class TestFingerprint : public QObject
{
    Q_OBJECT

private slots:
    void oneKeyOneFingerprint()
    {
        // The expected value is computed here with Qt's own hash over the same DER bytes. An EC
        // key serves as well as any, as the fingerprint does not depend on the algorithm.
        const QByteArray der = CryptoTest::ecPublicKeyDer();
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex());
        QCOMPARE(ChatCrypto::publicKeyFingerprint(der), expected);
        QCOMPARE(ChatCrypto::publicKeyFingerprint(CryptoTest::pem("PUBLIC KEY", der)), expected);
        // Line endings are not part of the key, so CRLF must give the same result as LF.
        QCOMPARE(ChatCrypto::publicKeyFingerprint(CryptoTest::pem("PUBLIC KEY", der, "\r\n")), expected);
        QCOMPARE(expected.size(), 64);
        // The short form is the first sixteen digits in groups of four.
        QCOMPARE(ChatCrypto::keyFingerprint(der),
                 expected.left(4) + ' ' + expected.mid(4, 4) + ' ' + expected.mid(8, 4) + ' ' + expected.mid(12, 4));
        // 64 digits in groups of four make 16 groups with 15 separators between them, 79
        // characters in all.
        QCOMPARE(ChatCrypto::groupedFingerprint(expected).size(), 64 + 15);
    }

    void malformedKeysHaveNone_data()
    {
        QTest::addColumn<QByteArray>("key");
        const QByteArray der = CryptoTest::ecPublicKeyDer();
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a key at all");
        // The outer DER length now promises ten bytes more than there are.
        QTest::newRow("truncated DER") << der.left(der.size() - 10);
        QTest::newRow("one bit off in the header") << CryptoTest::flipBit(der, 3);
        QTest::newRow("PEM without body") << QByteArray("-----BEGIN PUBLIC KEY-----\n-----END PUBLIC KEY-----\n");
        // The body is a good key; the label alone must lead to refusal.
        QTest::newRow("PEM of another label") << CryptoTest::pem("CERTIFICATE", der);
        QTest::newRow("PEM cut short") << CryptoTest::pem("PUBLIC KEY", der).left(60);
        QTest::newRow("a private key") << CryptoTest::pkcs8FromPkcs1(QByteArray::fromHex("3003020100"));
    }

    void malformedKeysHaveNone()
    {
        QFETCH(QByteArray, key);
        QVERIFY(ChatCrypto::publicKeyFingerprint(key).isEmpty());
        QVERIFY(ChatCrypto::keyFingerprint(key).isEmpty());
        // Refused keys can leave errors in OpenSSL's queue, and this class has no init() to clear
        // them between rows.
        CryptoTest::drainOpenSslErrors();
    }
};

QTEST_GUILESS_MAIN(TestFingerprint)
#include "test_fingerprint.moc"
