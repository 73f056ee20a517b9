// Prints how long the crypto layer takes on this machine. It asserts nothing.
// The key files live in a throw-away data directory (QStandardPaths test mode
// under a temporary home), never in the user's own.

#include "crypto/chatcrypto.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <memory>

using namespace ChatCrypto;

namespace {

// The heading main prints gives this count for the whole table, so it holds for the encryption
// rows only while EncryptRounds is equal to it.
constexpr int DecryptRounds = 300;
constexpr int EncryptRounds = 300;
// Each count takes that many entries from the front of the device list in main, so none may exceed
// the five made there.
constexpr int DeviceCounts[] = {1, 2, 5};
const QString MessageText = QStringLiteral("A message of ordinary length, about as long as a chat line. 👋");

QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Microseconds per call, over `rounds` calls after one warm-up call.
double microsecondsPerCall(int rounds, const std::function<void()>& call)
{
    // The first call stays outside the timer, so one-time costs such as lazy set-up don't weigh on
    // the mean. `call` thus runs rounds + 1 times. As an example, 300 timed calls in 450,000,000
    // ns are 450,000 us, or 1500 us per call.
    call();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < rounds; ++i)
        call();
    return static_cast<double>(timer.nsecsElapsed()) / 1000.0 / rounds;
}

void report(const QString& what, double microseconds)
{
    // The width of 58 pads the label only; it is set back to 0 before the number, or the number
    // and the unit would be padded too.
    out() << qSetFieldWidth(58) << Qt::left << what << qSetFieldWidth(0) << QString::number(microseconds, 'f', 1)
          << " us\n";
    // Flushed per row, so each result shows as soon as it is measured.
    out().flush();
}

// A device's id and its key pair as Base64 text. All three are empty when key generation failed.
struct Device
{
    QString id;
    QString privateBase64;
    QString publicBase64;
};

// The pair is generated into the key store and read back from there, so after several calls the
// store holds the pair of the last one.
Device newDevice(const QString& id)
{
    if (!generateKeyPair())
        return {};
    return {id, loadPrivateKey(), loadPublicKey()};
}

// Builds the key list that encryptForDevices takes, from the first `count` devices; `count` must
// not exceed the size of the list.
QJsonArray deviceKeys(const QList<Device>& devices, int count)
{
    QJsonArray keys;
    for (int i = 0; i < count; ++i)
        keys.append(QJsonObject{{QStringLiteral("deviceId"), devices.at(i).id},
                                {QStringLiteral("publicKeyBase64"), devices.at(i).publicBase64}});
    return keys;
}

using PKeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// One RSA-2048 private-key operation (OAEP SHA-256 unwrap) with the key
// already parsed and the context already set up.
double bareRsaPrivateOperation(const QByteArray& privateDer, const QByteArray& wrapped)
{
    // d2i_AutoPrivateKey moves the pointer it is given past what it read, so it gets a cursor of
    // its own.
    const auto* cursor = reinterpret_cast<const unsigned char*>(privateDer.constData());
    const PKeyPtr key(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(privateDer.size())), &EVP_PKEY_free);
    // A failure here or in the set-up below gives -1, which the table shows as a negative time.
    if (!key)
        return -1;
    const PKeyCtxPtr ctx(EVP_PKEY_CTX_new(key.get(), nullptr), &EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) <= 0
        || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) <= 0
        || EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha256()) <= 0
        || EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha256()) <= 0)
        return -1;
    // An RSA-2048 operation yields at most 2048 / 8 = 256 bytes.
    unsigned char output[256];
    return microsecondsPerCall(DecryptRounds, [&] {
        // EVP_PKEY_decrypt reads the length as the room available and writes back the size of the
        // plaintext, so it is set anew each round.
        size_t length = sizeof output;
        EVP_PKEY_decrypt(ctx.get(), output, &length, reinterpret_cast<const unsigned char*>(wrapped.constData()),
                         static_cast<size_t>(wrapped.size()));
    });
}

double keyParseOnly(const QByteArray& privateDer)
{
    return microsecondsPerCall(DecryptRounds, [&] {
        // The cursor is made inside the timed call: the parse advances it, and a second round
        // would otherwise start at the end of the key.
        const auto* cursor = reinterpret_cast<const unsigned char*>(privateDer.constData());
        EVP_PKEY_free(d2i_AutoPrivateKey(nullptr, &cursor, static_cast<long>(privateDer.size())));
    });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QStandardPaths::setTestModeEnabled(true);
#ifdef Q_OS_UNIX
    // HOME has to change before the first path lookup and before any key is made, since on Linux
    // the test mode locations lie beneath the home directory.
    qputenv("HOME", QFile::encodeName(home.path()));
#endif
    const QString dataDirectory = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);

    QList<Device> devices;
    for (int i = 0; i < 5; ++i)
        devices.append(newDevice(QStringLiteral("device-%1").arg(i)));
    // Made last on purpose: the timings below that read the private key from the store must find
    // this device's key, the one the message is sealed for.
    const Device self = newDevice(QStringLiteral("this-device")); // stays in the key store
    if (self.privateBase64.isEmpty()) {
        out() << "key generation failed\n";
        return 1;
    }
    const QJsonArray selfKeys = deviceKeys({self}, 1);

    out() << "Crypto layer on this machine (RSA-2048, AES-256-GCM), mean of " << DecryptRounds << " calls\n";

    // Opening one message as its reader: read the key file, parse the key,
    // unwrap the message key, open the text.
    const EncryptedMessage sealed = encryptForDevices(MessageText, selfKeys, QJsonArray());
    const QJsonObject received{{QStringLiteral("encrypted"), true},
                               {QStringLiteral("text"), sealed.text},
                               {QStringLiteral("iv"), sealed.iv},
                               {QStringLiteral("recipientKeys"), sealed.recipientKeys},
                               {QStringLiteral("from"), QStringLiteral("peer")}};
    // The timed calls discard their results, so one opening is checked first; otherwise the table
    // could show the time of an early failure.
    if (!decryptPayload(received, QStringLiteral("me"), self.id).ok) {
        out() << "the message does not open\n";
        return 1;
    }
    report(QStringLiteral("decryptPayload (read, parse, RSA unwrap, AES open)"),
           microsecondsPerCall(DecryptRounds, [&] { decryptPayload(received, QStringLiteral("me"), self.id); }));

    // Decoded once, outside the timings, so that the steps below measure the crypto work without
    // Base64. The message was sealed with this device as its recipient, which is why its wrapped
    // key is found under self.id.
    const QByteArray privateDer = decodeBase64(self.privateBase64);
    const QByteArray wrapped = decodeBase64(findWrappedKey(sealed.recipientKeys, self.id));
    const QByteArray messageKey = rsaOaepDecrypt(privateDer, wrapped);
    report(QStringLiteral("  step: loadPrivateKey (file read)"),
           microsecondsPerCall(DecryptRounds, [] { loadPrivateKey(); }));
    report(QStringLiteral("  step: private key parse (DER)"), keyParseOnly(privateDer));
    report(QStringLiteral("  step: rsaOaepDecrypt (parse + unwrap)"),
           microsecondsPerCall(DecryptRounds, [&] { rsaOaepDecrypt(privateDer, wrapped); }));
    const QByteArray iv = decodeBase64(sealed.iv);
    const QByteArray sealedText = decodeBase64(sealed.text);
    report(QStringLiteral("  step: aesGcmDecrypt"),
           microsecondsPerCall(DecryptRounds, [&] { aesGcmDecrypt(messageKey, iv, sealedText); }));
    // Comparable with the rsaOaepDecrypt row less the parse row: were those 700 and 40 us, the
    // unwrap would take about 660, and what exceeds this figure is overhead around the bare
    // operation.
    report(QStringLiteral("bare RSA-2048 private-key operation (parsed key)"),
           bareRsaPrivateOperation(privateDer, wrapped));

    // The signature beside the opening: the sender signs each message once,
    // every reader checks it once (the key it verifies with is parsed each time).
    const PrivateKey parsed = PrivateKey::fromDer(privateDer);
    // Passing the parsed key spares each call the file read and the parse, so the gap to the first
    // decryptPayload row is the cost of those two.
    report(
        QStringLiteral("decryptPayload with the key parsed before (the session)"),
        microsecondsPerCall(DecryptRounds, [&] { decryptPayload(received, QStringLiteral("me"), self.id, parsed); }));
    // A copy, so `received` stays as it was measured above.
    QJsonObject signedItem = received;
    signedItem.insert(QStringLiteral("to"), QStringLiteral("me"));
    signedItem.insert(QStringLiteral("senderKeys"), sealed.senderKeys);
    // At first the member holds just the device, the message id and the time, with no signature in
    // it: the input from which signedFieldsOf takes the fields to sign.
    signedItem.insert(
        QLatin1String(kSignatureMember),
        QJsonObject{{QStringLiteral("device"), self.id},
                    {QStringLiteral("clientMessageId"), QStringLiteral("0123456789abcdef0123456789abcdef")},
                    {QStringLiteral("sentAt"), QStringLiteral("2027-01-05T04:00:00.000Z")}});
    report(QStringLiteral("sign one message (canonical bytes + RSA-PSS)"),
           microsecondsPerCall(DecryptRounds, [&] { signatureMember(signedFieldsOf(signedItem), parsed); }));
    // The argument is worked out from the unsigned member before insert replaces that member with
    // the signed one.
    signedItem.insert(QLatin1String(kSignatureMember), signatureMember(signedFieldsOf(signedItem), parsed));
    const QByteArray publicDer = decodeBase64(self.publicBase64);
    // Checked once before timing, as a refused signature could return early and make the row too
    // fast.
    if (!verifyEnvelope(signedItem, publicDer)) {
        out() << "the signature does not verify\n";
        return 1;
    }
    report(QStringLiteral("verify one message (canonical bytes + key parse + PSS)"),
           microsecondsPerCall(DecryptRounds, [&] { verifyEnvelope(signedItem, publicDer); }));

    // The sender's own key list goes in as well, so the three runs hand over 2, 3 and 6 device
    // keys. The recipient list is built outside the timed call.
    for (const int count : DeviceCounts) {
        const QJsonArray recipients = deviceKeys(devices, count);
        report(QStringLiteral("encryptForDevices, %1 recipient device(s) + sender").arg(count),
               microsecondsPerCall(EncryptRounds, [&] { encryptForDevices(MessageText, recipients, selfKeys); }));
    }

    // The path was looked up after test mode was switched on, so this removes the test data
    // directory and not the user's own.
    QDir(dataDirectory).removeRecursively();
    return 0;
}
