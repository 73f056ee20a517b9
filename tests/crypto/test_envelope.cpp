/*
 * Seals messages for several devices with encryptForDevices(), opens them again with
 * decryptPayload(), and checks the envelope fields, the error texts and the lookup of wrapped
 * keys. asReceived() turns a sent envelope into the JSON that decryptPayload() reads, which gives
 * a test the chance to change a field on the way. The tests share one private key file: init()
 * puts the author's key there before each row, and a test that reads as another device, or needs a
 * missing or broken key, changes the file after that. The key pairs themselves are generated once,
 * in initTestCase(), and kept for all rows.
 */
#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace ChatCrypto;
using namespace CryptoTest;

namespace {

const QString Author = QStringLiteral("alice");
const QString Reader = QStringLiteral("bob");
const QString AuthorDevice = QStringLiteral("alice-desktop");
// The capitals matter: they make the row with the identifier in upper case, and the exact
// comparison in envelopeFields(), check that letter case is kept in the envelope but ignored in
// the lookup.
const QString ReaderPhone = QStringLiteral("Bob-Phone-1");
const QString ReaderLaptop = QStringLiteral("bob-laptop-2");
// Tests fill %1 with the device identifier and some compare the whole text, so any change to the
// client's wording has to be repeated here.
const QString NoKeyText =
    QStringLiteral("No encrypted key found for device '%1'. The message was not encrypted for this device, or the key "
                   "arrays are empty. Try re-registering your device key.");

QJsonObject deviceKey(const QString& deviceId, const QString& publicKeyBase64)
{
    return {{QStringLiteral("deviceId"), deviceId}, {QStringLiteral("publicKeyBase64"), publicKeyBase64}};
}

// What the service hands back for an envelope: the sent fields plus `from`,
// with `encrypted` as a JSON boolean.
QJsonObject asReceived(const EncryptedMessage& message, const QString& from)
{
    return {{QStringLiteral("encrypted"), true},
            {QStringLiteral("text"), message.text},
            {QStringLiteral("iv"), message.iv},
            {QStringLiteral("recipientKeys"), message.recipientKeys},
            {QStringLiteral("senderKeys"), message.senderKeys},
            {QStringLiteral("encryptedKey"), QString()},
            {QStringLiteral("senderEncryptedKey"), QString()},
            {QStringLiteral("from"), from},
            {QStringLiteral("createdAt"), QStringLiteral("2026-01-02T03:04:05Z")}};
}

// Replaces the first character of a Base64 text by another alphabet letter.
QString changeFirstCharacter(const QString& text)
{
    QString changed = text;
    // The first Base64 letter holds the top six bits of the first byte, so the decoded data
    // changes while its length and padding stay the same. "AAAA" decodes to 00 00 00 and "BAAA" to
    // 04 00 00. The text must not be empty.
    changed[0] = changed[0] == u'A' ? u'B' : u'A';
    return changed;
}

} // namespace

// Encryption needs only public keys, while decryption takes the private key from the store. That
// is why a test can seal for all devices first and choose the reading device afterwards with
// actAs().
class TestEnvelope : public QObject
{
    Q_OBJECT

private:
    IsolatedAppData dataDirectory_;
    KeyPair authorKey_;
    KeyPair phoneKey_;
    KeyPair laptopKey_;

    // The key store holds the private key of the device that reads next.
    static bool actAs(const KeyPair& device) { return savePrivateKey(device.privateBase64); }

    // The order is part of the contract: envelopeFields() expects the phone first and the laptop
    // second, and tamperedFields() changes entry 0 as the phone's.
    QJsonArray readerDevices() const
    {
        return {deviceKey(ReaderPhone, phoneKey_.publicBase64), deviceKey(ReaderLaptop, laptopKey_.publicBase64)};
    }
    QJsonArray authorDevices() const { return {deviceKey(AuthorDevice, authorKey_.publicBase64)}; }
    const KeyPair& pair(const QString& name) const
    {
        // Any name other than "phone" or "laptop" gives the author's pair, so a misspelt name in a
        // data row would not be reported here.
        return name == QLatin1String("phone") ? phoneKey_ : name == QLatin1String("laptop") ? laptopKey_ : authorKey_;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dataDirectory_.isValid());
        // The order in which the pairs are generated does not matter to the tests, because init()
        // sets the stored key anew before each of them.
        phoneKey_ = generateStoredKeyPair();
        laptopKey_ = generateStoredKeyPair();
        authorKey_ = generateStoredKeyPair();
        QVERIFY(!phoneKey_.publicBase64.isEmpty() && !laptopKey_.publicBase64.isEmpty()
                && !authorKey_.publicBase64.isEmpty());
    }

    void init()
    {
        drainOpenSslErrors();
        // Earlier rows may have stored another device's key, written rubbish into the file or
        // deleted it. Storing the author's key again makes each row independent of the order in
        // which they run.
        QVERIFY(actAs(authorKey_));
    }

    void envelopeFields()
    {
        // Letters outside ASCII show that the length is counted in UTF-8 bytes, not in QString
        // units. This text takes 24 bytes in UTF-8 but 19 units in a QString, so the sealed text
        // is 24 + 16 = 40 bytes long.
        const QString text = QStringLiteral("Hej då 👋 – see you");
        const EncryptedMessage message = encryptForDevices(text, readerDevices(), authorDevices());
        QVERIFY2(message.ok, qPrintable(message.error));
        QVERIFY(message.error.isEmpty());
        // 12 bytes are four groups of three, which gives 16 Base64 characters without padding.
        QCOMPARE(message.iv.size(), 16);
        QCOMPARE(decodeBase64(message.iv).size(), 12);
        QCOMPARE(decodeBase64(message.text).size(), text.toUtf8().size() + 16);
        // Encoding the decoded bytes again must give the same text, which rules out line breaks,
        // spaces or another alphabet in what is sent.
        QCOMPARE(message.text, encodeBase64(decodeBase64(message.text)));

        QCOMPARE(message.recipientKeys.size(), 2);
        QCOMPARE(message.senderKeys.size(), 1);
        const QList<WrappedKey> recipients = parseWrappedKeys(message.recipientKeys);
        QCOMPARE(recipients.size(), 2);
        QCOMPARE(recipients.at(0).deviceId, ReaderPhone);
        QCOMPARE(recipients.at(1).deviceId, ReaderLaptop);
        QCOMPARE(parseWrappedKeys(message.senderKeys).at(0).deviceId, AuthorDevice);
        // Each wrapped key is one RSA-2048 block of 256 bytes. Base64 needs 86 groups of four
        // characters for that, hence 344.
        for (const QJsonArray& entries : {message.recipientKeys, message.senderKeys}) {
            for (const WrappedKey& key : parseWrappedKeys(entries))
                QCOMPARE(key.encryptedKey.size(), 344);
        }

        // Fresh key and IV for every message.
        const EncryptedMessage again = encryptForDevices(text, readerDevices(), authorDevices());
        // A repeated IV under the same key would break AES-GCM, so even the same text to the same
        // devices must not give the same envelope twice.
        QVERIFY(again.iv != message.iv && again.text != message.text);
    }

    void everyDeviceOpensIt_data()
    {
        QTest::addColumn<QString>("device");   // whose private key is in the store
        QTest::addColumn<QString>("username"); // the signed-in user
        QTest::addColumn<QString>("deviceId"); // as the client passes it
        QTest::newRow("reader's phone") << "phone" << Reader << ReaderPhone;
        QTest::newRow("reader's laptop") << "laptop" << Reader << ReaderLaptop;
        // "BOB-PHONE-1" has to find the entry stored as "Bob-Phone-1".
        QTest::newRow("identifier in other letter case") << "phone" << Reader << ReaderPhone.toUpper();
        QTest::newRow("identifier with spaces") << "laptop" << Reader << "  " + ReaderLaptop + "\t";
        QTest::newRow("author through senderKeys") << "author" << Author << AuthorDevice;
        // The user name decides which array is read. If " ALICE " were not recognised as the
        // sender "Alice", the lookup would go to recipientKeys, which has no entry for the
        // author's device.
        QTest::newRow("author's name in other case and spaced") << "author"
                                                                << " ALICE " << AuthorDevice;
    }
    void everyDeviceOpensIt()
    {
        QFETCH(QString, device);
        QFETCH(QString, username);
        QFETCH(QString, deviceId);
        // The outer spaces must survive the round trip: identifiers are trimmed, message text is
        // not.
        const QString text = QStringLiteral("  three devices, one message ");
        const EncryptedMessage message = encryptForDevices(text, readerDevices(), authorDevices());
        QVERIFY(message.ok);
        QVERIFY(actAs(pair(device)));
        const QJsonObject received = asReceived(message, QStringLiteral("Alice"));
        const DecryptedMessage opened = decryptPayload(received, username, deviceId);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QCOMPARE(opened.text, text);
        QVERIFY(opened.error.isEmpty());
    }

    // The author reads senderKeys only, even when its device identifier also
    // appears among the recipients (there wrapped for another key).
    void authorReadsSenderKeysOnly()
    {
        // The store holds the author's key, but this recipient entry is wrapped for the phone's.
        // Reading the wrong array would therefore end in an RSA error instead of passing by luck.
        const QJsonArray recipients{deviceKey(AuthorDevice, phoneKey_.publicBase64)};
        const EncryptedMessage message = encryptForDevices(QStringLiteral("note to self"), recipients, authorDevices());
        QVERIFY(message.ok);
        const DecryptedMessage opened = decryptPayload(asReceived(message, Author), Author, AuthorDevice);
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QCOMPARE(opened.text, QStringLiteral("note to self"));

        // An empty sender list is allowed and gives an empty senderKeys, so the message can be
        // sent but its author cannot open it again.
        const EncryptedMessage withoutSenderCopy =
            encryptForDevices(QStringLiteral("lost to its author"), readerDevices(), QJsonArray());
        QVERIFY(withoutSenderCopy.ok);
        QVERIFY(withoutSenderCopy.senderKeys.isEmpty());
        QJsonObject received = asReceived(withoutSenderCopy, Author);
        // The author's device among the recipients changes nothing.
        received[QStringLiteral("recipientKeys")] =
            encryptForDevices(QStringLiteral("x"), authorDevices(), QJsonArray()).recipientKeys;
        // The entry now in recipientKeys matches the author's device and is wrapped for its key.
        // Getting the "no key" text shows that there is no fallback from senderKeys to
        // recipientKeys.
        const DecryptedMessage failed = decryptPayload(received, Author, AuthorDevice);
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error, NoKeyText.arg(AuthorDevice));
    }

    void legacyDevice()
    {
        const EncryptedMessage message = encryptForDevices(
            QStringLiteral("old style"), {deviceKey(QStringLiteral("legacy"), authorKey_.publicBase64)}, QJsonArray());
        QVERIFY(message.ok);
        QCOMPARE(message.recipientKeys.size(), 1);
        QCOMPARE(message.recipientKeys.at(0).toObject().value(QStringLiteral("deviceId")).toString(),
                 QStringLiteral("legacy"));
        // The sender is given as Reader so that the author counts as a recipient; with Author as
        // sender the lookup would go to the empty senderKeys. The stored key fits because the
        // "legacy" entry was wrapped for the author's public key.
        const DecryptedMessage opened = decryptPayload(asReceived(message, Reader), Author, QStringLiteral("legacy"));
        QVERIFY2(opened.ok, qPrintable(opened.error));

        // Only the single-key field of older clients: not read.
        QJsonObject old = asReceived(message, Reader);
        // The field receives a wrapped key that would open the message, so the failure can only
        // come from the field not being read.
        old[QStringLiteral("encryptedKey")] = parseWrappedKeys(message.recipientKeys).at(0).encryptedKey;
        old.remove(QStringLiteral("recipientKeys"));
        const DecryptedMessage failed = decryptPayload(old, Author, QStringLiteral("legacy"));
        QVERIFY(!failed.ok);
        QCOMPARE(failed.error, NoKeyText.arg(QStringLiteral("legacy")));
    }

    // Only the start of the error is compared. Rows that end in ": " leave the rest open, since
    // the detail after it is not fixed by these tests.
    void encryptionFailures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QJsonArray>("recipients");
        QTest::addColumn<QJsonArray>("senders");
        QTest::addColumn<QString>("errorStart");
        const QJsonObject good = deviceKey(ReaderPhone, phoneKey_.publicBase64);
        // Each element is unusable in its own way: not an object, a blank identifier, a blank key,
        // or a numeric identifier without a key. Such entries are passed over without an error of
        // their own, and encryption fails only because none is left.
        const QJsonArray blanks{QJsonValue(),
                                42,
                                QStringLiteral("key"),
                                deviceKey(QStringLiteral("  "), phoneKey_.publicBase64),
                                deviceKey(ReaderPhone, QStringLiteral(" \n")),
                                QJsonObject{{"deviceId", 7}}};
        // An EC key is a well-formed public key, so it gets past parsing and fails only when
        // RSA-OAEP is asked for the output size. The "junk" row covers the earlier failure.
        const QString ecKey = encodeBase64(ecPublicKeyDer());
        QTest::newRow("empty text") << "" << readerDevices() << authorDevices() << "Plain text is empty.";
        QTest::newRow("no recipient devices")
            << "hi" << QJsonArray() << authorDevices() << "Recipient has no registered device keys.";
        QTest::newRow("only blank or foreign entries")
            << "hi" << blanks << authorDevices() << "No valid recipient device keys found.";
        // Unlike a blank entry, a key that is present but malformed stops the whole message, even
        // with good keys around it. The identifier appears trimmed in the error.
        QTest::newRow("one malformed key among good ones")
            << "hi" << QJsonArray{good, deviceKey(QStringLiteral(" bad-one "), QStringLiteral("====")), good}
            << authorDevices() << "Could not decode public key for device 'bad-one': Invalid base64 data.";
        // Guards the way the error text is put together. With chained arg() calls on "'%1': %2",
        // inserting "dev%2" first would let the second call replace the %2 inside the identifier
        // as well.
        QTest::newRow("identifier with a percent sign")
            << "hi" << QJsonArray{deviceKey(QStringLiteral("dev%2"), QStringLiteral("*"))} << QJsonArray()
            << "Could not decode public key for device 'dev%2': Invalid base64 data.";
        QTest::newRow("key bytes that are no key")
            << "hi" << QJsonArray{good, deviceKey(QStringLiteral("junk"), QStringLiteral("AAAA"))} << QJsonArray()
            << "RSA encrypt failed for device 'junk': Could not parse public key (tried DER and PEM): ";
        QTest::newRow("EC key") << "hi" << QJsonArray{deviceKey(QStringLiteral("ec"), ecKey)} << QJsonArray()
                                << "RSA encrypt failed for device 'ec': RSA-OAEP size query failed: ";
        // Sender entries are held to the same rule: a bad one fails the message although all
        // recipient keys are good.
        QTest::newRow("bad sender entry")
            << "hi" << readerDevices() << QJsonArray{deviceKey(AuthorDevice, QStringLiteral("!!"))}
            << "Could not decode public key for device 'alice-desktop': ";
    }
    void encryptionFailures()
    {
        QFETCH(QString, text);
        QFETCH(QJsonArray, recipients);
        QFETCH(QJsonArray, senders);
        QFETCH(QString, errorStart);
        const EncryptedMessage message = encryptForDevices(text, recipients, senders);
        QVERIFY(!message.ok);
        QVERIFY2(message.error.startsWith(errorStart), qPrintable(message.error));
    }

    void plainMessagesUntouched_data()
    {
        // Only the JSON boolean true marks a message as encrypted. The number 1 and the string
        // "true" do not, and the text is then returned as it stands.
        QTest::addColumn<QJsonValue>("encrypted");
        QTest::newRow("encrypted false") << QJsonValue(false);
        QTest::newRow("encrypted absent") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("encrypted the number 1") << QJsonValue(1);
        QTest::newRow("encrypted the string true") << QJsonValue(QStringLiteral("true"));
    }
    void plainMessagesUntouched()
    {
        QFETCH(QJsonValue, encrypted);
        QJsonObject item{{QStringLiteral("text"), QStringLiteral("  plain words \n")},
                         {QStringLiteral("from"), Reader}};
        // Undefined stands for a message without the field, so nothing is inserted for that row.
        if (!encrypted.isUndefined())
            item[QStringLiteral("encrypted")] = encrypted;
        // No key is needed for a plain message.
        QVERIFY(QFile::remove(privateKeyPath()));
        const DecryptedMessage opened = decryptPayload(item, Author, AuthorDevice);
        QVERIFY(opened.ok);
        QCOMPARE(opened.text, QStringLiteral("  plain words \n"));
        // Opening a plain message must not create a key file either.
        QVERIFY(!QFile::exists(privateKeyPath()));
    }

    // An empty field name leaves the message unchanged, so the row tests the key file alone. Rows
    // that change a field pass the phone's proper key, so the failure comes from that field.
    void decryptionFailures_data()
    {
        QTest::addColumn<QString>("field"); // changed in the received message
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("privateKeyFile"); // null: no file
        QTest::addColumn<QString>("errorStart");
        const QString key = phoneKey_.privateBase64;
        // A default QString is null, which stands for no file at all. The " \n" row is not null
        // and writes a file that holds only white space.
        const QString none;
        QTest::newRow("text missing") << "text" << QJsonValue() << key << "Encrypted payload is missing text or iv.";
        QTest::newRow("iv blank") << "iv" << QJsonValue(QStringLiteral("  ")) << key
                                  << "Encrypted payload is missing text or iv.";
        QTest::newRow("no entry for this device")
            << "recipientKeys" << QJsonValue(QJsonArray()) << key << NoKeyText.arg(ReaderPhone);
        // The string "[]" must not be parsed as JSON; anything but a real array counts as having
        // no entries.
        QTest::newRow("key arrays not arrays")
            << "recipientKeys" << QJsonValue(QStringLiteral("[]")) << key << NoKeyText.arg(ReaderPhone);
        QTest::newRow("no private key file") << "" << QJsonValue() << none << "Could not open file: ";
        QTest::newRow("empty private key file") << "" << QJsonValue() << " \n"
                                                << "Private key not found.";
        QTest::newRow("private key not Base64") << "" << QJsonValue() << "===="
                                                << "Invalid base64 data.";
        QTest::newRow("private key not a key") << "" << QJsonValue() << "AAAA"
                                               << "Could not parse private key: ";
        // The entry for the phone is found by its identifier, and only then does unwrapping fail,
        // because the laptop's private key does not fit it.
        QTest::newRow("another device's private key")
            << "" << QJsonValue() << laptopKey_.privateBase64 << "RSA-OAEP decrypt failed: ";
        QTest::newRow("iv not Base64") << "iv" << QJsonValue(QStringLiteral("=*=")) << key << "Invalid base64 data.";
        // The value decodes without trouble to 16 bytes, so the length check is what rejects it,
        // not the Base64 check.
        QTest::newRow("iv of the wrong length")
            << "iv" << QJsonValue(encodeBase64(QByteArray(16, 'i'))) << key << "IV must be 12 bytes for this client.";
        // "short" is 5 bytes, fewer than the 16 that the tag alone takes up.
        QTest::newRow("text too short") << "text" << QJsonValue(encodeBase64("short")) << key
                                        << "Ciphertext is too short.";
        QTest::newRow("text not Base64") << "text" << QJsonValue(QStringLiteral("!")) << key << "Invalid base64 data.";
    }
    void decryptionFailures()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(QString, privateKeyFile);
        QFETCH(QString, errorStart);
        const EncryptedMessage message = encryptForDevices(QStringLiteral("secret"), readerDevices(), authorDevices());
        QVERIFY(message.ok);
        QJsonObject received = asReceived(message, Author);
        if (!field.isEmpty())
            received[field] = value;
        // This has to be isNull() and not isEmpty(), or a row with an empty key file would be
        // treated like one with no file.
        if (privateKeyFile.isNull()) {
            QVERIFY(QFile::remove(privateKeyPath()));
        } else {
            // The bytes are written directly because savePrivateKey() is not what is tested here,
            // and the content is malformed on purpose. The QFile closes at the end of this block,
            // so the data is on disk before decryptPayload() reads it.
            QFile file(privateKeyPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(privateKeyFile.toUtf8());
        }
        const DecryptedMessage opened = decryptPayload(received, Reader, ReaderPhone);
        QVERIFY(!opened.ok);
        // A failed message must not hand over any text along with its error.
        QVERIFY(opened.text.isEmpty());
        QVERIFY2(opened.error.startsWith(errorStart), qPrintable(opened.error));
    }

    // One changed character spoils only its own message.
    void tamperedFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("errorStart");
        QTest::newRow("text") << "text"
                              << "AES-GCM authentication failed.";
        QTest::newRow("iv") << "iv"
                            << "AES-GCM authentication failed.";
        // This field lies inside an entry of recipientKeys, not at the top level of the message,
        // so tamperedFields() handles it in a branch of its own.
        QTest::newRow("wrapped key") << "encryptedKey"
                                     << "RSA-OAEP decrypt failed: ";
    }
    void tamperedFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, errorStart);
        QVERIFY(actAs(phoneKey_));
        const EncryptedMessage message =
            encryptForDevices(QStringLiteral("untouched?"), readerDevices(), authorDevices());
        const EncryptedMessage other = encryptForDevices(QStringLiteral("other"), readerDevices(), authorDevices());
        QVERIFY(message.ok && other.ok);
        QJsonObject received = asReceived(message, Author);
        if (field == QLatin1String("encryptedKey")) {
            QJsonArray entries = message.recipientKeys;
            // toObject() returns a copy, so the changed entry has to be put back into the array,
            // and the array into the message. The envelope in message itself stays as it was.
            QJsonObject phone = entries.at(0).toObject();
            phone[field] = changeFirstCharacter(phone.value(field).toString());
            entries[0] = phone;
            received[QStringLiteral("recipientKeys")] = entries;
        } else {
            // Only the content changes and not the length, so the length checks still pass and the
            // authentication tag has to catch it.
            received[field] = changeFirstCharacter(received.value(field).toString());
        }
        const DecryptedMessage opened = decryptPayload(received, Reader, ReaderPhone);
        QVERIFY(!opened.ok);
        QVERIFY2(opened.error.startsWith(errorStart), qPrintable(opened.error));
        // Opened after the failure with the same stored key, which shows that the failed attempt
        // left nothing behind that disturbs the next message.
        QCOMPARE(decryptPayload(asReceived(other, Author), Reader, ReaderPhone).text, QStringLiteral("other"));
    }

    // An empty text cannot be sent, but a peer's empty sealed text opens to "".
    void emptyTextOpens()
    {
        // The envelope is built by hand, since encryptForDevices() refuses an empty text. The
        // sizes are those of an AES-256 key and a GCM IV.
        const QByteArray aesKey(32, 'e');
        const QByteArray iv(12, 'v');
        EncryptedMessage message;
        // With nothing to encrypt, the sealed text is just the 16-byte tag, the shortest input
        // that can still be opened.
        message.text = encodeBase64(aesGcmEncrypt(aesKey, iv, QByteArray()));
        message.iv = encodeBase64(iv);
        QVERIFY(wrapKeyForDevices(authorDevices(), aesKey, message, message.recipientKeys));
        QCOMPARE(message.recipientKeys.size(), 1);
        const DecryptedMessage opened = decryptPayload(asReceived(message, Reader), Author, AuthorDevice);
        // A failure also gives an empty text, so ok is the only thing that tells this success from
        // one.
        QVERIFY2(opened.ok, qPrintable(opened.error));
        QCOMPARE(opened.text, QString());
    }

    void wrappedKeyLookup_data()
    {
        QTest::addColumn<QJsonArray>("entries");
        QTest::addColumn<QString>("deviceId");
        QTest::addColumn<QString>("expected");
        // Both parameters are JSON values rather than strings, so that an entry can be given a
        // numeric identifier.
        const auto entry = [](const QJsonValue& id, const QJsonValue& key) {
            return QJsonObject{{QStringLiteral("deviceId"), id}, {QStringLiteral("encryptedKey"), key}};
        };
        // Three of the six elements are unusable: the plain string, the entry with a blank key and
        // the one with a numeric identifier. For "a" the lookup therefore passes the second
        // element and stops at " A ", giving "k1" and not the later "k2".
        const QJsonArray entries{QStringLiteral("not an object"),
                                 entry(QStringLiteral("a"), QStringLiteral(" ")),
                                 entry(3, QStringLiteral("numeric-id")),
                                 entry(QStringLiteral(" A "), QStringLiteral(" k1 ")),
                                 entry(QStringLiteral("a"), QStringLiteral("k2")),
                                 entry(QStringLiteral("b"), QStringLiteral("k3"))};
        QTest::newRow("first usable match, trimmed") << entries << "a"
                                                     << "k1";
        QTest::newRow("wanted id in other case, spaced") << entries << " B "
                                                         << "k3";
        QTest::newRow("no match") << entries << "c"
                                  << "";
        QTest::newRow("empty wanted id") << entries << ""
                                         << "";
    }
    void wrappedKeyLookup()
    {
        QFETCH(QJsonArray, entries);
        QFETCH(QString, deviceId);
        QFETCH(QString, expected);
        QCOMPARE(findWrappedKey(entries, deviceId), expected);
        // Unusable elements are dropped, the rest kept in order and trimmed.
        const QList<WrappedKey> parsed = parseWrappedKeys(entries);
        QCOMPARE(parsed.size(), 3);
        // Parsing trims the identifier but keeps its capital, so it is the comparison in the
        // lookup that ignores letter case.
        QCOMPARE(parsed.at(0).deviceId, QStringLiteral("A"));
        QCOMPARE(parsed.at(0).encryptedKey, QStringLiteral("k1"));
    }

    void decryptMessageTextReplacesError()
    {
        const EncryptedMessage message = encryptForDevices(QStringLiteral("fine"), authorDevices(), QJsonArray());
        QVERIFY(message.ok);
        // The old text is there to be overwritten: success must clear it, or a caller that reuses
        // one variable would show an earlier message's error.
        QString error = QStringLiteral("from the previous message");
        QCOMPARE(decryptMessageText(asReceived(message, Reader), Author, AuthorDevice, &error), QStringLiteral("fine"));
        QVERIFY(error.isEmpty());
        QVERIFY(decryptMessageText(asReceived(message, Reader), Author, QStringLiteral("other"), &error).isEmpty());
        QCOMPARE(error, NoKeyText.arg(QStringLiteral("other")));
        // The error argument may be left out.
        QCOMPARE(decryptMessageText(asReceived(message, Reader), Author, AuthorDevice), QStringLiteral("fine"));
    }
};

QTEST_GUILESS_MAIN(TestEnvelope)
#include "test_envelope.moc"
