#include "chatcore.h"

#include <QTest>

using ChatCore::KeysReplyPlan;

namespace {

QJsonObject device(const QString& id, const QString& key)
{
    return QJsonObject{{"deviceId", id}, {"publicKeyBase64", key}};
}

QStringList idsOf(const QJsonArray& entries)
{
    QStringList ids;
    for (const QJsonValue& entry : entries)
        ids << entry.toObject().value("deviceId").toString() + "="
                   + entry.toObject().value("publicKeyBase64").toString();
    return ids;
}

} // namespace

class TestChatSend : public QObject
{
    Q_OBJECT

private slots:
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
        QTest::addColumn<MessageKey>("action");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier) << MessageKey::Send;
        QTest::newRow("Ctrl+Return") << int(Qt::Key_Return) << int(Qt::ControlModifier) << MessageKey::Send;
        QTest::newRow("Shift+Return") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << MessageKey::NewLine;
        QTest::newRow("Ctrl+Shift+Return")
            << int(Qt::Key_Return) << int(Qt::ShiftModifier | Qt::ControlModifier) << MessageKey::NewLine;
        QTest::newRow("keypad Shift+Enter")
            << int(Qt::Key_Enter) << int(Qt::KeypadModifier | Qt::ShiftModifier) << MessageKey::NewLine;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << MessageKey::Ignored;
        QTest::newRow("a letter") << int(Qt::Key_A) << int(Qt::NoModifier) << MessageKey::Typing;
        QTest::newRow("Shift+a") << int(Qt::Key_A) << int(Qt::ShiftModifier) << MessageKey::Typing;
    }
    void messageKey()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(ChatCore::MessageKey, action);
        QCOMPARE(ChatCore::messageKey(key, Qt::KeyboardModifiers(modifiers)), action);
    }

    // --- the keys reply ---

    void keysReplyApplies_data()
    {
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
        const KeysReplyPlan plan = ChatCore::planKeysReply(username, QJsonArray{device("d1", "K1")}, QString(),
                                                           currentPeer, pending, {}, "me", Language::Swedish);
        QCOMPARE(plan.action == KeysReplyPlan::Action::Drop, !applies);
    }

    void recipientEntries_data()
    {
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

    void senderEntries_data()
    {
        QTest::addColumn<QJsonArray>("myKeys");
        QTest::addColumn<QStringList>("entries");
        QTest::newRow("this device among others")
            << QJsonArray{device("other", "O"), device("dev-1", "M")} << QStringList{"dev-1=M"};
        QTest::newRow("first match only")
            << QJsonArray{device("dev-1", "M1"), device("dev-1", "M2")} << QStringList{"dev-1=M1"};
        QTest::newRow("case must match") << QJsonArray{device("DEV-1", "M")} << QStringList{};
        QTest::newRow("spaces must match") << QJsonArray{device(" dev-1", "M")} << QStringList{};
        QTest::newRow("non-objects skipped") << QJsonArray{"dev-1", device("dev-1", "M")} << QStringList{"dev-1=M"};
        QTest::newRow("this device not listed") << QJsonArray{device("other", "O")} << QStringList{};
        QTest::newRow("no own keys") << QJsonArray{} << QStringList{};
    }
    void senderEntries()
    {
        QFETCH(QJsonArray, myKeys);
        QFETCH(QStringList, entries);
        QCOMPARE(idsOf(ChatCore::senderEntries(myKeys, "dev-1")), entries);
    }

    void planKeysReply_data()
    {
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
        const QJsonArray myKeys{device("other", "O"), device("dev-1", "M")};
        const KeysReplyPlan plan =
            ChatCore::planKeysReply("bob", keys, legacy, "bob", "Hej Bob", myKeys, "dev-1", language);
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
        QCOMPARE(plan.message.encryptedKey, QString(""));
        QCOMPARE(plan.message.senderEncryptedKey, QString(""));
        QCOMPARE(plan.message.recipientKeys, sealed.recipientKeys);
        QCOMPARE(plan.message.senderKeys, sealed.senderKeys);
    }

    // --- user search ---

    void searchRules_data()
    {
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
        QCOMPARE(ChatCore::kSearchUserRole, 256);
    }
};

QTEST_MAIN(TestChatSend)
#include "test_chatsend.moc"
