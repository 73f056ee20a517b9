#include "chat/sealer.h"

#include "api/apiclient.h"
#include "chat/chatformat.h"
#include "chat/devicetrust.h"
#include "chat/messageproof.h"
#include "chat/outbox.h"

#include <QStringList>

#include <utility>

Sealer::Sealer(ApiClient& api, Outbox& outbox, QObject* parent) : QObject(parent), api_(api), outbox_(outbox)
{
    connect(&outbox_, &Outbox::sealWanted, this, &Sealer::onSealWanted);
    connect(&outbox_, &Outbox::resealWanted, this, &Sealer::onResealWanted);
}

void Sealer::clear()
{
    sealingId_.clear();
    peer_.clear();
    text_.clear();
    waitingForOwnList_.reset();
}

void Sealer::onSealWanted(const QString& clientMessageId, const QString& peer, const QString& text)
{
    sealingId_ = clientMessageId;
    peer_ = peer;
    text_ = text;
    waitingForOwnList_.reset();
    // Every device of the account gets a copy: a list from long ago may miss one.
    rules_.refreshStaleOwnList();
    // The answer comes to this sealer alone.
    api_.fetchUserPublicKeys(
        peer, this,
        ApiClient::KeysAnswer{[this, peer](const QJsonArray& keys, const QString& legacyPublicKey) {
                                  handleKeys(peer, keys, legacyPublicKey);
                              },
                              [this, peer](const Failure& failure) { handleKeysFailed(peer, failure); }});
}

void Sealer::onResealWanted(const QString& clientMessageId, const QString& peer, const QString& text,
                            const QJsonArray& recipientDevices, const QJsonArray& senderDevices, Language language)
{
    sealingId_ = clientMessageId;
    peer_ = peer;
    text_ = text;
    waitingForOwnList_.reset();
    language_ = language;
    // The own list first, so that the copies go to the devices it names.
    rules_.takeOwnList(senderDevices);
    handleKeys(peer, recipientDevices, QString());
}

void Sealer::handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey)
{
    // Whoever's list it is, what it holds is compared with the devices known.
    rules_.takeKeyList(username, keys, legacyPublicKey);
    // The waiting text goes only with the list of the person it was typed to.
    const QString waiting = username == peer_ ? text_ : QString();
    const ChatCore::KeysReplyPlan plan =
        ChatCore::planKeysReply(username, keys, legacyPublicKey, peer_, waiting, rules_.own(), language_);
    switch (plan.action) {
    case ChatCore::KeysReplyPlan::Action::Drop:
        return;
    case ChatCore::KeysReplyPlan::Action::Warn:
        text_.clear();
        refuse(plan.warning);
        return;
    case ChatCore::KeysReplyPlan::Action::Encrypt: {
        Waiting reply{username, std::exchange(text_, QString()), keys, legacyPublicKey};
        if (rules_.ownListPending()) {
            // The own list is on its way: the copies go to the devices it names.
            waitingForOwnList_ = std::move(reply);
            return;
        }
        seal(reply);
        return;
    }
    }
}

void Sealer::handleKeysFailed(const QString& username, const Failure& failure)
{
    // A list asked for by anyone else (a check of a contact's devices) is no answer to the seal.
    if (text_.isEmpty() || username != peer_)
        return;
    text_.clear();
    if (const QString id = std::exchange(sealingId_, QString()); !id.isEmpty())
        outbox_.sealFailed(id, failure);
}

void Sealer::ownListAnswered()
{
    if (std::optional<Waiting> reply = std::exchange(waitingForOwnList_, std::nullopt))
        seal(*reply);
}

void Sealer::seal(const Waiting& reply)
{
    // With the own devices of now: a list that came meanwhile names them all.
    const ChatCore::OwnDevices own = rules_.own();
    const ChatCore::KeysReplyPlan plan =
        ChatCore::planKeysReply(reply.peer, reply.keys, reply.legacyPublicKey, peer_, reply.text, own, language_);
    if (plan.action != ChatCore::KeysReplyPlan::Action::Encrypt || sealingId_.isEmpty())
        return;
    if (rules_.hold(plan.peer, plan.text, sealingId_)) {
        // Not to a device set the user has not seen, without their word.
        refuse(pick(Texts::outboxHeld, language_));
        return;
    }
    const ChatCrypto::EncryptedMessage sealed = ChatCrypto::encryptForDevices(
        plan.text, plan.recipientKeys, plan.senderKeys, QByteArray(MessageProof::kTextContent));
    const ChatCore::SendPlan send = ChatCore::planSend(plan.peer, sealed, language_);
    if (!send.ok) {
        refuse(send.warning);
        return;
    }
    const ChatCore::OutgoingMessage& m = send.message;
    QString error;
    const QJsonObject body = MessageProof::signedBody(
        ApiClient::encryptedSendBody(m.to, m.text, m.iv, m.encryptedKey, m.senderEncryptedKey, m.recipientKeys,
                                     m.senderKeys),
        sealed, own.username, own.deviceId, sealingId_, rules_.clock(), rules_.privateKey(&error), &error);
    if (body.isEmpty()) {
        refuse(ChatFormat::encryptionFailedText(error, language_));
        return;
    }
    QStringList sealedFor = DeviceTrust::deviceSet(DeviceTrust::presentedDevices(plan.recipientKeys))
                            + DeviceTrust::deviceSet(DeviceTrust::presentedDevices(plan.senderKeys));
    sealedFor.sort();
    sealedFor.removeDuplicates();
    outbox_.sealed(std::exchange(sealingId_, QString()), body, sealedFor);
}

void Sealer::refuse(const QString& reason)
{
    if (const QString id = std::exchange(sealingId_, QString()); !id.isEmpty())
        outbox_.refuse(id, reason);
}
