/*
 * Checks one fixed signed message in many altered forms and compares the proof state each form
 * gets. A row pairs a Change, applied to a fresh copy of the vector, with a Context from
 * contextFor, whose callbacks answer what the reader knows about the sender's devices. The later
 * tests pass the same check into ChatCore::historyEntries, to see which copies remain in a
 * conversation and how each state looks there. Nothing is shared between rows, so they can run in
 * any order.
 */
#include "chat/chatcore.h"
#include "chat/messageproof.h"
#include "crypto/chatcrypto.h"
#include "tests/support/signedvector.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <functional>

using MessageProof::State;

namespace {

using Change = std::function<void(QJsonObject&)>;

// The fixed vector: bob's device bob-phone to alice.
QJsonObject vectorItem() { return QJsonDocument::fromJson(SignedVector::kItem).object(); }
QByteArray vectorKey() { return ChatCrypto::decodeBase64(QString::fromLatin1(SignedVector::kPublicKeyBase64)); }

// Leaves the item as signed, for rows where only the reader's knowledge or the conversation
// differs.
Change none()
{
    return [](QJsonObject&) {};
}
// Inserting under a name already present replaces its value, so the signature stays while what it
// was made over changes. The name is captured as a bare pointer and used only when the row runs,
// so pass a string literal.
Change top(const char* name, const QJsonValue& value)
{
    return [=](QJsonObject& item) { item.insert(QLatin1String(name), value); };
}
// A nested QJsonObject comes out as a copy, so the changed signature has to be inserted back or
// the item would stay as it was. The other signature members are kept.
Change signatureMember(const char* name, const QJsonValue& value)
{
    return [=](QJsonObject& item) {
        QJsonObject signature = item.value("signature").toObject();
        signature.insert(QLatin1String(name), value);
        item.insert("signature", signature);
    };
}
// Removes the whole member; an empty signature object would be a different case.
Change unsign()
{
    return [](QJsonObject& item) { item.remove("signature"); };
}

// What the reader knows: whose devices are pinned, with which keys.
enum class Pinned { Vector, OtherKey, Unknown, NotFetched };

// Unknown and NotFetched both give an empty key and differ only in devicesKnown: with the first
// the devices are known and the key is missing, with the second nothing can be said yet. The rows
// expect Unverified and Unchecked for them.
MessageProof::Context contextFor(const QString& me, const QString& peer, Pinned pinned, bool signedBefore)
{
    MessageProof::Context context;
    context.me = me;
    context.peer = peer;
    // Only the pair bob and bob-phone has a key, compared through sameDevice. A signature that
    // names bob-tablet gets an empty key even with Pinned::Vector.
    context.pinnedKey = [pinned](const QString& account, const QString& device) -> QByteArray {
        if (!ChatCore::sameDevice(account, QStringLiteral("bob")) || !ChatCore::sameDevice(device, "bob-phone"))
            return {};
        if (pinned == Pinned::Vector)
            return vectorKey();
        // A real key of another device, which never signed this.
        if (pinned == Pinned::OtherKey)
            return ChatCrypto::decodeBase64(QStringLiteral(
                "MIIBIjANBgkqhkiG9w0BAQEFAAOCAQ8AMIIBCgKCAQEA3FY9FTBWo+JI0cIvYCeKngpwVz1IDMCK1K2LeLzBiOXo9h0EiwP+maLY"
                "tnwveRdXIocGwm9Hi0NIm2I2VK//erXNjhASn/GFCjzqVxRXAfVWf2xcgSBt+NRNMHLGtgddEsIvyKRn4V5XrduIR0DulxKFMn1v"
                "8ExcbG6sbQ8DZx6gqZfIYuEV833T8ALPyx3X6VYmSpaMbF0m1dY0ERoTHaUtDMBiXJ2nf5Fon39ixRA44X2Y0F6MuccvqbuQDsVc"
                "zy+1Cd7WJL+jFplw1qAXc89PPdX3VhKBRlnRCCG5JQw2wqgNb/D8ujK9qYB8YPiv89xgMP19ucMh5ZZW7LD8vQIDAQAB"));
        return {};
    };
    context.devicesKnown = [pinned](const QString&, const QString&) { return pinned != Pinned::NotFetched; };
    // The same answer for every contact and time, so a row's signedBefore column alone decides it.
    context.signedBefore = [signedBefore](const QString&, const QDateTime&) { return signedBefore; };
    return context;
}

} // namespace

// QTest keeps the columns of a data row by metatype, so the types used as columns are declared
// here.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(Pinned)
Q_DECLARE_METATYPE(State)

class TestMessageProof : public QObject
{
    Q_OBJECT

private slots:
    void stateShown_data();
    void stateShown();
    void theSameMessageIsShownOnce_data();
    void theSameMessageIsShownOnce();
    void warningsHideTheTextBehindThem();
};

// The vector goes from bob to alice, so alice reading her conversation with bob is the ordinary
// case. Most rows depart from it in one respect, which is then what accounts for the expected
// state.
void TestMessageProof::stateShown_data()
{
    QTest::addColumn<QString>("me");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<Change>("change");
    QTest::addColumn<Pinned>("pinned");
    QTest::addColumn<bool>("signedBefore");
    QTest::addColumn<State>("state");
    const QString alice = QStringLiteral("alice");
    const QString bob = QStringLiteral("bob");
    const QString text = vectorItem().value("text").toString();
    QString flipped = text;
    // Chosen so that the character differs whatever it was, and stays in the Base64 alphabet: an A
    // becomes B, anything else becomes A. The text keeps its length, so only the content is wrong.
    flipped[4] = flipped[4] == u'A' ? u'B' : u'A';

    QTest::newRow("signed by bob's pinned device")
        << alice << bob << none() << Pinned::Vector << true << State::Verified;
    // The same item seen from the sender's side: the key is still looked up under bob, who is now
    // the reader.
    QTest::newRow("own message, checked against the own devices")
        << bob << alice << none() << Pinned::Vector << true << State::Verified;
    QTest::newRow("a ciphertext byte flipped")
        << alice << bob << top("text", flipped) << Pinned::Vector << true << State::Unverified;
    QTest::newRow("send time changed") << alice << bob << signatureMember("sentAt", "2027-01-05T05:00:00.000Z")
                                       << Pinned::Vector << true << State::Unverified;
    QTest::newRow("client message id changed") << alice << bob << signatureMember("clientMessageId", QString(32, u'a'))
                                               << Pinned::Vector << true << State::Unverified;
    // Replaces the whole list of wrapped keys while text and signature stay, so the state shows
    // that the keys count in the check too.
    QTest::newRow("wrapped key swapped") << alice << bob
                                         << top("recipientKeys", QJsonArray{QJsonObject{{"deviceId", "Alice-Laptop"},
                                                                                        {"encryptedKey", "ZXZl"}}})
                                         << Pinned::Vector << true << State::Unverified;
    QTest::newRow("another device's signature")
        << alice << bob << none() << Pinned::OtherKey << true << State::Unverified;
    // Fails at the key lookup, as no key is pinned for bob-tablet.
    QTest::newRow("an unknown device") << alice << bob << signatureMember("device", "bob-tablet") << Pinned::Vector
                                       << true << State::Unverified;
    QTest::newRow("a device key not pinned") << alice << bob << none() << Pinned::Unknown << true << State::Unverified;
    // This row and the next differ only in signedBefore: a missing signature is Unverified from
    // someone who has signed before, and merely Unsigned from someone who has not.
    QTest::newRow("unsigned, from a contact who signs")
        << alice << bob << unsign() << Pinned::Vector << true << State::Unverified;
    QTest::newRow("unsigned, from a contact who never signed")
        << alice << bob << unsign() << Pinned::Vector << false << State::Unsigned;
    // The signature is still in the item and its key is pinned, yet the encrypted member decides
    // the state.
    QTest::newRow("a plaintext item") << alice << bob << top("encrypted", false) << Pinned::Vector << false
                                      << State::NotEncrypted;
    // QJsonValue::toBool gives false for a number, so 1 does not pass for true. Reading the member
    // more loosely would change this row.
    QTest::newRow("encrypted as the number 1 is no encrypted item")
        << alice << bob << top("encrypted", 1) << Pinned::Vector << false << State::NotEncrypted;
    // The reader is carol, but the item names alice as its recipient: a good signature does not
    // help in a conversation the item does not belong to.
    QTest::newRow("reflected: bob's message to carol in alice's conversation")
        << QStringLiteral("carol") << bob << none() << Pinned::Vector << true << State::Unverified;
    // Here the peer is the wrong one: the sender bob is not carol.
    QTest::newRow("placed in another conversation")
        << alice << QStringLiteral("carol") << none() << Pinned::Vector << true << State::Unverified;
    QTest::newRow("recipient changed to carol")
        << alice << bob << top("to", "carol") << Pinned::Vector << true << State::Unverified;
    // With signedBefore false a missing signature alone would give Unsigned. The wrong
    // conversation weighs more, so the state is Unverified.
    QTest::newRow("unsigned and reflected")
        << alice << QStringLiteral("carol") << unsign() << Pinned::Vector << false << State::Unverified;
    // The signature is good, but there is no verdict until the devices are known, neither Verified
    // nor Unverified.
    QTest::newRow("devices not fetched yet")
        << alice << bob << none() << Pinned::NotFetched << true << State::Unchecked;
}

void TestMessageProof::stateShown()
{
    QFETCH(QString, me);
    QFETCH(QString, peer);
    QFETCH(Change, change);
    QFETCH(Pinned, pinned);
    QFETCH(bool, signedBefore);
    QFETCH(State, state);
    QJsonObject item = vectorItem();
    change(item);
    QCOMPARE(MessageProof::check(item, contextFor(me, peer, pinned, signedBefore)), state);
}

// Each row changes a second copy that follows the untouched vector, and tells how many entries
// remain. The lambdas are wrapped in Change because QTest matches the value's exact type with the
// column's.
void TestMessageProof::theSameMessageIsShownOnce_data()
{
    QTest::addColumn<Change>("again");
    QTest::addColumn<int>("shown");
    QTest::newRow("handed out again under a new id and time") << Change([](QJsonObject& i) {
        i.insert("id", "77");
        i.insert("createdAt", "2027-01-06T10:00:00.000Z");
    }) << 1;
    // Device and client message id still match the first copy, which is enough to drop this one
    // although its text differs.
    QTest::newRow("same device and client message id, other ciphertext")
        << top("text", QStringLiteral("b3RoZXIgdGV4dA==")) << 1;
    // No client message id is left to compare, so the equal ciphertext has to give the copy away.
    QTest::newRow("same ciphertext without a signature") << unsign() << 1;
    // Both the text and the client message id differ, so neither way of matching applies and two
    // entries remain.
    QTest::newRow("another message") << Change([](QJsonObject& i) {
        i.insert("text", QStringLiteral("b3RoZXIgdGV4dA=="));
        i.insert("signature", QJsonObject{{"device", "bob-phone"}, {"clientMessageId", QString(32, u'b')}});
    }) << 2;
}

// The decryptor answers "hello" for every item, so both copies read alike in all rows. That the
// last row still expects two entries shows that equal plain text does not make two messages one.
void TestMessageProof::theSameMessageIsShownOnce()
{
    QFETCH(Change, again);
    QFETCH(int, shown);
    QJsonObject second = vectorItem();
    again(second);
    const ChatCore::Decryptor open = [](const QJsonObject&) {
        return ChatCrypto::DecryptedMessage{true, {}, QStringLiteral("hello"), {}};
    };
    const MessageProof::Context context = contextFor("alice", "bob", Pinned::Vector, true);
    const QList<ChatCore::HistoryEntry> entries = ChatCore::historyEntries(
        QJsonArray{vectorItem(), second}, QStringLiteral("alice"), open, QDateTime::currentDateTime(),
        Language::English, {}, [&](const QJsonObject& item, qsizetype) { return MessageProof::check(item, context); });
    QCOMPARE(entries.size(), shown);
    // The first copy is the one shown, as it verified.
    QCOMPARE(entries.first().proof, State::Verified);
    // A verified message is an ordinary entry, not a notice.
    QVERIFY(!entries.first().notice);
}

// Three items for three states: one readdressed to carol is Unverified, one in plain text is
// NotEncrypted, one stripped of its signature is Unsigned. The first two become notices, the third
// stays a message with a mark.
void TestMessageProof::warningsHideTheTextBehindThem()
{
    QJsonObject forged = vectorItem();
    forged.insert("to", "carol");
    QJsonObject plain{{"from", "bob"},
                      {"text", "plain words"},
                      {"encrypted", false},
                      {"createdAt", "2027-01-05T04:01:00Z"}};
    QJsonObject unsignedItem = vectorItem();
    unsignedItem.remove("signature");
    // Gives the plain item its own words and the others "hello", so the expected texts below tell
    // which item each entry came from.
    const ChatCore::Decryptor open = [](const QJsonObject& item) {
        return ChatCrypto::DecryptedMessage{true,
                                            {},
                                            item.value("encrypted").toBool() ? QStringLiteral("hello")
                                                                             : item.value("text").toString(),
                                            {}};
    };
    for (const Language language : {Language::English, Language::Swedish}) {
        // signedBefore must be false here, or the item without a signature would be Unverified and
        // turn into a warning as well. The readdressed item is Unverified either way.
        const MessageProof::Context context = contextFor("alice", "bob", Pinned::Vector, false);
        const QList<ChatCore::HistoryEntry> entries = ChatCore::historyEntries(
            QJsonArray{forged, plain}, QStringLiteral("alice"), open, QDateTime::currentDateTime(), language, {},
            [&](const QJsonObject& item, qsizetype) { return MessageProof::check(item, context); });
        QCOMPARE(entries.size(), 2);
        // The warning comes first, and the decrypted text follows on a line of its own inside the
        // proofHiddenText wording, never bare.
        QCOMPARE(entries.at(0).text, pick(Texts::proofUnverified, language).arg("bob") + QLatin1Char('\n')
                                         + pick(Texts::proofHiddenText, language).arg("hello"));
        QCOMPARE(entries.at(1).text, pick(Texts::proofNotEncrypted, language).arg("bob") + QLatin1Char('\n')
                                         + pick(Texts::proofHiddenText, language).arg("plain words"));
        for (const ChatCore::HistoryEntry& entry : entries) {
            QVERIFY(entry.notice);
            QVERIFY(!entry.mine);
        }
        // Painted as warnings, not as notices of device changes.
        for (const ChatCore::HistoryRow& row : ChatCore::historyRows(entries, QDate(2027, 1, 5), language)) {
            if (row.kind == ChatCore::HistoryRow::Kind::Notice)
                QVERIFY(row.warning);
        }
        // Unsigned from someone who never signed: the bubble, with the mark beside its time.
        const QList<ChatCore::HistoryEntry> marked = ChatCore::historyEntries(
            QJsonArray{unsignedItem}, QStringLiteral("alice"), open, QDateTime::currentDateTime(), language, {},
            [&](const QJsonObject& item, qsizetype) { return MessageProof::check(item, context); });
        QCOMPARE(marked.size(), 1);
        QVERIFY(!marked.first().notice);
        QCOMPARE(marked.first().text, QStringLiteral("hello"));
        const QList<ChatCore::HistoryRow> rows = ChatCore::historyRows(marked, QDate(2027, 1, 5), language);
        // The message is the last row; rows of other kinds may come before it.
        QVERIFY(rows.last().message.showTime);
        QVERIFY2(rows.last().message.timeText.endsWith(pick(Texts::proofNotSigned, language)),
                 qPrintable(rows.last().message.timeText));
        QCOMPARE(marked.first().markExplained, pick(Texts::proofNotSignedExplained, language));
    }
}

// Runs without an application object, so a test added here must not need an event loop.
QTEST_APPLESS_MAIN(TestMessageProof)
#include "test_messageproof.moc"
