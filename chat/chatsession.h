#pragma once

#include "chat/chatcore.h"
#include "chat/draftfile.h"
#include "chat/messageproof.h"
#include "chat/outbox.h"
#include "chat/texts.h"
#include "chat/trustfile.h"

#include <QCache>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class ApiClient;

// The signed-in side of the chat, without widgets: who is signed in, this
// device's key pair and registration, the account's own device list, the text
// waiting for the recipient's keys, and the keys -> encrypt -> post sequence of
// a send. The views get decrypted rows from it and never open an envelope
// themselves. It takes the replies to the requests of its sign-in (this
// device's key, the own devices) itself; the keys replies of a send reach it
// through handleKeys from the page that sends. The service client stays owned
// by the caller.
class ChatSession : public QObject
{
    Q_OBJECT

public:
    // How often the account's own device list is asked for again: new own
    // devices get their copies within this time (a send asks when it is older).
    static constexpr int kOwnDevicesRefreshMs = 5 * 60 * 1000;

    explicit ChatSession(ApiClient& api, QObject* parent = nullptr);
    ~ChatSession() override;

    const QString& username() const { return myUsername_; }
    const QJsonArray& ownDeviceKeys() const { return myDeviceKeys_; }
    const QString& pendingText() const { return pendingSend_; }
    QString deviceId() const;

    // The service confirmed who is signed in (the reply of GET /api/me): records
    // the user, makes sure this device has a key pair, registers its public key
    // and asks for the account's own devices. A key failure does not stop the
    // sign-in; decryption on this device fails later.
    void signIn(const QJsonObject& me);
    // The one sign-out point of the chat layer: ends the session at the service
    // (whose replies to calls made before are dropped from then on) and forgets
    // the user, the own devices, any waiting text, the parsed private key and
    // every remembered text; an opening still running is discarded. With
    // `removeThisDevice` (only where canRemoveItself), this device is removed
    // from the account as the session ends, and its key pair and record here
    // go: the next sign-in of the account is a new device.
    void signOut(bool removeThisDevice = false);
    // The service removes a device that asks as it signs out.
    bool canRemoveItself() const;

    // The registration went through: ask for the own devices again, since the
    // first request usually left before the service had this device's key.
    void handleDeviceKeyRegistered();
    // The account's own device list: kept, and compared with the devices known.
    // A list equal to the one kept changes nothing (no signal, no view rebuilt).
    void setOwnDeviceKeys(const QJsonArray& keys);
    // The own list could not be fetched: a send waiting for it goes with the one kept.
    void handleOwnDevicesFailed();
    // Asks for the account's own devices (the timer does it every few minutes).
    void refreshOwnDevices();
    // Whether the own list kept is older than kOwnDevicesRefreshMs (or none came yet).
    bool ownDevicesStale() const;
    // The account's registered devices as last fetched, this device marked.
    QList<ChatCore::DeviceRow> ownDevices() const;

    // --- removing own devices ---------------------------------------------------
    // Whether the service removes device keys: what its last own-device list
    // said (ApiClient::ConnectionFacts), unless a removal was refused with 405.
    bool deviceRemovalOffered() const { return removalOffered_; }
    void setDeviceRemovalOffered(bool offered);
    // Asks the service to remove one of the account's other devices; false
    // (nothing asked) for this device or one not in the list.
    bool removeDevice(const QString& deviceId);
    // The service removed it: the trust store records it as removed by the
    // user and the list is asked for again.
    void handleDeviceRemoved(const QString& deviceId);
    // Refused: a service without the route (405, or a 404 that names no
    // device) stops offering removal; anything else is said.
    void handleDeviceRemoveFailed(const QString& deviceId, const QString& message, int status, Language language);
    // UTC, when this device was first registered as far as this installation
    // knows; invalid before its first own list.
    QDateTime deviceSince() const;
    // This installation signed in to an account that already had other
    // devices for the first time in this session: older messages were sealed
    // for those alone.
    bool joinedExistingAccount() const { return joinedAccount_; }

    // Drops every in-memory cache of decrypted texts: the remembered texts (an
    // opening still running is discarded, as at a sign-out) and each cache
    // connected to cachesCleared, before this returns. The key stays loaded.
    void clearCaches();

    // Rows of a conversation-list reply and of a history reply, every envelope
    // opened with this device's key. An envelope opened before is not opened
    // again: its text is remembered, in memory only. A preview is checked like
    // its history row (ChatCore::provenPreview); an author whose devices are
    // not known yet has their key list asked for, once per session.
    QList<ChatCore::ConversationRow> conversationRows(
        const QJsonArray& items, const QDateTime& now, Language language,
        ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour) const;
    QList<ChatCore::HistoryRow> historyRows(
        const QJsonArray& items, const QDateTime& now, Language language,
        ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour) const;

    // The text of one message item, opened with this device's key (or its
    // plain text); empty when it does not open.
    QString openedText(const QJsonObject& item) const;
    // Encrypted envelopes of `items` not opened yet (each counted once).
    qsizetype unopenedCount(const QJsonArray& items) const;
    // Opens the envelopes of `items` not opened yet on the thread pool, in
    // parallel, and remembers their texts; `envelopesOpened` follows on this
    // thread. False (nothing started) while another opening runs.
    bool openInBackground(const QJsonArray& items);
    bool isOpening() const { return openingRuns_; }
    // How many envelopes this session has opened with its key so far.
    quint64 decryptionCount() const { return decryptions_; }

    // Starts a send of `input` to `peer`: hands the text to the outbox, which
    // shows it as pending at once and has it sealed here (the recipient's
    // device keys asked for) and posted. False (nothing kept) for no peer or a blank text.
    bool startSend(const QString& peer, const QString& input);
    // The drafts kept across a restart, sealed for this device only (see
    // DraftFile). Empty / false while nobody is signed in or without a key.
    DraftFile::Texts loadDrafts();
    bool saveDrafts(const DraftFile::Texts& texts) const;
    bool removeDrafts() const;
    // The messages on their way or not sent, of this session.
    Outbox& outbox() { return *outbox_; }
    const Outbox& outbox() const { return *outbox_; }
    // A keys reply: for the open conversation with a text waiting, seals the
    // text for every recipient device and this device and posts it; no keys
    // give a warning. A reply for anyone else changes nothing.
    void handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                    const QString& currentPeer, Language language);
    // Seals `text` for the recipient devices and this device and posts it; a
    // failed envelope gives a warning and posts nothing.
    void encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                        const QJsonArray& senderKeys, Language language);
    // The keys could not be fetched: the outbox tries again later (no
    // answer, the service failing) or shows the message not sent with the reason.
    void handleKeysFailed(const QString& message, int status = 0);
    // The conversation is no longer open: the held text's bar goes (the
    // message stays "Not sent" in the outbox, to retry or delete).
    void cancelSend();

    // --- known devices (trust on first use) ----------------------------------
    // Every key list fetched for an account is compared with the devices
    // known for it (TrustStore, kept in the account's trust file): the first
    // pins them, later ones add notices to the conversation. A verified
    // contact whose devices changed gets nothing until the user chooses.

    const TrustStore& trust() const { return trustStore_; }
    // Bumped by every change of the trust store (views rebuild on it).
    quint64 trustGeneration() const { return trustChanges_; }
    // Asks for `peer`'s key list, to compare it with the devices known.
    void checkContact(const QString& peer);
    TrustStore::Verification verification(const QString& peer) const { return trustStore_.verification(peer); }
    // The devices the safety number is computed from: the account's own as
    // last fetched, and `peer`'s as last fetched (the known ones).
    QList<DeviceTrust::Device> ownKnownDevices() const;
    QList<DeviceTrust::Device> contactDevices(const QString& peer) const { return trustStore_.contact(peer).devices; }
    // The safety number with `peer`; empty while either side has no device.
    QString safetyNumber(const QString& peer) const;
    // Records `peer`'s devices and the account's own, known now, as verified
    // (the messages held for `peer` then go), or forgets that.
    void markVerified(const QString& peer);
    void clearVerified(const QString& peer);
    // A notice row for each change recorded in `peer`'s conversation, in `language`.
    QList<ChatCore::HistoryEntry> noticeEntries(const QString& peer, Language language) const;
    // The history rows of `peer` with the notices of its device changes put in by time.
    // Every message is checked against its author's pinned devices
    // (MessageProof) before it is shown as theirs; the items from `localFrom`
    // on are this installation's own (the outbox's), shown as they are.
    QList<ChatCore::HistoryRow> historyRows(const QString& peer, const QJsonArray& items, const QDateTime& now,
                                            Language language,
                                            ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour,
                                            qsizetype localFrom = -1) const;
    // Tests of the widgets that hand the views plain items as a short way of
    // writing a history turn the check off (it is on everywhere else): every
    // item is then shown as its plain or opened text.
    static void setProofCheckForTests(bool checked);
    // Who wrote one history item of the conversation with `peer`.
    MessageProof::State proofOf(const QString& peer, const QJsonObject& item) const;
    // The same for a preview or a notification, which cannot wait for the
    // author's devices: their key list is asked for (once) when not known.
    MessageProof::State previewProof(const QString& peer, const QJsonObject& item) const;
    // How many signatures this session has checked so far (each envelope once).
    quint64 signatureChecks() const { return signatureChecks_; }

    // The own devices that came, came back or changed key in this session
    // and were not removed since: what the footer warns of, the newest last.
    const QList<DeviceTrust::Notice>& openOwnNotices() const { return openOwnNotices_; }

    // How many contacts are verified, and the own-device notices in `language`.
    DeviceTrust::Summary trustSummary(Language language,
                                      ChatFormat::ClockStyle clock = ChatFormat::ClockStyle::TwentyFourHour) const;

    // A text held because a device on either side of a verified contact's
    // safety number has a key that was not verified.
    struct HeldSend
    {
        QString peer;
        QString text;
        QString clientMessageId; // the outbox's message held
    };
    // The messages held for `peer` (still not sent), in the order held.
    QList<HeldSend> heldSends(const QString& peer) const;
    // "Send anyway": `peer` is no longer verified, and every message held for
    // them goes out of the outbox to the devices their key list holds now.
    bool sendAnyway(const QString& peer);
    void dropHeldSend();

    // Where the trust file lives and what time it is; tests and the
    // screenshot tool set their own.
    void setTrustDirectory(const QString& directory) { trustDirectory_ = directory; }
    void setClock(std::function<QDateTime()> source) { clock_ = std::move(source); }

signals:
    // A send stopped before anything was posted; the text says why.
    void sendRefused(const QString& warning);
    // A background opening finished; its texts are remembered.
    void envelopesOpened();
    // clearCaches dropped the session's remembered texts; any other cache of
    // decrypted texts connects its clear here (a direct connection, so that the
    // clearing is done when clearCaches returns).
    void cachesCleared();
    // What is known about `account`'s devices changed (a notice, a verification).
    void trustChanged(const QString& account);
    // The account's own device list changed; the notices say how.
    void ownDevicesChanged(const QList<DeviceTrust::Notice>& notices);
    // A text for a verified contact whose devices (or the account's own) changed was not sent.
    void sendHeld(const QString& peer);
    // The trust file cannot be used as it is (said once per sign-in); the
    // session goes on with what it could read and never writes the file.
    void trustStoreProblem(AccountFile::State state, const QString& path);
    // Notices about the account's own devices went (their device was removed).
    void ownNoticesChanged();
    // The account's own device list (or whether devices can be removed) changed.
    void ownDeviceListChanged();
    // A removal was refused; the text says why.
    void deviceRemoveFailed(const QString& warning);
    // This installation is a new device of an account that had others (joinedExistingAccount).
    void joinedAccountWithDevices();
    // This device is no longer the account's: registered at this sign-in,
    // it is missing from two own lists in a row (the second asked for after
    // the first), so it was removed from another device. Nothing more is
    // sent from here; the window signs out.
    void thisDeviceRemoved();

private:
    struct Opened
    {
        QByteArray identity;
        ChatCrypto::DecryptedMessage message;
        bool remember = false; // false when the key was missing: a later key may open it
        // The signature checked beside the opening, with the key pinned for its device.
        QByteArray signatureKey; // verifiedKey(identity, key); empty when not checked
        bool signatureValid = false;
    };

    ChatCore::Decryptor decryptor() const;
    ChatCore::LockContext lockContext() const;
    void remember(const Opened& opened) const;
    void onOpeningFinished();

    // Texts by envelope identity, least recently used dropped first.
    mutable QCache<QByteArray, ChatCrypto::DecryptedMessage> openedTexts_;
    mutable ChatCrypto::DeviceKeyHolder deviceKey_;
    mutable quint64 decryptions_ = 0;
    // One result per share of the work: each share is opened on one pool thread.
    QFutureWatcher<QList<Opened>> opening_;
    bool openingRuns_ = false;
    quint64 openingSession_ = 0; // the session an opening was started in
    quint64 session_ = 0;        // counts sign-outs and cache clears

    // The public key pinned for an account's device, as its key list gave it.
    QByteArray pinnedKey(const QString& account, const QString& deviceId) const;
    bool devicesKnown(const QString& account, const QString& deviceId) const;
    // The last key list of each contact fetched in this session (by account, lower case).
    QHash<QString, QJsonArray> contactKeys_;
    // The checked signatures by envelope identity and conversation, forgotten
    // when what is known of the devices changes.
    mutable QHash<QByteArray, MessageProof::State> proofs_;
    // The keys pinned by account and device, and the signatures checked (by
    // envelope and key digest, whoever checked them: the pool's workers or this thread).
    mutable QHash<QString, QByteArray> pinnedKeys_;
    mutable QHash<QByteArray, bool> signatures_;
    bool checkedSignature(const QJsonObject& item, const QByteArray& key) const;
    mutable quint64 proofsGeneration_ = 0;
    mutable quint64 signatureChecks_ = 0;
    // The earliest message of each account found signed (by account, lower
    // case) not yet in the trust store: an unsigned one after it is a warning.
    mutable QHash<QString, QDateTime> firstSigned_;
    mutable QTimer firstSignedSave_;
    // The accounts whose key list a preview asked for in this session, so
    // that a preview can be checked: each once.
    mutable QSet<QString> keysAsked_;
    void askKeysOnce(const QString& account) const;
    QDateTime firstSignedOf(const QString& account) const;
    // Moves what firstSigned_ holds into the trust store and its file.
    void keepFirstSigned();

    void loadTrust();
    void saveTrust();
    // Writes the trust file as it is (saveTrust also counts a change).
    void writeTrust();
    void recordKeyList(const QString& account, const QList<DeviceTrust::Device>& presented);
    // The text of a keys reply goes out (or is held) with the own list kept now.
    struct KeysReply
    {
        QString username;
        QJsonArray keys;
        QString legacyPublicKey;
        QString currentPeer;
        QString text;
        Language language = Language::Swedish;
    };
    void sealReply(const KeysReply& reply);
    void holdSend(const HeldSend& send);
    // The messages held for `peer` go again (sealed anew for the devices of now).
    void releaseHeld(const QString& peer);
    void releaseWaitingSend();
    ChatCore::OwnDevices ownDevicesForSend() const;

    TrustStore trustStore_;
    QString trustDirectory_;
    QString draftsPath_; // the signed-in account's draft file; empty when none
    QString trustPath_;
    bool trustWritable_ = false;
    quint64 trustChanges_ = 0;
    QList<HeldSend> held_;
    QList<DeviceTrust::Notice> openOwnNotices_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
    QString ownFingerprint_; // this installation's public key
    QString ownPublicKey_;   // the same, Base64 DER, as every send seals for it

    // The own list is asked for again every few minutes, and before a send
    // when older than that; a send waits for an answer on its way.
    QTimer ownDevicesTimer_;
    QDateTime ownListFetched_;
    bool ownFetchPending_ = false;
    std::optional<KeysReply> waitingForOwnList_;
    bool removalOffered_ = false;
    bool joinedAccount_ = false;
    bool registered_ = false;    // the service confirmed this device's key at this sign-in
    int missingFromOwnList_ = 0; // own lists in a row since then without this device

    ApiClient& api_;
    Outbox* outbox_ = nullptr;
    QString sealingId_; // the outbox's message whose keys are asked for
    // This account's own device of the installation: its id and key pair from now on.
    void useAccountDevice();
    // This device was removed at sign-out: its record and own key pair go.
    void forgetThisDevice();
    void onSealWanted(const QString& clientMessageId, const QString& peer, const QString& text);
    // The service's device lists of now for a message it refused: taken as
    // key lists (compared, pinned, a verified contact's change held) and the
    // message sealed again for them.
    void onResealWanted(const QString& clientMessageId, const QString& peer, const QString& text,
                        const QJsonArray& recipientDevices, const QJsonArray& senderDevices, Language language);
    // Hands the outbox's message being sealed back as not sent.
    void refuseSealing(const QString& reason);
    QString myUsername_;
    QJsonArray myDeviceKeys_;
    QString pendingSend_;
    QString pendingPeer_; // whom pendingSend was typed to
};
