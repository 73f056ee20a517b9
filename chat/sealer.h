#pragma once

#include "api/failure.h"
#include "chat/chatcore.h"
#include "chat/texts.h"
#include "crypto/chatcrypto.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class ApiClient;
class Outbox;

// The one way a message is sealed: the outbox asks for it (sealWanted, or
// resealWanted with the service's device lists of now), the sealer asks for
// the recipient's device keys and takes their answer itself, seals the text
// for every recipient device and every own device, signs it
// (MessageProof::signedBody, only here) and hands the send body back to the
// outbox, which posts it. One message at a time, as the outbox hands them out.
// What is not the sealer's to decide (the account's own devices, the trust
// store and its verified hold, this device's key) it asks through its Rules.
class Sealer : public QObject
{
    Q_OBJECT

public:
    struct Rules
    {
        // The account's own devices as a send seals for them.
        std::function<ChatCore::OwnDevices()> own;
        // This device's private key, to sign with (a null key and `error` when it cannot be had).
        std::function<ChatCrypto::PrivateKey(QString* error)> privateKey;
        // Asks for the own list when the one kept is old; whether one is on its way.
        std::function<void()> refreshStaleOwnList;
        std::function<bool()> ownListPending;
        // The own list of a refused post (409): taken as if fetched.
        std::function<void(const QJsonArray& keys)> takeOwnList;
        // Every key list the sealer is given, compared with the devices known first.
        std::function<void(const QString& account, const QJsonArray& keys, const QString& legacyPublicKey)> takeKeyList;
        // The verified hold: true when the message is held (nothing sealed).
        std::function<bool(const QString& peer, const QString& text, const QString& clientMessageId)> hold;
        std::function<QDateTime()> clock;
    };

    Sealer(ApiClient& api, Outbox& outbox, QObject* parent = nullptr);

    void setRules(Rules rules) { rules_ = std::move(rules); }
    void setLanguage(Language language) { language_ = language; }

    // The text of the message whose keys are asked for; empty when none waits.
    const QString& waitingText() const { return text_; }

    // The answer to the sealer's keys request: `username`'s device keys.
    // A list for anyone but the recipient of the message waiting changes
    // nothing; no keys leave the message not sent with the reason.
    void handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey);
    // The keys could not be had: the outbox tries again later (no answer, the
    // service failing) or shows the message not sent with the reason.
    void handleKeysFailed(const QString& username, const Failure& failure);
    // The own list asked for came (or failed): a message waiting for it is sealed now.
    void ownListAnswered();
    // Nobody is signed in: whatever waited is forgotten.
    void clear();

private:
    // A keys answer waiting for the own list.
    struct Waiting
    {
        QString peer;
        QString text;
        QJsonArray keys;
        QString legacyPublicKey;
    };
    void onSealWanted(const QString& clientMessageId, const QString& peer, const QString& text);
    void onResealWanted(const QString& clientMessageId, const QString& peer, const QString& text,
                        const QJsonArray& recipientDevices, const QJsonArray& senderDevices, Language language);
    void seal(const Waiting& reply);
    void refuse(const QString& reason);

    ApiClient& api_;
    Outbox& outbox_;
    Rules rules_;
    Language language_ = Language::Swedish;
    QString sealingId_;
    QString peer_;
    QString text_; // until the recipient's keys came
    std::optional<Waiting> waitingForOwnList_;
};
