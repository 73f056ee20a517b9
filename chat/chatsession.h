#pragma once

#include "chatcore.h"
#include "texts.h"

#include <QCache>
#include <QDateTime>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

class ApiClient;

// The signed-in side of the chat, without widgets: who is signed in, this
// device's key pair and registration, the account's own device list, the text
// waiting for the recipient's keys, and the keys -> encrypt -> post sequence of
// a send. The views get decrypted rows from it and never open an envelope
// themselves. The service client stays owned by the caller.
class ChatSession : public QObject
{
    Q_OBJECT

public:
    explicit ChatSession(ApiClient& api, QObject* parent = nullptr);
    ~ChatSession() override;

    const QString& username() const { return myUsername; }
    const QJsonArray& ownDeviceKeys() const { return myDeviceKeys; }
    const QString& pendingText() const { return pendingSend; }
    QString deviceId() const;

    // The service confirmed who is signed in (the reply of GET /api/me): records
    // the user, makes sure this device has a key pair, registers its public key
    // and asks for the account's own devices. A key failure does not stop the
    // sign-in; decryption on this device fails later.
    void signIn(const QJsonObject& me);
    // The one sign-out point of the chat layer: ends the session at the service
    // (whose replies to calls made before are dropped from then on) and forgets
    // the user, the own devices, any waiting text, the parsed private key and
    // every remembered text; an opening still running is discarded.
    void signOut();

    // The registration went through: ask for the own devices again, since the
    // first request usually left before the service had this device's key.
    void handleDeviceKeyRegistered();
    void setOwnDeviceKeys(const QJsonArray& keys) { myDeviceKeys = keys; }
    // The account's registered devices as last fetched, this device marked.
    QList<ChatCore::DeviceRow> ownDevices() const;

    // Drops every in-memory cache of decrypted texts: the remembered texts (an
    // opening still running is discarded, as at a sign-out) and each cache
    // connected to cachesCleared, before this returns. The key stays loaded.
    void clearCaches();

    // Rows of a conversation-list reply and of a history reply, every envelope
    // opened with this device's key. An envelope opened before is not opened
    // again: its text is remembered, in memory only.
    QList<ChatCore::ConversationRow> conversationRows(const QJsonArray& items, const QDateTime& now,
                                                      Language language) const;
    QList<ChatCore::HistoryRow> historyRows(const QJsonArray& items, const QDateTime& now, Language language) const;

    // Encrypted envelopes of `items` not opened yet (each counted once).
    qsizetype unopenedCount(const QJsonArray& items) const;
    // Opens the envelopes of `items` not opened yet on the thread pool, in
    // parallel, and remembers their texts; `envelopesOpened` follows on this
    // thread. False (nothing started) while another opening runs.
    bool openInBackground(const QJsonArray& items);
    bool isOpening() const { return openingRuns; }
    // How many envelopes this session has opened with its key so far.
    quint64 decryptionCount() const { return decryptions; }

    // Starts a send of `input` to `peer`: keeps the text and asks for the
    // recipient's device keys. False (and nothing asked) for no peer or a blank text.
    bool startSend(const QString& peer, const QString& input);
    // A keys reply: for the open conversation with a text waiting, seals the
    // text for every recipient device and this device and posts it; no keys
    // give a warning. A reply for anyone else changes nothing.
    void handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                    const QString& currentPeer, Language language);
    // Seals `text` for the recipient devices and this device and posts it; a
    // failed envelope gives a warning and posts nothing.
    void encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                        const QJsonArray& senderKeys, Language language);
    // The keys could not be fetched: the waiting text is dropped with the reason.
    void handleKeysFailed(const QString& message);
    // The conversation is no longer open: a text waiting for its keys is
    // dropped, so that nothing goes out to a person the user no longer sees.
    void cancelSend() { pendingSend.clear(); }

signals:
    // A send stopped before anything was posted; the text says why.
    void sendRefused(const QString& warning);
    // A background opening finished; its texts are remembered.
    void envelopesOpened();
    // clearCaches dropped the session's remembered texts; any other cache of
    // decrypted texts connects its clear here (a direct connection, so that the
    // clearing is done when clearCaches returns).
    void cachesCleared();

private:
    struct Opened
    {
        QByteArray identity;
        ChatCrypto::DecryptedMessage message;
        bool remember = false; // false when the key was missing: a later key may open it
    };

    ChatCore::Decryptor decryptor() const;
    void remember(const Opened& opened) const;
    void onOpeningFinished();

    // Texts by envelope identity, least recently used dropped first.
    mutable QCache<QByteArray, ChatCrypto::DecryptedMessage> openedTexts;
    mutable ChatCrypto::DeviceKeyHolder deviceKey;
    mutable quint64 decryptions = 0;
    // One result per share of the work: each share is opened on one pool thread.
    QFutureWatcher<QList<Opened>> opening;
    bool openingRuns = false;
    quint64 openingSession = 0; // the session an opening was started in
    quint64 session = 0;        // counts sign-outs and cache clears

    ApiClient& api;
    QString myUsername;
    QJsonArray myDeviceKeys;
    QString pendingSend;
};
