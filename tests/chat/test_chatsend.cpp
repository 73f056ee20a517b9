/*
 * Table-driven checks of the rules behind sending a chat message and searching for a user. They
 * follow a send in order: whether the input can go, whether the keys reply still applies, which
 * devices get a copy and what is posted. Each _data slot fills the rows for the slot of the same
 * name, which runs once per row. The calls take plain values and need no server; where keys must
 * parse, keyOf makes and caches them, so initTestCase has to set up the separate data home first.
 */
#include "chat/chatcore.h"

#include "tests/support/isolatedappdata.h"

#include <QMap>
#include <QTest>

#include <memory>

using ChatCore::KeysReplyPlan;

namespace {

QJsonObject device(const QString& id, const QString& key)
{
    return QJsonObject{{"deviceId", id}, {"publicKeyBase64", key}};
}

// Flattens entries to "id=key" strings, so one list comparison checks ids, keys and order
// together: device("phone", "K2") becomes "phone=K2". An entry that is not an object still yields
// a string, "=", because toObject() gives an empty object, so a stray one fails the comparison
// instead of vanishing.
QStringList idsOf(const QJsonArray& entries)
{
    QStringList ids;
    for (const QJsonValue& entry : entries)
        ids << entry.toObject().value("deviceId").toString() + "="
                   + entry.toObject().value("publicKeyBase64").toString();
    return ids;
}

// Public keys that parse, one per name, made once through the key store of
// the test's own data home (RSA key generation is slow).
QString keyOf(const QString& name)
{
    // Static, so the cache lasts across rows and slots: "bob-phone" costs one key generation
    // however many rows name it. Only the public half is kept, so the tests can seal for these
    // devices but not open the copies.
    static QMap<QString, QString> keys;
    if (!keys.contains(name) && ChatCrypto::generateKeyPair())
        keys.insert(name, ChatCrypto::loadPublicKey().trimmed());
    return keys.value(name);
}

QStringList wrappedIds(const QJsonArray& entries)
{
    QStringList ids;
    for (const ChatCrypto::WrappedKey& key : ChatCrypto::parseWrappedKeys(entries))
        ids << key.deviceId;
    return ids;
}

} // namespace

class TestChatSend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Has to come before the first keyOf call, which writes through the key store. When this
        // slot fails, Qt Test runs none of the other test slots, so no key is made outside the
        // separate data home.
        userData_ = std::make_unique<IsolatedAppData>();
        QVERIFY(userData_->isValid());
    }

    // --- starting a send ---

    void sendText_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("sends");
        QTest::addColumn<QString>("text");
        QTest::newRow("surrounding spaces trimmed") << "bob"
                                                    << "  Hej Bob 👋 — 1  " << true << "Hej Bob 👋 — 1";
        QTest::newRow("tabs and new lines trimmed") << "bob"
                                                    << "\tHej\n"
                                                    << true << "Hej";
        QTest::newRow("inner spaces kept") << "bob"
                                           << "a  b" << true << "a  b";
        QTest::newRow("only spaces") << "bob"
                                     << "   " << false << "";
        QTest::newRow("empty") << "bob"
                               << "" << false << "";
        // Without a peer nothing is sent, yet the text still comes out as "Hej": trimming does not
        // depend on an open conversation.
        QTest::newRow("no conversation open") << ""
                                              << "Hej" << false << "Hej";
    }
    void sendText()
    {
        QFETCH(QString, peer);
        QFETCH(QString, input);
        QFETCH(bool, sends);
        QFETCH(QString, text);
        QCOMPARE(ChatCore::shouldSend(peer, input), sends);
        QCOMPARE(ChatCore::sendText(input), text);
    }

    void messageKey_data()
    {
        using ChatCore::MessageKey;
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<MessageKey>("withEnter");    // "Send with Enter" on
        QTest::addColumn<MessageKey>("withoutEnter"); // and off
        const auto row = [](const char* name, Qt::Key key, Qt::KeyboardModifiers modifiers, MessageKey on,
                            MessageKey off) { QTest::newRow(name) << int(key) << int(modifiers) << on << off; };
        row("Return", Qt::Key_Return, Qt::NoModifier, MessageKey::Send, MessageKey::NewLine);
        row("Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, MessageKey::Send, MessageKey::Send);
        // Shift means a new line in both modes and wins over Ctrl: Ctrl+Shift+Return is NewLine
        // although Ctrl+Return is Send.
        row("Shift+Return", Qt::Key_Return, Qt::ShiftModifier, MessageKey::NewLine, MessageKey::NewLine);
        row("Ctrl+Shift+Return", Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier, MessageKey::NewLine,
            MessageKey::NewLine);
        row("keypad Shift+Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ShiftModifier, MessageKey::NewLine,
            MessageKey::NewLine);
        // The keypad differs from Return when sending with Enter is on: without Shift it is
        // Ignored, even with Ctrl. With the setting off it behaves like Return, so plain Enter
        // breaks the line and Ctrl+Enter sends.
        row("keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, MessageKey::Ignored, MessageKey::NewLine);
        row("keypad Ctrl+Enter", Qt::Key_Enter, Qt::KeypadModifier | Qt::ControlModifier, MessageKey::Ignored,
            MessageKey::Send);
        row("a letter", Qt::Key_A, Qt::NoModifier, MessageKey::Typing, MessageKey::Typing);
        row("Shift+a", Qt::Key_A, Qt::ShiftModifier, MessageKey::Typing, MessageKey::Typing);
        row("Ctrl+a", Qt::Key_A, Qt::ControlModifier, MessageKey::Typing, MessageKey::Typing);
    }
    void messageKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(ChatCore::MessageKey, withEnter);
        QFETCH(ChatCore::MessageKey, withoutEnter);
        // The two-argument call has to agree with an explicit true: sending with Enter is the
        // default for callers that do not pass the setting.
        QCOMPARE(ChatCore::messageKey(key, Qt::KeyboardModifiers(modifiers)), withEnter);
        QCOMPARE(ChatCore::messageKey(key, Qt::KeyboardModifiers(modifiers), true), withEnter);
        QCOMPARE(ChatCore::messageKey(key, Qt::KeyboardModifiers(modifiers), false), withoutEnter);
    }

    // --- the keys reply ---

    void keysReplyApplies_data()
    {
        // A reply applies when two things hold: its username equals the open peer letter for
        // letter, and text is still waiting. Each false row breaks one of them.
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("currentPeer");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("applies");
        QTest::newRow("open peer, text waiting") << "bob"
                                                 << "bob"
                                                 << "Hej" << true;
        // the first reply sent the text and cleared it: a second click's reply posts nothing
        QTest::newRow("text already sent") << "bob"
                                           << "bob"
                                           << "" << false;
        QTest::newRow("switched conversation") << "bob"
                                               << "carol"
                                               << "Hej" << false;
        QTest::newRow("peer differs in case") << "Bob"
                                              << "bob"
                                              << "Hej" << false;
    }
    void keysReplyApplies()
    {
        QFETCH(QString, username);
        QFETCH(QString, currentPeer);
        QFETCH(QString, pending);
        QFETCH(bool, applies);
        QCOMPARE(ChatCore::keysReplyApplies(username, currentPeer, pending), applies);
        const KeysReplyPlan plan =
            ChatCore::planKeysReply(username, QJsonArray{device("d1", "K1")}, QString(), currentPeer, pending,
                                    {"alice", {}, "me", ""}, Language::Swedish);
        // Compares two booleans, so it works in both directions: a reply that does not apply must
        // be dropped, and one that applies must not be, whichever other action it gets.
        QCOMPARE(plan.action == KeysReplyPlan::Action::Drop, !applies);
    }

    void recipientEntries_data()
    {
        // The device list has priority; the account key is used only when the list is empty, and
        // then appears as one entry with the id "legacy". With neither, the result is empty, which
        // planKeysReply turns into a warning.
        QTest::addColumn<QJsonArray>("keys");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("two devices in the service's order")
            << QJsonArray{device("phone", "K2"), device("laptop", "K1")} << "" << QStringList{"phone=K2", "laptop=K1"};
        QTest::newRow("devices win over the account key")
            << QJsonArray{device("phone", "K2")} << "L" << QStringList{"phone=K2"};
        QTest::newRow("account key only: legacy") << QJsonArray{} << " L\n" << QStringList{"legacy= L\n"};
        QTest::newRow("neither") << QJsonArray{} << "" << QStringList{};
    }
    void recipientEntries()
    {
        QFETCH(QJsonArray, keys);
        QFETCH(QString, legacy);
        QFETCH(QStringList, entries);
        QCOMPARE(idsOf(ChatCore::recipientEntries(keys, legacy)), entries);
    }

    // Which devices a message is sealed for: the recipient's and every own
    // device, each once, this device always with its own key. The real
    // envelope is built, so the arrays are what is posted.
    void sealedFor_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QStringList>("recipients"); // the peer's list, as ids
        QTest::addColumn<QStringList>("own");        // the account's own list, as ids
        QTest::addColumn<QStringList>("recipientKeys");
        QTest::addColumn<QStringList>("senderKeys");
        const QStringList bobs{"bob-phone", "bob-laptop"};
        // With an empty own list the sender side still gets a copy for dev-1; without one the
        // sender could not read the message back on this device.
        QTest::newRow("no own devices listed yet: this device")
            << "bob" << bobs << QStringList{} << bobs << QStringList{"dev-1"};
        QTest::newRow("this device alone") << "bob" << bobs << QStringList{"dev-1"} << bobs << QStringList{"dev-1"};
        QTest::newRow("three own devices, in the list's order")
            << "bob" << bobs << QStringList{"desktop", "dev-1", "laptop"} << bobs
            << QStringList{"desktop", "dev-1", "laptop"};
        // Duplicates are dropped without regard to case and the first one keeps its place:
        // desktop, desktop, dev-1, DEV-1 gives desktop, dev-1.
        QTest::newRow("an own device listed twice")
            << "bob" << bobs << QStringList{"desktop", "desktop", "dev-1", "DEV-1"} << bobs
            << QStringList{"desktop", "dev-1"};
        // A list that does not name this device yet gets dev-1 appended after the others, so
        // desktop, laptop becomes desktop, laptop, dev-1.
        QTest::newRow("this device missing from the list: last")
            << "bob" << QStringList{"bob-phone"} << QStringList{"desktop", "laptop"} << QStringList{"bob-phone"}
            << QStringList{"desktop", "laptop", "dev-1"};
        QTest::newRow("a recipient device listed twice") << "bob" << QStringList{"bob-phone", "bob-phone", "bob-laptop"}
                                                         << QStringList{"dev-1"} << bobs << QStringList{"dev-1"};
        QTest::newRow("one recipient device, three own")
            << "bob" << QStringList{"bob-phone"} << QStringList{"dev-1", "desktop", "laptop"}
            << QStringList{"bob-phone"} << QStringList{"dev-1", "desktop", "laptop"};
        // The reply to oneself is the account's own list, fresher than the one kept.
        QTest::newRow("writing to oneself")
            << "alice" << QStringList{"dev-1", "desktop", "tablet"} << QStringList{"desktop", "dev-1"}
            << QStringList{"dev-1", "desktop", "tablet"} << QStringList{"dev-1", "desktop", "tablet"};
        QTest::newRow("writing to oneself, alone")
            << "Alice" << QStringList{"dev-1"} << QStringList{"dev-1"} << QStringList{"dev-1"} << QStringList{"dev-1"};
    }
    // When the peer is the account itself, the keys reply also serves as the own list: in "writing
    // to oneself" the kept list has only desktop and dev-1, yet tablet gets a copy on both sides
    // because the reply names it.
    void sealedFor()
    {
        QFETCH(QString, peer);
        QFETCH(QStringList, recipients);
        QFETCH(QStringList, own);
        QFETCH(QStringList, recipientKeys);
        QFETCH(QStringList, senderKeys);
        // Each id gets its cached key. The name is lowered first so that dev-1 and DEV-1 carry the
        // same key and count as one device written two ways.
        const auto list = [&](const QStringList& ids) {
            QJsonArray keys;
            for (const QString& id : ids)
                keys.append(QJsonObject{{"deviceId", id}, {"publicKeyBase64", keyOf(id.toLower())}});
            return keys;
        };
        // This device's entry in the lists carries another key: its copy is
        // sealed for the key this installation holds.
        QJsonArray ownKeys = list(own);
        for (qsizetype i = 0; i < ownKeys.size(); ++i) {
            QJsonObject entry = ownKeys.at(i).toObject();
            if (entry.value("deviceId").toString().compare("dev-1", Qt::CaseInsensitive) == 0)
                entry.insert("publicKeyBase64", keyOf("listed"));
            ownKeys.replace(i, entry);
        }
        // The key at the end is the one this installation holds; the entry for dev-1 inside
        // ownKeys now carries keyOf("listed"). Both parse, so choosing between them is a rule and
        // not a fallback.
        const ChatCore::OwnDevices mine{"alice", ownKeys, "dev-1", keyOf("dev-1")};
        const KeysReplyPlan plan =
            ChatCore::planKeysReply(peer, list(recipients), QString(), peer, "Hej", mine, Language::English);
        QCOMPARE(int(plan.action), int(KeysReplyPlan::Action::Encrypt));
        const ChatCrypto::EncryptedMessage sealed =
            ChatCrypto::encryptForDevices(plan.text, plan.recipientKeys, plan.senderKeys);
        QVERIFY2(sealed.ok, qPrintable(sealed.error));
        QCOMPARE(wrappedIds(sealed.recipientKeys), recipientKeys);
        QCOMPARE(wrappedIds(sealed.senderKeys), senderKeys);
        // The wrapped copies show ids but not which public key was used, so the key is checked on
        // the plan. The loop passes when dev-1 is absent; that it is present follows from the
        // senderKeys comparison above, since each row expects it.
        for (const QJsonValue& entry : plan.senderKeys) {
            if (entry.toObject().value("deviceId") == QJsonValue("dev-1"))
                QCOMPARE(entry.toObject().value("publicKeyBase64").toString(), keyOf("dev-1"));
        }
    }

    void senderEntriesLeaveOut_data()
    {
        QTest::addColumn<QJsonArray>("myKeys");
        QTest::addColumn<QString>("myPublicKey");
        QTest::addColumn<QStringList>("entries");
        // One unusable key costs only its own device: broken is skipped, desktop stays, and dev-1
        // is added last with the installation's key.
        QTest::newRow("an own key that does not parse")
            << QJsonArray{device("broken", "bm90IGEga2V5"), device("desktop", "D")} << "M"
            << QStringList{"desktop=D", "dev-1=M"};
        // Entries are skipped one by one. The bare string "dev-1" does not count as listing this
        // device, so dev-1 is still appended, and the blank id drops the second entry although its
        // key parses.
        QTest::newRow("entries without an id or not objects")
            << QJsonArray{"dev-1", device(" ", "D"), device("desktop", "D")} << "M"
            << QStringList{"desktop=D", "dev-1=M"};
        QTest::newRow("no key of this installation: this device left out")
            << QJsonArray{device("dev-1", "M"), device("desktop", "D")} << "" << QStringList{"desktop=D"};
    }
    void senderEntriesLeaveOut()
    {
        QFETCH(QJsonArray, myKeys);
        QFETCH(QString, myPublicKey);
        QFETCH(QStringList, entries);
        // "D" and "M" stand for keys that parse.
        QJsonArray keys;
        // Only objects are rewritten; a plain string goes on unchanged, so that senderEntries
        // really meets an entry that is not an object. toObject() on it gives an empty object, in
        // which the key lookup finds nothing.
        for (const QJsonValue& value : myKeys) {
            QJsonObject entry = value.toObject();
            if (entry.value("publicKeyBase64") == QJsonValue("D"))
                entry.insert("publicKeyBase64", keyOf("desktop"));
            keys.append(value.isObject() ? QJsonValue(entry) : value);
        }
        const QString own = myPublicKey.isEmpty() ? QString() : keyOf("dev-1");
        QStringList ids = idsOf(ChatCore::senderEntries(keys, "dev-1", own));
        ids.replaceInStrings(keyOf("desktop"), "D");
        // Replacing an empty string would insert "M" between all the characters, so the step is
        // skipped when there is no own key.
        if (!own.isEmpty())
            ids.replaceInStrings(own, "M");
        QCOMPARE(ids, entries);
    }

    void planKeysReply_data()
    {
        // Short keys such as "A" get through: planning does not test whether a recipient's key
        // parses. A bad one is reported when encrypting, and planSend below turns that into a
        // warning.
        QTest::addColumn<QJsonArray>("keys");
        QTest::addColumn<QString>("legacy");
        QTest::addColumn<Language>("language");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("recipients");
        QTest::newRow("devices: encrypt") << QJsonArray{device("a", "A"), device("b", "B")} << "" << Language::Swedish
                                          << int(KeysReplyPlan::Action::Encrypt) << "" << QStringList{"a=A", "b=B"};
        QTest::newRow("legacy: encrypt") << QJsonArray{} << "L" << Language::Swedish
                                         << int(KeysReplyPlan::Action::Encrypt) << "" << QStringList{"legacy=L"};
        QTest::newRow("neither sv") << QJsonArray{} << "" << Language::Swedish << int(KeysReplyPlan::Action::Warn)
                                    << "Mottagaren har inga registrerade nycklar." << QStringList{};
        QTest::newRow("neither en") << QJsonArray{} << "" << Language::English << int(KeysReplyPlan::Action::Warn)
                                    << "Recipient has no registered keys." << QStringList{};
    }
    void planKeysReply()
    {
        QFETCH(QJsonArray, keys);
        QFETCH(QString, legacy);
        QFETCH(Language, language);
        QFETCH(int, action);
        QFETCH(QString, warning);
        QFETCH(QStringList, recipients);
        const ChatCore::OwnDevices mine{"alice", QJsonArray{device("dev-1", "M")}, "dev-1", "M"};
        const KeysReplyPlan plan = ChatCore::planKeysReply("bob", keys, legacy, "bob", "Hej Bob", mine, language);
        QCOMPARE(int(plan.action), action);
        QCOMPARE(plan.warning, warning);
        QCOMPARE(idsOf(plan.recipientKeys), recipients);
        if (plan.action == KeysReplyPlan::Action::Encrypt) {
            QCOMPARE(plan.peer, QString("bob"));
            QCOMPARE(plan.text, QString("Hej Bob"));
            QCOMPARE(idsOf(plan.senderKeys), QStringList{"dev-1=M"});
        }
    }

    // --- posting the envelope ---

    void planSend_data()
    {
        // Only the words before the colon are translated; the reason from the encryption step
        // follows unchanged in both languages.
        QTest::addColumn<Language>("language");
        QTest::addColumn<QString>("warning");
        QTest::newRow("sv")
            << Language::Swedish
            << "Kryptering misslyckades: Could not decode public key for device 'a': Invalid base64 data.";
        QTest::newRow("en") << Language::English
                            << "Encryption failed: Could not decode public key for device 'a': Invalid base64 data.";
    }
    void planSend()
    {
        QFETCH(Language, language);
        QFETCH(QString, warning);
        // ok is left at its default, and planSend must take that as a failure. Nothing is
        // encrypted in this slot: both messages are filled in by hand, since planSend only looks
        // at the result.
        ChatCrypto::EncryptedMessage failed;
        failed.error = "Could not decode public key for device 'a': Invalid base64 data.";
        const ChatCore::SendPlan refused = ChatCore::planSend("bob", failed, language);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.warning, warning);

        ChatCrypto::EncryptedMessage sealed;
        sealed.ok = true;
        sealed.text = "c2VhbGVk";
        sealed.iv = "AAAAAAAAAAAAAAAA";
        sealed.recipientKeys = QJsonArray{QJsonObject{{"deviceId", "a"}, {"encryptedKey", "RA"}}};
        sealed.senderKeys = QJsonArray{QJsonObject{{"deviceId", "dev-1"}, {"encryptedKey", "SA"}}};
        const ChatCore::SendPlan plan = ChatCore::planSend("bob", sealed, language);
        QVERIFY(plan.ok);
        QVERIFY(plan.warning.isEmpty());
        QCOMPARE(plan.message.to, QString("bob"));
        QCOMPARE(plan.message.text, sealed.text);
        QCOMPARE(plan.message.iv, sealed.iv);
        // The two single-key fields stay empty in the message; the wrapped keys travel only in the
        // per-device arrays.
        QCOMPARE(plan.message.encryptedKey, QString(""));
        QCOMPARE(plan.message.senderEncryptedKey, QString(""));
        QCOMPARE(plan.message.recipientKeys, sealed.recipientKeys);
        QCOMPARE(plan.message.senderKeys, sealed.senderKeys);
    }

    // --- user search ---

    void searchRules_data()
    {
        // The limits count trimmed characters: searching while typing needs two, Return needs one.
        // "  a " is four characters in the field but one in the query, so only Return searches.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("asYouType");
        QTest::addColumn<bool>("onReturn");
        QTest::newRow("one character") << "a"
                                       << "a" << false << true;
        QTest::newRow("two characters") << "ab"
                                        << "ab" << true << true;
        QTest::newRow("one character with spaces") << "  a "
                                                   << "a" << false << true;
        QTest::newRow("two characters with spaces") << " ab  "
                                                    << "ab" << true << true;
        QTest::newRow("only spaces") << "   "
                                     << "" << false << false;
        QTest::newRow("empty") << ""
                               << "" << false << false;
    }
    void searchRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, query);
        QFETCH(bool, asYouType);
        QFETCH(bool, onReturn);
        QCOMPARE(ChatCore::searchQuery(field), query);
        QCOMPARE(ChatCore::searchesAsYouType(ChatCore::searchQuery(field)), asYouType);
        QCOMPARE(ChatCore::searchesOnReturn(ChatCore::searchQuery(field)), onReturn);
    }

    void searchResults_data()
    {
        QTest::addColumn<QJsonArray>("users");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("in the service's order")
            << QJsonArray{QJsonObject{{"username", "bob"}}, QJsonObject{{"username", "Alice"}}}
            << QStringList{"👤  bob", "👤  Alice"} << QStringList{"bob", "Alice"};
        QTest::newRow("name trimmed") << QJsonArray{QJsonObject{{"username", "  bob "}}} << QStringList{"👤  bob"}
                                      << QStringList{"bob"};
        // A string, a number, a username that is not a string and an object without one are passed
        // over one at a time, and carol behind them is still shown.
        QTest::newRow("unusable users skipped")
            << QJsonArray{"bob", 7, QJsonObject{{"username", 7}}, QJsonObject{{"name", "x"}},
                          QJsonObject{{"username", "carol"}}}
            << QStringList{"👤  carol"} << QStringList{"carol"};
        QTest::newRow("only blank names: list hidden")
            << QJsonArray{QJsonObject{{"username", ""}}, QJsonObject{{"username", "   "}}} << QStringList{}
            << QStringList{};
        QTest::newRow("empty reply") << QJsonArray{} << QStringList{} << QStringList{};
    }
    void searchResults()
    {
        QFETCH(QJsonArray, users);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, names);
        QStringList shownTexts;
        QStringList shownNames;
        for (const ChatCore::SearchResult& result : ChatCore::searchResults(users)) {
            shownTexts << result.text;
            shownNames << result.username;
        }
        QCOMPARE(shownTexts, texts);
        QCOMPARE(shownNames, names);
        // 256 is the value of Qt::UserRole, where Qt lets applications begin their own item roles.
        QCOMPARE(ChatCore::kSearchUserRole, 256);
    }

private:
    std::unique_ptr<IsolatedAppData> userData_;
};

QTEST_MAIN(TestChatSend)
#include "test_chatsend.moc"
