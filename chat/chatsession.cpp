#include "chatsession.h"

#include "apiclient.h"
#include "chatcrypto.h"
#include "chatformat.h"

#include <QtDebug>

namespace {
bool isEnglish(Language language) { return language == Language::English; }
} // namespace

ChatSession::ChatSession(ApiClient& client, QObject* parent) : QObject(parent), api(client) { }

ChatSession::~ChatSession() = default;

QString ChatSession::deviceId() const { return api.deviceId(); }

void ChatSession::signIn(const QJsonObject& me)
{
    myUsername = ChatFormat::recordedUsername(me);
    QString error;
    if (ChatCrypto::ensureKeyPair(&error)) {
        const QString publicKey = ChatCrypto::loadPublicKey(&error);
        if (!publicKey.isEmpty())
            api.registerDeviceKey(publicKey);
        else
            qWarning() << "Public key error:" << error;
    } else {
        qWarning() << "Key pair error:" << error;
    }
    api.fetchMyDeviceKeys();
}

void ChatSession::signOut()
{
    api.logout();
    myUsername.clear();
    myDeviceKeys = {};
    pendingSend.clear();
}

void ChatSession::handleDeviceKeyRegistered()
{
    // Without this device in myDeviceKeys every message sent now would carry
    // no copy its author can open.
    api.fetchMyDeviceKeys();
}

ChatCore::Decryptor ChatSession::decryptor() const { return ChatCore::deviceDecryptor(myUsername, api.deviceId()); }

QList<ChatCore::ConversationRow> ChatSession::conversationRows(const QJsonArray& items, const QDateTime& now,
                                                               Language language) const
{
    return ChatCore::conversationRows(items, decryptor(), now, isEnglish(language));
}

QList<ChatCore::HistoryRow> ChatSession::historyRows(const QJsonArray& items, const QDateTime& now,
                                                     Language language) const
{
    const bool english = isEnglish(language);
    const QList<ChatCore::HistoryEntry> entries =
        ChatCore::historyEntries(items, myUsername, decryptor(), now, english);
    return ChatCore::historyRows(entries, now.date(), english);
}

bool ChatSession::startSend(const QString& peer, const QString& input)
{
    if (!ChatCore::shouldSend(peer, input))
        return false;
    pendingSend = ChatCore::sendText(input);
    api.fetchUserPublicKeys(peer);
    return true;
}

void ChatSession::handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                             const QString& currentPeer, Language language)
{
    const ChatCore::KeysReplyPlan plan = ChatCore::planKeysReply(
        username, keys, legacyPublicKey, currentPeer, pendingSend, myDeviceKeys, api.deviceId(), isEnglish(language));
    switch (plan.action) {
    case ChatCore::KeysReplyPlan::Action::Drop:
        return;
    case ChatCore::KeysReplyPlan::Action::Warn:
        pendingSend.clear();
        emit sendRefused(plan.warning);
        return;
    case ChatCore::KeysReplyPlan::Action::Encrypt:
        pendingSend.clear();
        encryptAndSend(plan.peer, plan.text, plan.recipientKeys, plan.senderKeys, language);
        return;
    }
}

void ChatSession::encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                                 const QJsonArray& senderKeys, Language language)
{
    const ChatCore::SendPlan plan =
        ChatCore::planSend(peer, ChatCrypto::encryptForDevices(text, recipientKeys, senderKeys), isEnglish(language));
    if (!plan.ok) {
        emit sendRefused(plan.warning);
        return;
    }
    const ChatCore::OutgoingMessage& m = plan.message;
    api.sendMessage(m.to, m.text, m.iv, m.encryptedKey, m.senderEncryptedKey, m.recipientKeys, m.senderKeys);
}

void ChatSession::handleKeysFailed(const QString& message)
{
    pendingSend.clear();
    emit sendRefused(message);
}
