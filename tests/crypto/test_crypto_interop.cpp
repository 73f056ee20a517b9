// RSA-OAEP (SHA-256, MGF1 SHA-256) against an independent implementation: the
// openssl command line tool, in both directions.

#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace ChatCrypto;
using namespace CryptoTest;

namespace {

// Encrypts with one implementation and decrypts with the other, so that an error the client's own
// encrypt and decrypt share cannot cancel itself out. initTestCase finds the tool and fills keys_
// with one key from each side; the tests then pick a key by name and exchange messages with the
// tool through files in work_. Those files are overwritten from row to row. The limit here applies
// to each single run of the tool.
constexpr int ToolTimeoutMs = 30000;

// Holds each key twice, as bytes for the client's functions and as files for the tool, because the
// two sides take their input differently.
struct ToolKey
{
    QByteArray privateDer;  // what rsaOaepDecrypt gets
    QByteArray publicKey;   // what rsaOaepEncrypt gets
    QString privateKeyFile; // for the tool, DER
    QString publicKeyFile;  // for the tool
    QString publicKeyForm;  // DER or PEM
};

} // namespace

class TestCryptoInterop : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object and is checked before generateStoredKeyPair, which
    // overwrites the key store.
    IsolatedAppData dataDirectory_;
    QTemporaryDir work_;
    QString opensslProgram_;
    QHash<QString, ToolKey> keys_;

    QString workFile(const QString& name) const { return QDir(work_.path()).filePath(name); }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        // A short write counts as failure. The file closes when the function returns, so the tool
        // finds the full content.
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
    }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Runs the tool; on failure its error output goes into the test log.
    bool openssl(const QStringList& arguments) const
    {
        QProcess process;
        process.start(opensslProgram_, arguments);
        // waitForFinished is also false when the program could not start. The exit status comes
        // before the exit code, which means nothing after a crash.
        if (!process.waitForFinished(ToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning().noquote() << "openssl" << arguments.join(u' ') << "failed:" << process.readAllStandardError();
            return false;
        }
        return true;
    }

    static QStringList oaepOptions(const QString& digest)
    {
        // Both sides must agree on the OAEP digest and the MGF1 digest, so both are named instead
        // of left to the tool's defaults. The padding mode comes first, as the digests belong to
        // it.
        return {QStringLiteral("-pkeyopt"), QStringLiteral("rsa_padding_mode:oaep"),
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_oaep_md:") + digest,
                QStringLiteral("-pkeyopt"), QStringLiteral("rsa_mgf1_md:") + digest};
    }

private slots:
    void initTestCase()
    {
        opensslProgram_ = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        // A skip in initTestCase skips all tests of the class, so a machine without the tool
        // reports no failures.
        if (opensslProgram_.isEmpty())
            QSKIP("the openssl command is not installed; interoperability tests skipped");
        QVERIFY(dataDirectory_.isValid() && work_.isValid());

        // This client's own key: PKCS#1 DER private, SubjectPublicKeyInfo DER public.
        const KeyPair own = generateStoredKeyPair();
        QVERIFY(!own.privateBase64.isEmpty());
        ToolKey ownKey{own.privateDer(), own.publicDer(), workFile("own-private.der"), workFile("own-public.der"),
                       QStringLiteral("DER")};
        QVERIFY(writeFile(ownKey.privateKeyFile, ownKey.privateDer));
        QVERIFY(writeFile(ownKey.publicKeyFile, ownKey.publicKey));
        keys_.insert(QStringLiteral("own"), ownKey);

        // A key made by the tool: PKCS#8 DER private, PEM public.
        ToolKey toolKey{{}, {}, workFile("tool-private.der"), workFile("tool-public.pem"), QStringLiteral("PEM")};
        // 2048 bits make a ciphertext 256 bytes long, the size checked in
        // ownCiphertextDecryptsWithTool.
        QVERIFY(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-outform", "DER", "-out",
                         toolKey.privateKeyFile}));
        QVERIFY(openssl(
            {"pkey", "-inform", "DER", "-in", toolKey.privateKeyFile, "-pubout", "-out", toolKey.publicKeyFile}));
        // The bytes can be read only now, after both commands have written their files.
        toolKey.privateDer = readFile(toolKey.privateKeyFile);
        toolKey.publicKey = readFile(toolKey.publicKeyFile);
        // Confirms that this key's public half is PEM, so rsaOaepEncrypt is tried with PEM here
        // and with DER for the own key.
        QVERIFY(toolKey.publicKey.startsWith("-----BEGIN PUBLIC KEY-----"));
        keys_.insert(QStringLiteral("tool"), toolKey);
    }

    void toolCiphertextDecrypts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<bool>("opens");
        QTest::newRow("own key, SHA-256") << "own"
                                          << "sha256" << true;
        QTest::newRow("tool's key, SHA-256") << "tool"
                                             << "sha256" << true;
        // Control: the same tool with other OAEP digests must not open.
        QTest::newRow("own key, SHA-1") << "own"
                                        << "sha1" << false;
    }
    void toolCiphertextDecrypts()
    {
        QFETCH(QString, key);
        QFETCH(QString, digest);
        QFETCH(bool, opens);
        // On an unknown name operator[] would insert an empty key, so rows may only use "own" and
        // "tool".
        const ToolKey& k = keys_[key];
        // 32 bytes that begin with zero and hold another zero further in, so a decryption that
        // strips leading zeros or stops at one is noticed.
        const QByteArray message =
            QByteArray::fromHex("00112233445566778899aabbccddeeff0123456789abcdef0011223344556677");
        QVERIFY(writeFile(workFile("message.bin"), message));
        QVERIFY(openssl(QStringList{"pkeyutl", "-encrypt", "-pubin", "-inkey", k.publicKeyFile, "-keyform",
                                    k.publicKeyForm, "-in", workFile("message.bin"), "-out", workFile("tool.ct")}
                        + oaepOptions(digest)));
        QString error;
        const QByteArray opened = rsaOaepDecrypt(k.privateDer, readFile(workFile("tool.ct")), &error);
        if (opens) {
            QCOMPARE(error, QString());
            QCOMPARE(opened, message);
        } else {
            // A digest mismatch must give no plaintext at all, together with an error. Only the
            // start of the error text is fixed.
            QVERIFY(opened.isEmpty());
            QVERIFY2(error.startsWith(QStringLiteral("RSA-OAEP decrypt failed: ")), qPrintable(error));
        }
    }

    void ownCiphertextDecryptsWithTool_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("own key, DER public") << "own";
        QTest::newRow("tool's key, PEM public") << "tool";
    }
    void ownCiphertextDecryptsWithTool()
    {
        QFETCH(QString, key);
        const ToolKey& k = keys_[key];
        const QByteArray message(32, '\x7e');
        const QByteArray ciphertext = rsaOaepEncrypt(k.publicKey, message);
        // An RSA ciphertext is as long as the modulus: 2048 / 8 = 256 bytes. OAEP with SHA-256
        // leaves room for 256 - 2 * 32 - 2 = 190 bytes, so the 32-byte message fits.
        QCOMPARE(ciphertext.size(), 256);
        QVERIFY(writeFile(workFile("own.ct"), ciphertext));
        // Both private key files are DER, PKCS#1 for the own key and PKCS#8 for the tool's, so the
        // form is fixed here, unlike that of the public keys.
        QVERIFY(openssl(QStringList{"pkeyutl", "-decrypt", "-inkey", k.privateKeyFile, "-keyform", "DER", "-in",
                                    workFile("own.ct"), "-out", workFile("opened.bin")}
                        + oaepOptions(QStringLiteral("sha256"))));
        QCOMPARE(readFile(workFile("opened.bin")), message);
    }
};

QTEST_GUILESS_MAIN(TestCryptoInterop)
#include "test_crypto_interop.moc"
