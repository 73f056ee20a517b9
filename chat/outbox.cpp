/*
 * Sends typed messages one at a time, in the order they were added, and keeps them on disk until
 * the service has them. next() picks the first entry in State::Sending and asks for it to be
 * sealed, or posts the envelope it already has. sealed() saves and posts, and the answer arrives
 * in onPosted(), onDevicesChanged() or failed(). inFlight_ names the one message under way, and
 * answers for another are ignored; waiting_ holds the queue back between attempts.
 */
#include "chat/outbox.h"

#include "api/apiclient.h"
#include "chat/outboxrows.h"

#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

Outbox::Outbox(ApiClient& api, QObject* parent) : QObject(parent), api_(api)
{
    // With this object as its context, the timer does not fire once the outbox is destroyed.
    schedule_ = [this](std::chrono::milliseconds wait, std::function<void()> then) {
        QTimer::singleShot(wait, this, std::move(then));
    };
    random_ = [] { return QRandomGenerator::global()->generateDouble(); };
    // The answers of the posts this outbox makes.
    connect(&api_, &ApiClient::envelopePosted, this, &Outbox::onPosted);
    connect(&api_, &ApiClient::envelopePostFailed, this,
            [this](const QString& id, int status, const QString& message, const QByteArray& retryAfter) {
                failed(id, OutboxPolicy::Failure{status, message, retryAfter});
            });
    connect(&api_, &ApiClient::envelopeDevicesChanged, this, &Outbox::onDevicesChanged);
}

void Outbox::onDevicesChanged(const QString& clientMessageId, const QJsonArray& recipientDevices,
                              const QJsonArray& senderDevices)
{
    // A couple of times per message: lists that change under every attempt are a failure like any other.
    constexpr int kMaxReseals = 2;
    constexpr int kConflict = 409;
    const Entry* entry = find(clientMessageId);
    if (!entry || clientMessageId != inFlight_)
        return;
    // An entry loaded with its envelope has no text to seal again. With text, two conflicts lead
    // to a new seal and the third is a failure.
    if (entry->text.isEmpty() || reseals_ >= kMaxReseals) {
        failed(clientMessageId, OutboxPolicy::Failure{kConflict, pick(Texts::outboxDevicesChanged, language_), {}});
        return;
    }
    // inFlight_ stays set, so the new envelope comes back through sealed() and no other message
    // overtakes it.
    ++reseals_;
    emit resealWanted(clientMessageId, entry->peer, entry->text, recipientDevices, senderDevices, language_);
}

AccountFile::State Outbox::open(const QString& path)
{
    close();
    path_ = path;
    if (path_.isEmpty())
        return AccountFile::State::Missing;
    const OutboxFile::Loaded loaded = OutboxFile::load(path_);
    for (const OutboxFile::Pending& pending : loaded.pending) {
        Entry entry;
        entry.clientMessageId = pending.clientMessageId;
        entry.peer = pending.peer;
        entry.createdAt = pending.createdAt;
        if (pending.envelope.isEmpty()) {
            // Typed before the recipient's keys were known: sealed for them now.
            entry.text = keeper_.reopen ? keeper_.reopen(pending.kept) : QString();
            entry.kept = pending.kept;
            if (entry.text.isEmpty()) {
                // Set aside rather than dropped: save() writes these back, so they may open
                // another time.
                unopened_.append(pending);
                continue;
            }
        } else {
            entry.sealed = pending;
        }
        entries_.append(entry);
    }
    // A file that cannot be used is never written over.
    if (loaded.state == AccountFile::State::Damaged || loaded.state == AccountFile::State::Refused)
        path_.clear();
    // The names are collected first, so a slot that changes entries_ does not disturb the loop
    // that emits.
    QStringList peers;
    for (const Entry& entry : std::as_const(entries_)) {
        if (!peers.contains(entry.peer))
            peers.append(entry.peer);
    }
    for (const QString& peer : std::as_const(peers))
        emit changed(peer);
    next();
    return loaded.state;
}

void Outbox::close()
{
    entries_.clear();
    unopened_.clear();
    path_.clear();
    inFlight_.clear();
    waiting_.reset();
    // A timer already running cannot be called back, but it finds another number here and does
    // nothing.
    ++waits_;
    failures_ = 0;
    reseals_ = 0;
}

QString Outbox::add(const QString& peer, const QString& text)
{
    if (peer.trimmed().isEmpty() || text.trimmed().isEmpty())
        return {};
    Entry entry;
    entry.clientMessageId = OutboxFile::newClientMessageId();
    entry.peer = peer;
    entry.text = text;
    entry.createdAt = clock_().toUTC();
    // On disk from now on, before any key is asked for.
    if (keeper_.keep)
        entry.kept = keeper_.keep(text);
    // Saved before next() starts anything, so a restart finds the message. An entry without kept
    // text is left out of the file until it is sealed.
    entries_.append(entry);
    save();
    emit changed(peer);
    next();
    return entry.clientMessageId;
}

bool Outbox::retry(const QString& clientMessageId)
{
    Entry* entry = find(clientMessageId);
    if (!entry || entry->state != State::NotSent)
        return false;
    // The entry keeps its place in the list, so it goes ahead of messages added later, once
    // nothing is in flight or waiting.
    entry->state = State::Sending;
    entry->reason.clear();
    entry->mendable = true;
    emit changed(entry->peer);
    next();
    return true;
}

bool Outbox::remove(const QString& clientMessageId)
{
    Entry* entry = find(clientMessageId);
    // One on its way may reach the service: only a message not sent is given up.
    if (!entry || entry->state != State::NotSent)
        return false;
    // Copied, because the removal below destroys the entry.
    const QString peer = entry->peer;
    entries_.removeIf([&](const Entry& e) { return e.clientMessageId == clientMessageId; });
    save();
    emit changed(peer);
    return true;
}

QList<Outbox::Entry> Outbox::entries(const QString& peer) const
{
    QList<Entry> out;
    for (const Entry& entry : entries_) {
        if (entry.peer.compare(peer, Qt::CaseInsensitive) == 0)
            out.append(entry);
    }
    return out;
}

// The pointer leads into entries_ and must not be used after an entry is added or removed.
Outbox::Entry* Outbox::find(const QString& clientMessageId)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& entry) { return entry.clientMessageId == clientMessageId; });
    return it == entries_.end() ? nullptr : &*it;
}

void Outbox::next()
{
    // Whatever ends an attempt or a wait has to clear its member and call next() again, or the
    // queue stands still.
    if (!inFlight_.isEmpty() || waiting_)
        return;
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [](const Entry& entry) { return entry.state == State::Sending; });
    if (it == entries_.end())
        return;
    // Set before the signal: a slot may answer at once, and sealed() accepts only the message in
    // flight.
    inFlight_ = it->clientMessageId;
    reseals_ = 0;
    // With the text at hand it is sealed for the devices of now; one from the
    // file goes as it was sealed.
    if (!it->text.isEmpty()) {
        emit sealWanted(it->clientMessageId, it->peer, it->text);
        return;
    }
    post(*it);
}

void Outbox::sealed(const QString& clientMessageId, const QJsonObject& body, const QStringList& sealedFor)
{
    Entry* entry = find(clientMessageId);
    if (!entry || clientMessageId != inFlight_)
        return;
    // Sealed again for the same devices: the envelope kept goes, and the file stays as it is.
    if (!entry->sealed || entry->sealed->sealedFor != sealedFor) {
        // Saved before the post, so after a restart this same envelope goes out again, not one
        // sealed anew.
        entry->sealed = OutboxFile::Pending{entry->clientMessageId, entry->peer, entry->createdAt, body, sealedFor, {}};
        save();
    }
    post(*entry);
}

void Outbox::sealFailed(const QString& clientMessageId, const OutboxPolicy::Failure& failure)
{
    failed(clientMessageId, failure);
}

// Gives up on this message and lets the next one go, with the failure count back at zero. The file
// is not touched, so the message stays in it until it is posted or removed.
void Outbox::refuse(const QString& clientMessageId, const QString& reason, bool mendable)
{
    Entry* entry = find(clientMessageId);
    if (!entry || clientMessageId != inFlight_)
        return;
    inFlight_.clear();
    failures_ = 0;
    reseals_ = 0;
    entry->state = State::NotSent;
    entry->reason = reason;
    entry->mendable = mendable;
    emit changed(entry->peer);
    next();
}

// The entry must have its envelope. That holds for both callers: sealed() has just set it, and
// next() comes here only for an entry without text, which was loaded with one.
void Outbox::post(const Entry& entry) { api_.postEnvelope(entry.clientMessageId, entry.sealed->envelope); }

void Outbox::onPosted(const QString& clientMessageId, const QJsonObject& answer)
{
    Entry* entry = find(clientMessageId);
    if (!entry || clientMessageId != inFlight_)
        return;
    const QString peer = entry->peer;
    // The stored message is built from the envelope sent; the answer supplies just its id and
    // time.
    QJsonObject message = OutboxRows::listedEnvelope(entry->sealed->envelope);
    for (const char* member : {"id", "createdAt"})
        message.insert(QLatin1String(member), answer.value(QLatin1String(member)));
    inFlight_.clear();
    failures_ = 0;
    reseals_ = 0;
    entries_.removeIf([&](const Entry& e) { return e.clientMessageId == clientMessageId; });
    // The file forgets the message before anyone is told, so a restart from here on does not send
    // it again.
    save();
    emit stored(peer, clientMessageId, message);
    emit changed(peer);
    next();
}

void Outbox::failed(const QString& clientMessageId, const OutboxPolicy::Failure& failure)
{
    Entry* entry = find(clientMessageId);
    if (!entry || clientMessageId != inFlight_)
        return;
    const OutboxPolicy::Decision decision =
        OutboxPolicy::afterFailure(failure, failures_, random_(), clock_(), language_);
    switch (decision.next) {
    case OutboxPolicy::Next::Retry: {
        // The entry stays in State::Sending, so next() can pick it up after the wait.
        inFlight_.clear();
        ++failures_;
        waiting_ = decision.wait;
        // Each wait has its own number. If wait 5 is cut short, waits_ becomes 6, and the timer of
        // wait 5 no longer matches and cannot end a later wait early.
        const quint64 wait = ++waits_;
        schedule_(decision.wait, [this, wait] {
            if (wait != waits_)
                return;
            waiting_.reset();
            next();
        });
        return;
    }
    case OutboxPolicy::Next::NotSent:
        refuse(clientMessageId, decision.reason, decision.mendable);
        return;
    case OutboxPolicy::Next::SignedOut:
        // next() is not called, so the queue rests; the entry remains in State::Sending and in the
        // file.
        inFlight_.clear();
        emit signedOut();
        return;
    }
}

void Outbox::serviceAnswered()
{
    if (!waiting_)
        return;
    // Makes the pending timer void. failures_ is kept, so another failure continues the count
    // instead of starting over.
    ++waits_;
    waiting_.reset();
    next();
}

void Outbox::save()
{
    if (path_.isEmpty())
        return;
    QList<OutboxFile::Pending> kept;
    for (const Entry& entry : std::as_const(entries_)) {
        // The envelope takes precedence over the kept text. An entry with neither lives in memory
        // only.
        if (entry.sealed)
            kept.append(*entry.sealed);
        else if (!entry.kept.isEmpty())
            kept.append(OutboxFile::Pending{entry.clientMessageId, entry.peer, entry.createdAt, {}, {}, entry.kept});
    }
    // Without these, the first save would erase the messages that could not be opened.
    kept += unopened_;
    // A write that fails leaves the messages in memory, still on their way.
    OutboxFile::save(path_, kept);
}
