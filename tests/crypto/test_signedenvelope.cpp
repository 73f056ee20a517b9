/*
 * Checks verifyEnvelope() against one fixed signed item and its public key. The helpers build
 * small functions that each change a copy of that item, and the data rows pair such a change with
 * the result expected after it. The last test puts a signature from a newly generated key into the
 * same item and tries it with four keys. A change reaches the item only when tamperedVectorFails()
 * runs its row, not while the rows are being built.
 */
#include "crypto/chatcrypto.h"
#include "tests/crypto/cryptotestsupport.h"
#include "tests/support/signedvector.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using namespace ChatCrypto;

namespace {

using Change = std::function<void(QJsonObject&)>;

// Parsed again on each call, so a test can change its item without touching another's.
QJsonObject vectorItem() { return QJsonDocument::fromJson(SignedVector::kItem).object(); }
QByteArray vectorKey() { return decodeBase64(QString::fromLatin1(SignedVector::kPublicKeyBase64)); }

// Sets `name` of the member object `object` of the item.
Change inMember(const char* object, const char* name, const QJsonValue& value)
{
    // The capture copies the two pointers, not the characters behind them. Pass string literals,
    // because the function runs after inMember() has returned.
    return [=](QJsonObject& item) {
        // toObject() gives a copy, so the changed member has to be inserted back. Were the member
        // missing, the copy would be empty and the change would create it.
        QJsonObject inner = item.value(QLatin1String(object)).toObject();
        inner.insert(QLatin1String(name), value);
        item.insert(QLatin1String(object), inner);
    };
}
Change top(const char* name, const QJsonValue& value)
{
    return [=](QJsonObject& item) { item.insert(QLatin1String(name), value); };
}
// Replaces the key list `name` of the item.
Change keys(const char* name, const QJsonArray& entries) { return top(name, entries); }

QJsonObject entry(const char* device, const char* key) { return {{"deviceId", device}, {"encryptedKey", key}}; }

QString flippedByte(const QString& base64)
{
    QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    // Flips the lowest bit of the second byte, so 0x41 becomes 0x40: the length stays the same and
    // the result is still valid Base64. The input must decode to at least two bytes.
    bytes[1] = char(bytes.at(1) ^ 1);
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

// Lets a Change travel through the data table's QVariant-based columns. The macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Change)

class TestSignedEnvelope : public QObject
{
    Q_OBJECT

private:
    IsolatedAppData dataDirectory_;

private slots:
    void fixedVectorVerifies();
    void tamperedVectorFails_data();
    void tamperedVectorFails();
    void signedHereVerifiesOnlyWithItsKey();
};

void TestSignedEnvelope::fixedVectorVerifies()
{
    // The baseline for the rows below: a rejected change proves something only if the unchanged
    // item is accepted.
    QVERIFY(verifyEnvelope(vectorItem(), vectorKey()));
    QVERIFY(isSigned(vectorItem()));
    QCOMPARE(signingDevice(vectorItem()), QStringLiteral("bob-phone"));
}

// Qt Test finds this by the _data suffix and runs tamperedVectorFails() once for each row.
void TestSignedEnvelope::tamperedVectorFails_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("verifies");
    const QJsonObject item = vectorItem();
    // What the signed bytes do not tell apart still verifies.
    QTest::newRow("names in another letter case") << Change([](QJsonObject& i) {
        i.insert("from", " BOB ");
        i.insert("to", "Alice");
    }) << true;
    QTest::newRow("device id in another letter case") << inMember("signature", "device", "BOB-PHONE") << true;
    QTest::newRow("key entries in another order") << keys(
        "senderKeys", QJsonArray{item.value("senderKeys").toArray().at(1), item.value("senderKeys").toArray().at(0)})
                                                  << true;
    // Neither value is covered by the signature, unlike the sentAt inside the signature member,
    // whose change must fail below.
    QTest::newRow("another id and time from the service") << Change([](QJsonObject& i) {
        i.insert("id", "99");
        i.insert("createdAt", "2030-01-01T00:00:00.000Z");
    }) << true;
    // Every signed field.
    QTest::newRow("sender") << top("from", "mallory") << false;
    QTest::newRow("recipient: reflected to carol") << top("to", "carol") << false;
    QTest::newRow("recipient missing") << Change([](QJsonObject& i) { i.remove("to"); }) << false;
    QTest::newRow("sending device") << inMember("signature", "device", "bob-desk") << false;
    QTest::newRow("client message id") << inMember("signature", "clientMessageId", QString(32, u'0')) << false;
    QTest::newRow("send time") << inMember("signature", "sentAt", "2027-01-05T04:00:00.876Z") << false;
    QTest::newRow("iv") << top("iv", flippedByte(item.value("iv").toString())) << false;
    QTest::newRow("a ciphertext byte flipped") << top("text", flippedByte(item.value("text").toString())) << false;
    QTest::newRow("content iv") << inMember("content", "iv", flippedByte("DA0ODxAREhMUFRYX")) << false;
    QTest::newRow("content byte flipped") << inMember("content", "text", flippedByte("c2VhbGVkIGNvbnRlbnQ=")) << false;
    QTest::newRow("content removed") << Change([](QJsonObject& i) { i.remove("content"); }) << false;
    // Order alone is accepted above, so this row must fail on which key stands beside which
    // device.
    QTest::newRow("wrapped key swapped") << keys(
        "senderKeys",
        QJsonArray{entry("bob-phone", "d3JhcHBlZCBmb3IgYm9iIGRlc2s="), entry("Bob-Desk", "d3JhcHBlZCBmb3IgYm9i")})
                                         << false;
    QTest::newRow("a recipient device added")
        << keys("recipientKeys", QJsonArray{item.value("recipientKeys").toArray().at(0), entry("eve", "ZXZl")})
        << false;
    QTest::newRow("a sender device left out")
        << keys("senderKeys", QJsonArray{item.value("senderKeys").toArray().at(0)}) << false;
    QTest::newRow("recipient copies as sender copies") << Change([](QJsonObject& i) {
        // Kept before the overwrite, otherwise both lists would end up as the sender's.
        const QJsonValue r = i.value("recipientKeys");
        i.insert("recipientKeys", i.value("senderKeys"));
        i.insert("senderKeys", r);
    }) << false;
    QTest::newRow("signature byte flipped")
        << inMember("signature", "value", flippedByte(item.value("signature").toObject().value("value").toString()))
        << false;
    // An unreadable or absent signature must give a plain false, just like a wrong one.
    QTest::newRow("signature not Base64") << inMember("signature", "value", "*not base64*") << false;
    QTest::newRow("no signature") << Change([](QJsonObject& i) { i.remove("signature"); }) << false;
}

void TestSignedEnvelope::tamperedVectorFails()
{
    QFETCH(Change, change);
    QFETCH(bool, verifies);
    QJsonObject item = vectorItem();
    change(item);
    QCOMPARE(verifyEnvelope(item, vectorKey()), verifies);
}

void TestSignedEnvelope::signedHereVerifiesOnlyWithItsKey()
{
    QVERIFY(dataDirectory_.isValid());
    const CryptoTest::KeyPair other = CryptoTest::generateStoredKeyPair();
    const CryptoTest::KeyPair mine = CryptoTest::generateStoredKeyPair();
    const PrivateKey key = PrivateKey::fromDer(decodeBase64(mine.privateBase64));
    QVERIFY(!key.isNull());
    QJsonObject item = vectorItem();
    QJsonObject signature = signatureMember(signedFieldsOf(item), key);
    QVERIFY(!signature.isEmpty());
    // Replaces the whole member, so nothing of the vector's own signature stays behind. The signed
    // fields were read from the item before this.
    item.insert("signature", signature);
    QVERIFY(verifyEnvelope(item, decodeBase64(mine.publicBase64)));
    // Another device's key, and the vector's own, do not take it.
    QVERIFY(!verifyEnvelope(item, decodeBase64(other.publicBase64)));
    QVERIFY(!verifyEnvelope(item, vectorKey()));
    // Bytes that are no key at all must be refused as well.
    QVERIFY(!verifyEnvelope(item, QByteArray("no key")));
}

QTEST_GUILESS_MAIN(TestSignedEnvelope)
#include "test_signedenvelope.moc"
