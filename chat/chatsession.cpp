#include "chat/chatsession.h"

#include "api/apiclient.h"
#include "api/deviceidentity.h"
#include "chat/chatformat.h"
#include "chat/messageproof.h"
#include "crypto/chatcrypto.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <QtDebug>

#include <algorithm>
#include <memory>

namespace {

// Texts remembered per session; a long conversation and the list fit well within it.
constexpr int kRememberedTexts = 20000;
// Background openings are cut into about this many shares per pool thread.
constexpr qsizetype kSharesPerThread = 2;
// Own lists in a row without this device that tell it was removed.
constexpr int kMissingListsForRemoval = 2;
bool proofsChecked = true;

// What a checked signature is remembered by: the envelope and the key it was checked with.
QByteArray signatureKey(const QByteArray& identity, const QByteArray& publicKey)
{
    return identity + '\n' + ChatCrypto::sha256(publicKey);
}
} // namespace

void ChatSession::setProofCheckForTests(bool checked) { proofsChecked = checked; }

ChatSession::ChatSession(ApiClient& client, QObject* parent) : QObject(parent), api_(client)
{
    openedTexts_.setMaxCost(kRememberedTexts);
    connect(&opening_, &QFutureWatcher<QList<Opened>>::finished, this, &ChatSession::onOpeningFinished);
    // The replies to the requests of the sign-in: this device's key and the own devices.
    connect(&api_, &ApiClient::deviceKeyRegistered, this, &ChatSession::handleDeviceKeyRegistered);
    connect(&api_, &ApiClient::deviceKeyRegisterFailed, this,
            [](const QString& message) { qWarning() << "Device key registration failed:" << message; });
    connect(&api_, &ApiClient::myDeviceKeysLoaded, this, &ChatSession::setOwnDeviceKeys);
    ownDevicesTimer_.setParent(this);
    ownDevicesTimer_.setObjectName(QStringLiteral("ownDevicesTimer"));
    ownDevicesTimer_.setInterval(kOwnDevicesRefreshMs);
    connect(&ownDevicesTimer_, &QTimer::timeout, this, &ChatSession::refreshOwnDevices);
    firstSignedSave_.setParent(this);
    firstSignedSave_.setSingleShot(true);
    firstSignedSave_.setInterval(0);
    connect(&firstSignedSave_, &QTimer::timeout, this, &ChatSession::keepFirstSigned);
    outbox_ = new Outbox(api_, this);
    connect(outbox_, &Outbox::sealWanted, this, &ChatSession::onSealWanted);
    // A message waiting for its recipient's keys is on disk sealed for this device.
    outbox_->setKeeper(Outbox::Keeper{
        [this](const QString& text) {
            return ownPublicKey_.isEmpty() ? QJsonObject() : OutboxFile::keep(text, deviceId(), ownPublicKey_);
        },
        [this](const QJsonObject& kept) { return OutboxFile::reopen(kept, deviceId(), deviceKey_.current()); }});
    connect(outbox_, &Outbox::resealWanted, this, &ChatSession::onResealWanted);
    // Any poll answered: the service is back, and a waiting message goes now.
    connect(&api_, &ApiClient::conversationsLoaded, outbox_, [this] { outbox_->serviceAnswered(); });
    connect(&api_, &ApiClient::historyAnswered, outbox_, [this] { outbox_->serviceAnswered(); });
}

ChatSession::~ChatSession()
{
    // The workers hold copies of what they need; their results are not wanted any more.
    opening_.disconnect(this);
    if (firstSignedSave_.isActive())
        keepFirstSigned();
}

QString ChatSession::deviceId() const { return api_.deviceId(); }

void ChatSession::signIn(const QJsonObject& me)
{
    myUsername_ = ChatFormat::recordedUsername(me);
    QString error;
    ownFingerprint_.clear();
    ownPublicKey_.clear();
    joinedAccount_ = false;
    registered_ = false;
    missingFromOwnList_ = 0;
    useAccountDevice();
    if (ChatCrypto::ensureKeyPair(&error)) {
        const QString publicKey = ChatCrypto::loadPublicKey(&error);
        if (!publicKey.isEmpty()) {
            ownFingerprint_ = ChatCrypto::publicKeyFingerprint(ChatCrypto::decodeBase64(publicKey));
            ownPublicKey_ = publicKey.trimmed();
            api_.registerDeviceKey(publicKey);
        } else {
            qWarning() << "Public key error:" << error;
        }
    } else {
        qWarning() << "Key pair error:" << error;
    }
    loadTrust();
    refreshOwnDevices();
    ownDevicesTimer_.start();
    // What was on its way at the last sign-out or exit goes now, beside the trust file.
    const QString directory = trustDirectory_.isEmpty() ? ChatCrypto::appDataDirectory(&error) : trustDirectory_;
    outbox_->open(directory.isEmpty() || myUsername_.isEmpty() ? QString() : OutboxFile::path(directory, myUsername_));
    draftsPath_ = directory.isEmpty() || myUsername_.isEmpty() ? QString() : DraftFile::path(directory, myUsername_);
}

void ChatSession::forgetThisDevice()
{
    const DeviceIdentity::Device device = DeviceIdentity::forget(ChatCrypto::appDataDirectory(), myUsername_);
    // The installation's first pair stays where older clients look for it, never given to another account.
    if (device.keySet.isEmpty())
        return;
    for (const QString& path : {ChatCrypto::privateKeyPath(device.keySet), ChatCrypto::publicKeyPath(device.keySet)})
        QFile::remove(path);
}

void ChatSession::useAccountDevice()
{
    QString error;
    const QString keys = ChatCrypto::appDataDirectory(&error);
    const QString trust = trustDirectory_.isEmpty() ? keys : trustDirectory_;
    // The installation's first device stays with the account that used it
    // (its trust file is here), or goes to the first account when none did.
    const bool usedHere = !trust.isEmpty() && QFileInfo::exists(TrustFile::path(trust, myUsername_));
    const bool noneUsed =
        trust.isEmpty() || QDir(trust).entryList({QStringLiteral("trust_*.json")}, QDir::Files).isEmpty();
    const DeviceIdentity::Device device =
        DeviceIdentity::forAccount(keys, myUsername_, api_.installationId(), usedHere || noneUsed);
    // Without a record, the installation's first device, as before accounts had their own.
    api_.setDeviceId(device.id);
    ChatCrypto::useKeySet(device.keySet);
    deviceKey_.release();
}

DraftFile::Texts ChatSession::loadDrafts()
{
    if (draftsPath_.isEmpty())
        return {};
    return DraftFile::load(draftsPath_, deviceId(), deviceKey_.current());
}

bool ChatSession::saveDrafts(const DraftFile::Texts& texts) const
{
    if (draftsPath_.isEmpty())
        return false;
    if (texts.isEmpty())
        return DraftFile::remove(draftsPath_);
    return !ownPublicKey_.isEmpty() && DraftFile::save(draftsPath_, texts, deviceId(), ownPublicKey_);
}

bool ChatSession::removeDrafts() const { return draftsPath_.isEmpty() || DraftFile::remove(draftsPath_); }

bool ChatSession::canRemoveItself() const { return api_.connectionFacts().removesItself; }

void ChatSession::signOut(bool removeThisDevice)
{
    // Who was found signing stays known for the next sign-in.
    firstSignedSave_.stop();
    keepFirstSigned();
    const bool remove = removeThisDevice && canRemoveItself() && !myUsername_.isEmpty();
    api_.logout(remove);
    if (remove)
        forgetThisDevice();
    myUsername_.clear();
    myDeviceKeys_ = {};
    ownDevicesTimer_.stop();
    ownListFetched_ = QDateTime();
    ownFetchPending_ = false;
    waitingForOwnList_.reset();
    removalOffered_ = false;
    joinedAccount_ = false;
    registered_ = false;
    missingFromOwnList_ = 0;
    ownPublicKey_.clear();
    pendingSend_.clear();
    held_.clear();
    openOwnNotices_.clear();
    outbox_->close();
    draftsPath_.clear();
    sealingId_.clear();
    trustStore_ = TrustStore();
    trustPath_.clear();
    trustWritable_ = false;
    ++trustChanges_;
    contactKeys_.clear();
    proofs_.clear();
    pinnedKeys_.clear();
    signatures_.clear();
    firstSigned_.clear();
    keysAsked_.clear();
    openedTexts_.clear();
    deviceKey_.release();
    // Nobody signed in: the installation's first device until the next sign-in.
    api_.setDeviceId(QString());
    ChatCrypto::useKeySet(QString());
    ++session_;
}

void ChatSession::handleDeviceKeyRegistered()
{
    registered_ = !myUsername_.isEmpty();
    missingFromOwnList_ = 0;
    // The list asked for at sign-in usually left before the service had this
    // device; the other devices learn of it from the next list.
    refreshOwnDevices();
}

void ChatSession::refreshOwnDevices()
{
    ownFetchPending_ = true;
    api_.fetchMyDeviceKeys();
}

bool ChatSession::ownDevicesStale() const
{
    return !ownListFetched_.isValid() || ownListFetched_.msecsTo(clock_()) >= kOwnDevicesRefreshMs;
}

void ChatSession::handleOwnDevicesFailed()
{
    ownFetchPending_ = false;
    releaseWaitingSend();
}

ChatCore::LockContext ChatSession::lockContext() const { return ChatCore::LockContext{api_.deviceId(), deviceSince()}; }

ChatCore::Decryptor ChatSession::decryptor() const
{
    // The key is asked for at the first envelope that is not remembered, once per reply.
    auto key = std::make_shared<std::optional<ChatCrypto::PrivateKey>>();
    return [this, key](const QJsonObject& item) {
        const QByteArray identity = ChatCore::envelopeIdentity(item);
        if (const ChatCrypto::DecryptedMessage* known = openedTexts_.object(identity))
            return *known;
        if (!key->has_value())
            *key = deviceKey_.current();
        Opened opened{identity,
                      ChatCrypto::decryptPayload(item, myUsername_, api_.deviceId(), **key),
                      !(*key)->isNull(),
                      {},
                      false};
        ++decryptions_;
        remember(opened);
        return opened.message;
    };
}

void ChatSession::remember(const Opened& opened) const
{
    if (!opened.signatureKey.isEmpty())
        signatures_.insert(opened.signatureKey, opened.signatureValid);
    if (opened.remember)
        openedTexts_.insert(opened.identity, new ChatCrypto::DecryptedMessage(opened.message));
}

qsizetype ChatSession::unopenedCount(const QJsonArray& items) const
{
    QSet<QByteArray> unopened;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (!value.isObject() || !ChatCore::isEncrypted(item))
            continue;
        const QByteArray identity = ChatCore::envelopeIdentity(item);
        if (!openedTexts_.contains(identity))
            unopened.insert(identity);
    }
    return unopened.size();
}

bool ChatSession::openInBackground(const QJsonArray& items)
{
    if (openingRuns_)
        return false;
    struct Job
    {
        QByteArray identity;
        QJsonObject item;
        QByteArray signer; // the key pinned for the signing device; empty when none
    };
    QList<Job> jobs;
    QSet<QByteArray> seen;
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        if (!value.isObject() || !ChatCore::isEncrypted(item))
            continue;
        QByteArray identity = ChatCore::envelopeIdentity(item);
        if (openedTexts_.contains(identity) || seen.contains(identity))
            continue;
        seen.insert(identity);
        // The signature is checked on the pool too, with the key pinned now.
        QByteArray signer;
        if (proofsChecked && ChatCrypto::isSigned(item))
            signer = pinnedKey(item.value(QLatin1String("from")).toString(), ChatCrypto::signingDevice(item));
        jobs.append(Job{std::move(identity), item, std::move(signer)});
    }
    if (jobs.isEmpty())
        return false;
    // Every worker gets its own copies: nothing it touches is shared with this
    // thread but the parsed key, which is only read.
    const ChatCrypto::PrivateKey key = deviceKey_.current();
    const QString username = myUsername_;
    const QString device = api_.deviceId();
    const bool haveKey = !key.isNull();
    // Shares of a few envelopes each, a couple per pool thread so that none
    // waits long for a slow one. A share frees its thread's OpenSSL state when
    // it ends (the pool's threads may outlive OpenSSL's own clean-up); freed
    // after every envelope, that state would be built again for the next.
    const qsizetype threads = qMax(1, QThreadPool::globalInstance()->maxThreadCount());
    const qsizetype shareSize =
        qMax<qsizetype>(1, (jobs.size() + kSharesPerThread * threads - 1) / (kSharesPerThread * threads));
    QList<QList<Job>> shares;
    for (qsizetype from = 0; from < jobs.size(); from += shareSize)
        shares.append(jobs.mid(from, shareSize));
    openingRuns_ = true;
    openingSession_ = session_;
    decryptions_ += quint64(jobs.size());
    opening_.setFuture(QtConcurrent::mapped(
        QThreadPool::globalInstance(), std::move(shares), [key, username, device, haveKey](const QList<Job>& share) {
            // A key of its own, so that the shares do not take turns at one.
            const ChatCrypto::PrivateKey own = key.copy();
            const ChatCrypto::PrivateKey& use = own.isNull() ? key : own;
            QList<Opened> opened;
            opened.reserve(share.size());
            for (const Job& job : share) {
                Opened one{job.identity,
                           ChatCrypto::decryptPayload(job.item, username, device, use),
                           haveKey,
                           {},
                           false};
                if (!job.signer.isEmpty()) {
                    one.signatureKey = signatureKey(job.identity, job.signer);
                    one.signatureValid = ChatCrypto::verifyEnvelope(job.item, job.signer);
                }
                opened.append(std::move(one));
            }
            ChatCrypto::releaseThreadState();
            return opened;
        }));
    return true;
}

void ChatSession::onOpeningFinished()
{
    openingRuns_ = false;
    // An opening that began before a sign-out belongs to nobody now; a view
    // waiting for it asks again.
    if (openingSession_ == session_) {
        const QFuture<QList<Opened>> results = opening_.future();
        for (const QList<Opened>& share : results.results()) {
            for (const Opened& opened : share)
                remember(opened);
        }
    }
    emit envelopesOpened();
}

QList<ChatCore::ConversationRow> ChatSession::conversationRows(const QJsonArray& items, const QDateTime& now,
                                                               Language language, ChatFormat::ClockStyle clock) const
{
    ChatCore::PreviewProof proof;
    if (proofsChecked) {
        proof = [this](const QJsonObject& item) {
            return previewProof(item.value(QLatin1String("peer")).toString().trimmed(), item);
        };
    }
    return ChatCore::conversationRows(items, decryptor(), now, language, clock, proof);
}

MessageProof::State ChatSession::previewProof(const QString& peer, const QJsonObject& item) const
{
    if (!proofsChecked)
        return MessageProof::State::Verified;
    const MessageProof::State state = proofOf(peer, item);
    if (state == MessageProof::State::Unchecked)
        askKeysOnce(item.value(QLatin1String("from")).toString());
    return state;
}

void ChatSession::askKeysOnce(const QString& account) const
{
    // The own list is asked for on its own schedule.
    const QString name = account.trimmed().toLower();
    if (name.isEmpty() || ChatCore::sameDevice(name, myUsername_) || keysAsked_.contains(name))
        return;
    keysAsked_.insert(name);
    api_.fetchUserPublicKeys(account.trimmed());
}

QString ChatSession::openedText(const QJsonObject& item) const
{
    return ChatCore::displayText(item, decryptor(), QString());
}

QList<ChatCore::HistoryRow> ChatSession::historyRows(const QString& peer, const QJsonArray& items, const QDateTime& now,
                                                     Language language, ChatFormat::ClockStyle clock,
                                                     qsizetype localFrom) const
{
    ChatCore::ProofCheck proof;
    if (proofsChecked) {
        proof = [&](const QJsonObject& item, qsizetype index) {
            return localFrom >= 0 && index >= localFrom ? MessageProof::State::Verified : proofOf(peer, item);
        };
    }
    const QList<ChatCore::HistoryEntry> entries =
        ChatCore::historyEntries(items, myUsername_, decryptor(), now, language, lockContext(), proof);
    return ChatCore::historyRows(ChatCore::withNotices(entries, noticeEntries(peer, language)), now.date(), language,
                                 clock);
}

QList<ChatCore::HistoryRow> ChatSession::historyRows(const QJsonArray& items, const QDateTime& now, Language language,
                                                     ChatFormat::ClockStyle clock) const
{
    const QList<ChatCore::HistoryEntry> entries =
        ChatCore::historyEntries(items, myUsername_, decryptor(), now, language, lockContext());
    return ChatCore::historyRows(entries, now.date(), language, clock);
}

bool ChatSession::checkedSignature(const QJsonObject& item, const QByteArray& key) const
{
    const QByteArray cacheKey = signatureKey(ChatCore::envelopeIdentity(item), key);
    if (const auto known = signatures_.constFind(cacheKey); known != signatures_.constEnd())
        return *known;
    ++signatureChecks_;
    const bool valid = ChatCrypto::verifyEnvelope(item, key);
    signatures_.insert(cacheKey, valid);
    return valid;
}

QByteArray ChatSession::pinnedKey(const QString& account, const QString& device) const
{
    if (proofsGeneration_ != trustChanges_) {
        proofs_.clear();
        pinnedKeys_.clear();
        proofsGeneration_ = trustChanges_;
    }
    const QString cacheKey = account.trimmed().toLower() + QLatin1Char('\n') + device.trimmed().toLower();
    if (const auto known = pinnedKeys_.constFind(cacheKey); known != pinnedKeys_.constEnd())
        return *known;
    QByteArray key;
    const bool own = ChatCore::sameDevice(account, myUsername_);
    if (own && ChatCore::sameDevice(device, deviceId())) {
        key = ChatCrypto::decodeBase64(ownPublicKey_);
    } else {
        const QJsonArray keys = own ? myDeviceKeys_ : contactKeys_.value(account.trimmed().toLower());
        const QList<DeviceTrust::Device>& pinned =
            own ? trustStore_.own().devices : trustStore_.contact(account).devices;
        for (const QJsonValue& value : keys) {
            const QJsonObject entry = value.toObject();
            if (!ChatCore::sameDevice(entry.value(QLatin1String("deviceId")).toString(), device))
                continue;
            const QByteArray listed =
                ChatCrypto::decodeBase64(entry.value(QLatin1String("publicKeyBase64")).toString());
            const QString fingerprint = ChatCrypto::publicKeyFingerprint(listed);
            // Only a key the trust store pinned for that very device.
            if (!fingerprint.isEmpty()
                && std::any_of(pinned.begin(), pinned.end(), [&](const DeviceTrust::Device& known) {
                       return ChatCore::sameDevice(known.id, device) && known.fingerprint == fingerprint;
                   })) {
                key = listed;
                break;
            }
        }
    }
    pinnedKeys_.insert(cacheKey, key);
    return key;
}

bool ChatSession::devicesKnown(const QString& account, const QString& device) const
{
    if (ChatCore::sameDevice(account, myUsername_))
        return ChatCore::sameDevice(device, deviceId()) || ownListFetched_.isValid();
    return contactKeys_.contains(account.trimmed().toLower());
}

MessageProof::State ChatSession::proofOf(const QString& peer, const QJsonObject& item) const
{
    if (proofsGeneration_ != trustChanges_) {
        proofs_.clear();
        pinnedKeys_.clear();
        proofsGeneration_ = trustChanges_;
    }
    const bool signedItem = ChatCrypto::isSigned(item);
    // A signature is checked once per envelope while the devices stay as they are.
    const QByteArray cacheKey = ChatCore::envelopeIdentity(item) + '\n' + peer.toLower().toUtf8();
    MessageProof::State state;
    if (const auto known = proofs_.constFind(cacheKey); signedItem && known != proofs_.constEnd()) {
        state = *known;
    } else {
        const MessageProof::Context context{
            myUsername_,
            peer,
            [this](const QString& a, const QString& d) { return pinnedKey(a, d); },
            [this](const QString& a, const QString& d) { return devicesKnown(a, d); },
            [this](const QJsonObject& i, const QByteArray& key) { return checkedSignature(i, key); },
            [this](const QString& a, const QDateTime& at) {
                const QDateTime first = firstSignedOf(a);
                return first.isValid() && (!at.isValid() || first < at);
            }};
        state = MessageProof::check(item, context);
        if (signedItem) {
            if (state != MessageProof::State::Unchecked)
                proofs_.insert(cacheKey, state);
        }
    }
    if (state == MessageProof::State::Verified) {
        const QString author = item.value(QLatin1String("from")).toString().trimmed().toLower();
        const QDateTime at =
            QDateTime::fromString(item.value(QLatin1String("createdAt")).toString(), Qt::ISODateWithMs);
        const QDateTime first = firstSignedOf(author);
        if (at.isValid() && (!first.isValid() || at < first)) {
            firstSigned_.insert(author, at);
            // Kept in the trust file soon, off this (const) path.
            if (!firstSignedSave_.isActive())
                firstSignedSave_.start();
        }
    }
    return state;
}

QDateTime ChatSession::firstSignedOf(const QString& account) const
{
    const QString name = account.trimmed().toLower();
    const QDateTime kept = ChatCore::sameDevice(account, myUsername_) ? trustStore_.own().firstSigned
                                                                      : trustStore_.contact(account).firstSigned;
    const QDateTime seen = firstSigned_.value(name);
    if (!seen.isValid())
        return kept;
    return kept.isValid() && kept <= seen ? kept : seen;
}

void ChatSession::keepFirstSigned()
{
    bool changed = false;
    for (auto it = firstSigned_.cbegin(); it != firstSigned_.cend(); ++it) {
        changed |= ChatCore::sameDevice(it.key(), myUsername_) ? trustStore_.recordOwnSigned(it.value())
                                                               : trustStore_.recordSigned(it.key(), it.value());
    }
    // The own account's is written with its list, once that is pinned.
    firstSigned_.clear();
    // Which messages are warnings may change, not what any key is.
    if (changed)
        writeTrust();
}

bool ChatSession::startSend(const QString& peer, const QString& input)
{
    if (!ChatCore::shouldSend(peer, input))
        return false;
    return !outbox_->add(peer, ChatCore::sendText(input)).isEmpty();
}

void ChatSession::onSealWanted(const QString& clientMessageId, const QString& peer, const QString& text)
{
    sealingId_ = clientMessageId;
    pendingSend_ = text;
    pendingPeer_ = peer;
    // Every device of the account gets a copy: a list from long ago may miss one.
    if (!ownFetchPending_ && ownDevicesStale() && !myUsername_.isEmpty())
        refreshOwnDevices();
    api_.fetchUserPublicKeys(peer);
}

void ChatSession::onResealWanted(const QString& clientMessageId, const QString& peer, const QString& text,
                                 const QJsonArray& recipientDevices, const QJsonArray& senderDevices, Language language)
{
    sealingId_ = clientMessageId;
    pendingSend_ = text;
    pendingPeer_ = peer;
    // The own list first, so that the copies go to the devices it names.
    setOwnDeviceKeys(senderDevices);
    handleKeys(peer, recipientDevices, QString(), peer, language);
}

void ChatSession::refuseSealing(const QString& reason)
{
    if (const QString id = std::exchange(sealingId_, QString()); !id.isEmpty())
        outbox_->refuse(id, reason);
    else
        emit sendRefused(reason);
}

void ChatSession::handleKeys(const QString& username, const QJsonArray& keys, const QString& legacyPublicKey,
                             const QString& currentPeer, Language language)
{
    // Whatever asked for the list, what it holds is compared with the devices known.
    if (!myUsername_.isEmpty()) {
        recordKeyList(username, DeviceTrust::presentedDevices(keys, legacyPublicKey));
        // The keys the signatures of `username`'s messages are checked with.
        const QString account = username.trimmed().toLower();
        if (const auto known = contactKeys_.constFind(account); known == contactKeys_.constEnd() || *known != keys) {
            contactKeys_.insert(account, keys);
            ++trustChanges_;
            emit trustChanged(username);
        }
    }
    // The waiting text goes only with the list of the person it was typed to:
    // a list asked for to check another contact's devices is no answer to it.
    // A message of the outbox goes wherever the window is now.
    const QString waiting = username == pendingPeer_ ? pendingSend_ : QString();
    const QString forPeer = sealingId_.isEmpty() ? currentPeer : pendingPeer_;
    const KeysReply reply{username, keys, legacyPublicKey, forPeer, waiting, language};
    const ChatCore::KeysReplyPlan plan =
        ChatCore::planKeysReply(username, keys, legacyPublicKey, forPeer, waiting, ownDevicesForSend(), language);
    switch (plan.action) {
    case ChatCore::KeysReplyPlan::Action::Drop:
        return;
    case ChatCore::KeysReplyPlan::Action::Warn:
        pendingSend_.clear();
        refuseSealing(plan.warning);
        return;
    case ChatCore::KeysReplyPlan::Action::Encrypt:
        pendingSend_.clear();
        if (ownFetchPending_) {
            // The own list is on its way: the copies go to the devices it names.
            waitingForOwnList_ = reply;
            return;
        }
        sealReply(reply);
        return;
    }
}

ChatCore::OwnDevices ChatSession::ownDevicesForSend() const
{
    return ChatCore::OwnDevices{myUsername_, myDeviceKeys_, api_.deviceId(), ownPublicKey_};
}

void ChatSession::sealReply(const KeysReply& reply)
{
    const ChatCore::KeysReplyPlan plan =
        ChatCore::planKeysReply(reply.username, reply.keys, reply.legacyPublicKey, reply.currentPeer, reply.text,
                                ownDevicesForSend(), reply.language);
    if (plan.action != ChatCore::KeysReplyPlan::Action::Encrypt)
        return;
    if (trustStore_.verification(plan.peer) == TrustStore::Verification::Changed) {
        // Not to a device set the user has not seen, without their word.
        holdSend(HeldSend{plan.peer, plan.text, sealingId_});
        refuseSealing(pick(Texts::outboxHeld, reply.language));
        emit sendHeld(plan.peer);
        return;
    }
    encryptAndSend(plan.peer, plan.text, plan.recipientKeys, plan.senderKeys, reply.language);
}

void ChatSession::releaseWaitingSend()
{
    if (std::optional<KeysReply> reply = std::exchange(waitingForOwnList_, std::nullopt))
        sealReply(*reply);
}

void ChatSession::cancelSend()
{
    // The messages held stay held (and "Not sent") for when the conversation is back.
    // A text of no outbox message (a direct send) is dropped with the conversation.
    if (sealingId_.isEmpty()) {
        pendingSend_.clear();
        waitingForOwnList_.reset();
    }
}

void ChatSession::checkContact(const QString& peer)
{
    if (!peer.isEmpty())
        api_.fetchUserPublicKeys(peer);
}

void ChatSession::setOwnDeviceKeys(const QJsonArray& keys)
{
    ownFetchPending_ = false;
    ownListFetched_ = clock_();
    if (registered_ && !keys.isEmpty()) {
        const bool listed = std::any_of(keys.begin(), keys.end(), [this](const QJsonValue& key) {
            return ChatCore::sameDevice(key.toObject().value(QLatin1String("deviceId")).toString(), deviceId());
        });
        // One list may have left before the registration was stored; the next cannot have.
        missingFromOwnList_ = listed ? 0 : missingFromOwnList_ + 1;
        if (missingFromOwnList_ >= kMissingListsForRemoval) {
            registered_ = false;
            emit thisDeviceRemoved();
            return;
        }
        if (!listed)
            refreshOwnDevices();
    }
    // What the list said of the service (a 405 to a removal says otherwise until the next list).
    setDeviceRemovalOffered(api_.connectionFacts().removesDevices);
    // The same list again (the timer's usual answer): nothing to compare, save or show.
    if (keys == myDeviceKeys_ && (trustStore_.ownKnown() || keys.isEmpty())) {
        releaseWaitingSend();
        return;
    }
    const QStringList before = DeviceTrust::deviceSet(DeviceTrust::presentedDevices(myDeviceKeys_));
    myDeviceKeys_ = keys;
    if (myUsername_.isEmpty())
        return;
    const QList<DeviceTrust::Device> presented = DeviceTrust::presentedDevices(keys);
    // Every safety number of the account changes with its devices.
    if (DeviceTrust::deviceSet(presented) != before)
        emit trustChanged(myUsername_);
    const bool firstList = !trustStore_.ownKnown();
    const QList<DeviceTrust::Notice> notices =
        trustStore_.applyOwnKeyList(presented, deviceId(), ownFingerprint_, clock_());
    saveTrust();
    emit ownDeviceListChanged();
    for (const DeviceTrust::Notice& notice : notices) {
        if (notice.change != DeviceTrust::Change::DeviceRemoved)
            openOwnNotices_.append(notice);
    }
    if (!notices.isEmpty())
        emit ownDevicesChanged(notices);
    // The account's devices first seen here, and some of them other than this one.
    if (firstList && trustStore_.ownKnown()
        && std::any_of(presented.begin(), presented.end(), [&](const DeviceTrust::Device& device) {
               return !ChatCore::sameDevice(device.id, deviceId());
           })) {
        joinedAccount_ = true;
        emit joinedAccountWithDevices();
    }
    releaseWaitingSend();
}

void ChatSession::setDeviceRemovalOffered(bool offered)
{
    if (offered == removalOffered_)
        return;
    removalOffered_ = offered;
    emit ownDeviceListChanged();
}

bool ChatSession::removeDevice(const QString& deviceId)
{
    if (deviceId.trimmed().isEmpty() || ChatCore::sameDevice(deviceId, api_.deviceId()))
        return false;
    // Any listed device, one whose key does not parse included.
    if (std::none_of(myDeviceKeys_.begin(), myDeviceKeys_.end(), [&](const QJsonValue& key) {
            return ChatCore::sameDevice(key.toObject().value(QLatin1String("deviceId")).toString(), deviceId);
        }))
        return false;
    api_.removeDeviceKey(deviceId.trimmed());
    return true;
}

void ChatSession::handleDeviceRemoved(const QString& deviceId)
{
    if (myUsername_.isEmpty())
        return;
    bool known = false;
    for (const DeviceTrust::Device& device : trustStore_.own().devices) {
        if (ChatCore::sameDevice(device.id, deviceId)) {
            trustStore_.recordOwnRemoval(device);
            openOwnNotices_.erase(std::remove_if(openOwnNotices_.begin(), openOwnNotices_.end(),
                                                 [&](const DeviceTrust::Notice& notice) {
                                                     return ChatCore::sameDevice(notice.deviceId, device.id)
                                                            || notice.fingerprint == device.fingerprint;
                                                 }),
                                  openOwnNotices_.end());
            known = true;
        }
    }
    saveTrust();
    // The notices of its coming go at once, not with the next list.
    if (known)
        emit ownNoticesChanged();
    refreshOwnDevices();
}

void ChatSession::handleDeviceRemoveFailed(const QString& /*deviceId*/, const QString& message, int status,
                                           Language language)
{
    constexpr int kNotFound = 404;
    constexpr int kMethodNotAllowed = 405;
    if (myUsername_.isEmpty())
        return;
    if (status == kMethodNotAllowed) {
        setDeviceRemovalOffered(false);
        emit deviceRemoveFailed(pick(Texts::securityRemoveUnavailable, language));
        return;
    }
    // Perhaps removed from another device, perhaps never under that id: only
    // a new list, not the refusal, tells whether the account still has it.
    if (status == kNotFound)
        refreshOwnDevices();
    emit deviceRemoveFailed(pick(Texts::securityRemoveFailed, language).arg(message));
}

QDateTime ChatSession::deviceSince() const
{
    QDateTime since;
    for (const DeviceTrust::Device& device : trustStore_.own().devices) {
        if (ChatCore::sameDevice(device.id, deviceId()) && device.fingerprint == ownFingerprint_)
            since = device.firstSeen;
    }
    // The service's time of the registration, where it is earlier than this installation's.
    for (const QJsonValue& value : myDeviceKeys_) {
        const QJsonObject key = value.toObject();
        const QDateTime created = QDateTime::fromString(key.value(QLatin1String("createdAt")).toString(), Qt::ISODate);
        if (ChatCore::sameDevice(key.value(QLatin1String("deviceId")).toString(), deviceId()) && created.isValid()
            && since.isValid() && created < since)
            since = created.toUTC();
    }
    return since;
}

QList<DeviceTrust::Device> ChatSession::ownKnownDevices() const { return DeviceTrust::presentedDevices(myDeviceKeys_); }

QString ChatSession::safetyNumber(const QString& peer) const
{
    return DeviceTrust::safetyNumber(myUsername_, DeviceTrust::fingerprints(ownKnownDevices()), peer,
                                     DeviceTrust::fingerprints(contactDevices(peer)));
}

void ChatSession::markVerified(const QString& peer)
{
    trustStore_.markVerified(peer, DeviceTrust::Device{deviceId(), QString(), ownFingerprint_, clock_()});
    saveTrust();
    // What was held goes to the devices just verified.
    if (trustStore_.verification(peer) == TrustStore::Verification::Verified)
        releaseHeld(peer);
    emit trustChanged(peer);
}

void ChatSession::clearVerified(const QString& peer)
{
    trustStore_.clearVerified(peer);
    saveTrust();
    emit trustChanged(peer);
}

QList<ChatCore::HistoryEntry> ChatSession::noticeEntries(const QString& peer, Language language) const
{
    QList<ChatCore::HistoryEntry> entries;
    for (const DeviceTrust::Notice& notice : trustStore_.contact(peer).notices) {
        ChatCore::HistoryEntry entry;
        entry.text = DeviceTrust::noticeText(notice, peer, language);
        entry.createdAt = notice.at.toLocalTime();
        entry.notice = true;
        entries.append(entry);
    }
    return entries;
}

void ChatSession::holdSend(const HeldSend& send)
{
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [&](const HeldSend& h) {
                                   return !send.clientMessageId.isEmpty() && h.clientMessageId == send.clientMessageId;
                               }),
                held_.end());
    held_.append(send);
}

QList<ChatSession::HeldSend> ChatSession::heldSends(const QString& peer) const
{
    const QList<Outbox::Entry> waiting = outbox_->entries(peer);
    QList<HeldSend> sends;
    for (const HeldSend& send : held_) {
        if (TrustStore::key(send.peer) != TrustStore::key(peer))
            continue;
        // One deleted, or sent by a retry since, is no longer held.
        const bool notSent =
            send.clientMessageId.isEmpty() || std::any_of(waiting.begin(), waiting.end(), [&](const Outbox::Entry& e) {
                return e.clientMessageId == send.clientMessageId && e.state == Outbox::State::NotSent;
            });
        if (notSent)
            sends.append(send);
    }
    return sends;
}

void ChatSession::releaseHeld(const QString& peer)
{
    const QList<HeldSend> sends = heldSends(peer);
    held_.erase(std::remove_if(held_.begin(), held_.end(),
                               [&](const HeldSend& h) { return TrustStore::key(h.peer) == TrustStore::key(peer); }),
                held_.end());
    for (const HeldSend& send : sends) {
        // The list is asked for again: each text goes to the devices it holds now.
        if (outbox_->retry(send.clientMessageId))
            continue;
        pendingSend_ = send.text;
        pendingPeer_ = send.peer;
        api_.fetchUserPublicKeys(send.peer);
    }
}

bool ChatSession::sendAnyway(const QString& peer)
{
    if (heldSends(peer).isEmpty())
        return false;
    trustStore_.clearVerified(peer);
    saveTrust();
    emit trustChanged(peer);
    releaseHeld(peer);
    return true;
}

void ChatSession::dropHeldSend() { held_.clear(); }

DeviceTrust::Summary ChatSession::trustSummary(Language language, ChatFormat::ClockStyle clock) const
{
    DeviceTrust::Summary summary;
    summary.verifiedContacts = trustStore_.verifiedCount();
    const QList<DeviceTrust::Notice>& notices = trustStore_.own().notices;
    for (auto it = notices.rbegin(); it != notices.rend(); ++it)
        summary.ownNotices.append(DeviceTrust::ownNoticeText(*it, language, clock));
    return summary;
}

void ChatSession::loadTrust()
{
    firstSignedSave_.stop();
    firstSigned_.clear();
    trustStore_ = TrustStore();
    trustWritable_ = false;
    ++trustChanges_;
    QString error;
    const QString directory = trustDirectory_.isEmpty() ? ChatCrypto::appDataDirectory(&error) : trustDirectory_;
    if (directory.isEmpty() || myUsername_.isEmpty()) {
        trustPath_.clear();
        return;
    }
    trustPath_ = TrustFile::path(directory, myUsername_);
    TrustFile::Loaded loaded = TrustFile::load(trustPath_);
    trustStore_ = std::move(loaded.store);
    trustWritable_ = AccountFile::writable(loaded.state);
    if (!trustWritable_)
        emit trustStoreProblem(loaded.state, trustPath_);
}

void ChatSession::saveTrust()
{
    ++trustChanges_;
    writeTrust();
}

void ChatSession::writeTrust()
{
    if (!trustWritable_ || trustPath_.isEmpty())
        return;
    if (!TrustFile::save(trustPath_, myUsername_, trustStore_)) {
        // Said once; the session keeps what it knows in memory.
        trustWritable_ = false;
        emit trustStoreProblem(AccountFile::State::Unsaved, trustPath_);
    }
}

void ChatSession::recordKeyList(const QString& account, const QList<DeviceTrust::Device>& presented)
{
    const bool knownBefore = trustStore_.knows(account);
    const TrustStore::Account before = trustStore_.contact(account);
    trustStore_.applyKeyList(account, presented, clock_());
    if (knownBefore && trustStore_.contact(account) == before)
        return;
    saveTrust();
    emit trustChanged(account);
}

void ChatSession::encryptAndSend(const QString& peer, const QString& text, const QJsonArray& recipientKeys,
                                 const QJsonArray& senderKeys, Language language)
{
    // Every send is a message of the outbox: sealed, signed, kept, then posted.
    if (sealingId_.isEmpty())
        return;
    const ChatCrypto::EncryptedMessage sealed =
        ChatCrypto::encryptForDevices(text, recipientKeys, senderKeys, QByteArray(MessageProof::kTextContent));
    const ChatCore::SendPlan plan = ChatCore::planSend(peer, sealed, language);
    if (!plan.ok) {
        refuseSealing(plan.warning);
        return;
    }
    const ChatCore::OutgoingMessage& m = plan.message;
    QString error;
    const QJsonObject body = MessageProof::signedBody(
        ApiClient::encryptedSendBody(m.to, m.text, m.iv, m.encryptedKey, m.senderEncryptedKey, m.recipientKeys,
                                     m.senderKeys),
        sealed, myUsername_, api_.deviceId(), sealingId_, clock_(), deviceKey_.current(&error), &error);
    if (body.isEmpty()) {
        refuseSealing(ChatFormat::encryptionFailedText(error, language));
        return;
    }
    QStringList sealedFor = DeviceTrust::deviceSet(DeviceTrust::presentedDevices(recipientKeys))
                            + DeviceTrust::deviceSet(DeviceTrust::presentedDevices(senderKeys));
    sealedFor.sort();
    sealedFor.removeDuplicates();
    outbox_->sealed(std::exchange(sealingId_, QString()), body, sealedFor);
}

void ChatSession::handleKeysFailed(const QString& message, int status)
{
    // A check of the known devices that failed is tried again at the next opening.
    if (pendingSend_.isEmpty())
        return;
    pendingSend_.clear();
    if (const QString id = std::exchange(sealingId_, QString()); !id.isEmpty())
        outbox_->sealFailed(id, OutboxPolicy::Failure{status, message, {}});
}

QList<ChatCore::DeviceRow> ChatSession::ownDevices() const { return ChatCore::deviceRows(myDeviceKeys_, deviceId()); }

void ChatSession::clearCaches()
{
    openedTexts_.clear();
    ++session_;
    emit cachesCleared();
}
