/*
 * Checks the base64, AES-GCM and RSA-OAEP functions of ChatCrypto against fixed inputs, exact
 * error texts and tampered data. Two RSA key pairs are made once before the first test and then
 * only read, also by the functions that build the test rows. The OpenSSL error queue is emptied
 * before each row, because several expected messages end in text taken from it. Success paths pass
 * in an error string that already holds text and expect it back unchanged; failure paths expect an
 * empty result together with a given message.
 */
#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QTest>

using namespace ChatCrypto;
using namespace CryptoTest;

namespace {

// Preloaded into the error argument. Finding it unchanged afterwards proves that a successful call
// does not write to the error, not even to clear it.
const QString Untouched = QStringLiteral("earlier text");
// Both have exactly the sizes the AES functions accept, 32 and 12 bytes. Being fixed, they make
// every AES result repeatable from run to run.
const QByteArray Key32(32, '\x42');
const QByteArray Iv12(12, '\x24');

} // namespace

class TestCryptoPrimitives : public QObject
{
    Q_OBJECT

private:
    // Declared before the key pairs, so it is constructed before them and destroyed after them.
    IsolatedAppData dataDirectory_;
    KeyPair storedKey_;
    // Serves only as the wrong key in rsaDecryptFailures; everything there is wrapped for
    // storedKey_.
    KeyPair otherKey_;

private slots:
    // Qt Test runs this once, before any other slot, and skips the tests if it fails. The RSA row
    // builders can therefore read the key pairs without checking them again.
    void initTestCase()
    {
        QVERIFY(dataDirectory_.isValid());
        storedKey_ = generateStoredKeyPair();
        otherKey_ = generateStoredKeyPair();
        QVERIFY(!storedKey_.privateBase64.isEmpty());
        QVERIFY(!otherKey_.privateBase64.isEmpty());
    }

    // Runs before each row. Without it, an OpenSSL error left queued by one row could turn up in
    // the message the next row checks.
    void init() { drainOpenSslErrors(); }

    // Depends on init having just emptied the queue; with nothing queued, the fallback text is
    // returned instead of an empty string.
    void openSslErrorTextOfEmptyQueue() { QCOMPARE(openSslErrorText(), UnknownOpenSslError); }

    void decodeBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("error");
        const QByteArray hello("Hello, world!");
        // The 13 bytes make four full groups of three and one byte over, so the encoding has 18
        // significant characters and two equals signs. The rows below vary the padding and the
        // noise around those same 18 characters.
        QTest::newRow("clean") << "SGVsbG8sIHdvcmxkIQ==" << hello << Untouched;
        QTest::newRow("embedded line break") << "SGVsbG8s\r\nIHdvcmxk\nIQ==" << hello << Untouched;
        QTest::newRow("final equals sign missing") << "SGVsbG8sIHdvcmxkIQ=" << hello << Untouched;
        QTest::newRow("no padding at all") << "SGVsbG8sIHdvcmxkIQ" << hello << Untouched;
        QTest::newRow("surrounding white space") << " \tSGVsbG8sIHdvcmxkIQ==\n" << hello << Untouched;
        QTest::newRow("foreign characters skipped") << "SGVs*bG8s-IHdv_cmxkIQ==" << hello << Untouched;
        QTest::newRow("all byte values") << QString::fromLatin1(QByteArray::fromHex("00ff10").toBase64())
                                         << QByteArray::fromHex("00ff10") << Untouched;
        // Empty or blank text counts as valid input that decodes to nothing, so the error stays
        // untouched. Text that has other characters but yields no byte is an error, as in the last
        // three rows.
        QTest::newRow("empty") << "" << QByteArray() << Untouched;
        QTest::newRow("blank") << " \n\t " << QByteArray() << Untouched;
        QTest::newRow("only padding") << "====" << QByteArray() << "Invalid base64 data.";
        // The minus and underscore are skipped as foreign characters and not read as the URL-safe
        // digits 62 and 63, so no digit is left to decode.
        QTest::newRow("only URL-safe characters") << "-_-_" << QByteArray() << "Invalid base64 data.";
        // A single digit carries 6 bits, too few for one byte.
        QTest::newRow("one character") << "Q" << QByteArray() << "Invalid base64 data.";
    }
    void decodeBase64()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, expected);
        QFETCH(QString, error);
        QString actualError = Untouched;
        // The qualification is needed: inside this class the plain name finds the test slot, which
        // hides the function of the namespace.
        QCOMPARE(ChatCrypto::decodeBase64(text, &actualError), expected);
        QCOMPARE(actualError, error);
    }

    void encodeBase64_data()
    {
        // The length is four characters for every started group of three bytes. For 256 bytes that
        // is 85 full groups and one byte over, so 86 * 4 = 344 characters, the last two being
        // padding.
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("tail");
        QTest::newRow("empty") << 0 << 0 << "";
        QTest::newRow("IV of 12 bytes") << 12 << 16 << "";
        QTest::newRow("RSA-2048 block of 256 bytes") << 256 << 344 << "==";
        QTest::newRow("one byte") << 1 << 4 << "==";
        QTest::newRow("two bytes") << 2 << 4 << "=";
    }
    void encodeBase64()
    {
        QFETCH(int, size);
        QFETCH(int, length);
        QFETCH(QString, tail);
        QByteArray data(size, Qt::Uninitialized);
        // The factor 7 is odd, so the values do not repeat within 256 bytes, and the 256-byte row
        // contains each byte value exactly once.
        for (int i = 0; i < size; ++i)
            data[i] = static_cast<char>(i * 7 + 3);
        const QString text = ChatCrypto::encodeBase64(data);
        QCOMPARE(text.size(), length);
        QVERIFY(!text.contains(u'\n'));
        // Together with the next check this pins the exact number of equals signs. With an empty
        // tail this line holds for any text, and the next one rules out padding.
        QVERIFY(text.endsWith(tail));
        QVERIFY(!text.endsWith(tail + u'='));
        QCOMPARE(ChatCrypto::decodeBase64(text), data);
    }

    // The key is checked before the IV, the IV before the input length.
    void aesArgumentChecks_data()
    {
        QTest::addColumn<int>("keySize");
        QTest::addColumn<int>("ivSize");
        QTest::addColumn<int>("sealedSize");
        QTest::addColumn<QString>("encryptError");
        QTest::addColumn<QString>("decryptError");
        const QString badKey = QStringLiteral("AES key must be 32 bytes.");
        QTest::newRow("16-byte key") << 16 << 12 << 32 << badKey << badKey;
        // Key, IV and sealed input are all wrong here, yet the key is the one reported, which pins
        // the order of the checks.
        QTest::newRow("16-byte key and bad IV") << 16 << 11 << 8 << badKey << badKey;
        QTest::newRow("33-byte key") << 33 << 12 << 32 << badKey << badKey;
        QTest::newRow("11-byte IV") << 32 << 11 << 32 << "IV must be 12 bytes."
                                    << "IV must be 12 bytes for this client.";
        QTest::newRow("16-byte IV and short input") << 32 << 16 << 8 << "IV must be 12 bytes."
                                                    << "IV must be 12 bytes for this client.";
        // One byte less than the 16-byte tag. Encryption does not use sealedSize, so with a good
        // key and IV it succeeds and its expected error is empty.
        QTest::newRow("15-byte input") << 32 << 12 << 15 << QString() << "Ciphertext is too short.";
    }
    void aesArgumentChecks()
    {
        QFETCH(int, keySize);
        QFETCH(int, ivSize);
        QFETCH(int, sealedSize);
        QFETCH(QString, encryptError);
        QFETCH(QString, decryptError);
        const QByteArray key(keySize, 'k');
        const QByteArray iv(ivSize, 'i');
        QString error;
        const QByteArray sealed = aesGcmEncrypt(key, iv, "message", &error);
        QCOMPARE(error, encryptError);
        // The result must be empty exactly when an error is expected. A successful encryption has
        // at least the tag, so emptiness is a usable sign of failure.
        QCOMPARE(sealed.isEmpty(), !encryptError.isEmpty());
        error.clear();
        // The filler is not real ciphertext. That does not matter, because each row breaks an
        // argument rule that is reported before authentication would be.
        QVERIFY(aesGcmDecrypt(key, iv, QByteArray(sealedSize, 's'), &error).isEmpty());
        QCOMPARE(error, decryptError);
    }

    void aesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("plaintext");
        QTest::newRow("empty: just the tag") << QByteArray();
        QTest::newRow("one byte") << QByteArray("x");
        QTest::newRow("one block") << QByteArray(16, 'b');
        // The literal macro takes its length from the array, so the text continues past the
        // embedded NUL; a plain C string would end after the first letter.
        QTest::newRow("text with NUL and UTF-8") << QStringLiteral("a\0b Hej då 👋").toUtf8();
        QTest::newRow("long") << QByteArray(100000, 'L');
    }
    void aesRoundTrip()
    {
        QFETCH(QByteArray, plaintext);
        QString error = Untouched;
        const QByteArray sealed = aesGcmEncrypt(Key32, Iv12, plaintext, &error);
        // GCM adds no padding: the ciphertext is as long as the plaintext and the 16-byte tag
        // follows it. Empty input thus gives 16 bytes.
        QCOMPARE(sealed.size(), plaintext.size() + 16);
        // Shows that the plaintext is not passed through. The empty case is exempt, since two
        // empty arrays are equal.
        QVERIFY(sealed.left(plaintext.size()) != plaintext || plaintext.isEmpty());
        QCOMPARE(aesGcmDecrypt(Key32, Iv12, sealed, &error), plaintext);
        QCOMPARE(error, Untouched);
    }

    void aesTamper_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("iv");
        QTest::addColumn<qsizetype>("flippedBit"); // in the sealed bytes, -1 for none
        // The sealed form of the 5-byte message has 21 bytes, or 168 bits: 0 to 39 belong to the
        // ciphertext and 40 to 167 to the tag. The 5 must match the length of the text that
        // aesTamper encrypts.
        const qsizetype sealedBits = (5 + 16) * 8;
        QTest::newRow("first ciphertext bit") << Key32 << Iv12 << qsizetype(0);
        QTest::newRow("last ciphertext bit") << Key32 << Iv12 << qsizetype(5 * 8 - 1);
        QTest::newRow("first tag bit") << Key32 << Iv12 << qsizetype(5 * 8);
        QTest::newRow("last tag bit") << Key32 << Iv12 << sealedBits - 1;
        QTest::newRow("one IV bit") << Key32 << flipBit(Iv12, 93) << qsizetype(-1);
        QTest::newRow("one key bit") << flipBit(Key32, 200) << Iv12 << qsizetype(-1);
    }
    void aesTamper()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, iv);
        QFETCH(qsizetype, flippedBit);
        // Sealed with the original key and IV; the altered ones from the row go to decryption
        // only.
        QByteArray sealed = aesGcmEncrypt(Key32, Iv12, "hello");
        if (flippedBit >= 0)
            sealed = flipBit(sealed, flippedBit);
        QString error;
        QVERIFY(aesGcmDecrypt(key, iv, sealed, &error).isEmpty());
        // Every kind of change gives the same message, so the caller can't tell from it whether
        // key, IV, ciphertext or tag was wrong.
        QCOMPARE(error, QStringLiteral("AES-GCM authentication failed."));
    }

    void rsaKeyForms_data()
    {
        // The public key may come as DER or PEM, the private key as PKCS#1 or PKCS#8, but the
        // private one only as DER; rsaDecryptFailures holds the PEM forms that are refused.
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("privateKey");
        const QByteArray spki = storedKey_.publicDer();
        const QByteArray pkcs1 = storedKey_.privateDer();
        QTest::newRow("DER public, PKCS#1 private") << spki << pkcs1;
        QTest::newRow("PEM public, PKCS#8 private") << pem("PUBLIC KEY", spki) << pkcs8FromPkcs1(pkcs1);
        QTest::newRow("PEM public with CRLF, PKCS#1 private") << pem("PUBLIC KEY", spki, "\r\n") << pkcs1;
    }
    void rsaKeyForms()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, privateKey);
        const QByteArray messageKey(32, '\x5a');
        QString error = Untouched;
        const QByteArray wrapped = rsaOaepEncrypt(publicKey, messageKey, &error);
        // An RSA ciphertext is as long as the modulus, 2048 / 8 = 256 bytes, however short the
        // message is.
        QCOMPARE(wrapped.size(), 256);
        QCOMPARE(rsaOaepDecrypt(privateKey, wrapped, &error), messageKey);
        QCOMPARE(error, Untouched);
        // The parsed handle, and a copy of it that outlives it, open it alike.
        ChatCrypto::PrivateKey copy;
        {
            // The inner scope destroys the parsed handle before the copy is used, so the copy must
            // keep the key alive by itself.
            const ChatCrypto::PrivateKey parsed = ChatCrypto::PrivateKey::fromDer(privateKey);
            QCOMPARE(parsed.decrypt(wrapped), messageKey);
            copy = parsed.copy();
        }
        QCOMPARE(copy.decrypt(wrapped, &error), messageKey);
        QCOMPARE(error, Untouched);
        // Copying a handle without a key is allowed and gives another one without a key.
        QVERIFY(ChatCrypto::PrivateKey().copy().isNull());
        // OAEP is randomised: the same key wraps differently every time.
        QVERIFY(rsaOaepEncrypt(publicKey, messageKey) != wrapped);
    }

    void rsaEncryptFailures_data()
    {
        QTest::addColumn<QByteArray>("publicKey");
        QTest::addColumn<QByteArray>("plaintext");
        QTest::addColumn<QString>("errorStart");
        // An empty value is contained in any text, so such rows only require that something
        // follows the fixed prefix.
        QTest::addColumn<QString>("libraryText"); // part of OpenSSL's own text that must follow
        const QString unparsable = QStringLiteral("Could not parse public key (tried DER and PEM): ");
        // The DER attempt's errors (ASN.1 ones) are dropped, so the text is the PEM decoder's.
        QTest::newRow("garbage key") << QByteArray("not a key at all") << QByteArray(32, 'k') << unparsable
                                     << "DECODER routines";
        QTest::newRow("empty key") << QByteArray() << QByteArray(32, 'k') << unparsable << "";
        QTest::newRow("truncated DER key")
            << storedKey_.publicDer().left(100) << QByteArray(32, 'k') << unparsable << "DECODER routines";
        // This key parses, so the failure comes one step later, when the output size is asked for.
        QTest::newRow("EC public key") << ecPublicKeyDer() << QByteArray(32, 'k') << "RSA-OAEP size query failed: "
                                       << "";
        // OAEP with a 32-byte digest leaves 256 - 2 * 32 - 2 = 190 bytes for the message, so 191
        // is the first length that fails.
        QTest::newRow("plaintext longer than OAEP allows")
            << storedKey_.publicDer() << QByteArray(191, 'p') << "RSA-OAEP encrypt failed: "
            << "";
    }
    void rsaEncryptFailures()
    {
        QFETCH(QByteArray, publicKey);
        QFETCH(QByteArray, plaintext);
        QFETCH(QString, errorStart);
        QFETCH(QString, libraryText);
        QString error;
        QVERIFY(rsaOaepEncrypt(publicKey, plaintext, &error).isEmpty());
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
        // The prefix alone is not enough: the reason for the failure has to follow it.
        QVERIFY2(error.size() > errorStart.size(), qPrintable(error));
        QVERIFY2(error.contains(libraryText), qPrintable(error));
    }

    void rsaDecryptFailures_data()
    {
        QTest::addColumn<QByteArray>("privateKey");
        QTest::addColumn<qsizetype>("flippedBit"); // in the ciphertext, -1 for none
        QTest::addColumn<QString>("errorStart");
        const QByteArray pkcs1 = storedKey_.privateDer();
        const QString unparsable = QStringLiteral("Could not parse private key: ");
        QTest::newRow("PKCS#1 PEM private key") << pem("RSA PRIVATE KEY", pkcs1) << qsizetype(-1) << unparsable;
        QTest::newRow("PKCS#8 PEM private key")
            << pem("PRIVATE KEY", pkcs8FromPkcs1(pkcs1)) << qsizetype(-1) << unparsable;
        // The stored text form must be decoded by the caller; the parser does not do it.
        QTest::newRow("Base64 text instead of DER")
            << storedKey_.privateBase64.toLatin1() << qsizetype(-1) << unparsable;
        QTest::newRow("empty private key") << QByteArray() << qsizetype(-1) << unparsable;
        // Bit 7 lies in the first of the 256 bytes and bit 256 * 8 - 8 = 2040 in the last, as 2040
        // / 8 = 255.
        QTest::newRow("first ciphertext bit") << pkcs1 << qsizetype(7) << "RSA-OAEP decrypt failed: ";
        QTest::newRow("last ciphertext bit") << pkcs1 << qsizetype(256 * 8 - 8) << "RSA-OAEP decrypt failed: ";
        QTest::newRow("another key") << otherKey_.privateDer() << qsizetype(-1) << "RSA-OAEP decrypt failed: ";
    }
    void rsaDecryptFailures()
    {
        QFETCH(QByteArray, privateKey);
        QFETCH(qsizetype, flippedBit);
        QFETCH(QString, errorStart);
        QByteArray wrapped = rsaOaepEncrypt(storedKey_.publicDer(), QByteArray(32, 'k'));
        // Checked before flipping, so that the highest index used, 2040, is known to lie inside
        // the data.
        QCOMPARE(wrapped.size(), 256);
        if (flippedBit >= 0)
            wrapped = flipBit(wrapped, flippedBit);
        QString error;
        QVERIFY(rsaOaepDecrypt(privateKey, wrapped, &error).isEmpty());
        QVERIFY2(error.startsWith(errorStart), qPrintable(error));
        QVERIFY2(error.size() > errorStart.size(), qPrintable(error));
    }
};

// Supplies a main function with a QCoreApplication, so no display is needed. The moc output
// included below it is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestCryptoPrimitives)
#include "test_crypto_primitives.moc"
