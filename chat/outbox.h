#pragma once

#include "chat/chatcore.h"
#include "chat/outboxfile.h"
#include "chat/outboxpolicy.h"
#include "chat/texts.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

class ApiClient;

// The messages typed and not yet stored by the service, in the order typed.
// One at a time, each is sealed (the session asks for the keys and seals:
// sealWanted, answered by sealed or sealFailed), kept on disk sealed before
// its first post, and posted with its client message id until the service
// has it. Until it is sealed for the recipient it is kept on disk sealed for
// this device alone (the keeper), so that a quit or a crash while the keys
// cannot be had loses nothing. A failure that may pass waits (OutboxPolicy) and tries again, at
// once when the service answers another request; one that will not pass
// leaves the message "Not sent" until the user retries or deletes it. The
// plain text is kept in memory only, so that the message is sealed again
// for the devices of the moment at every attempt; one taken up from the file
// after a restart is posted as it was sealed, or, kept for this device only,
// sealed for the recipient first.
class Outbox : public QObject
{
    Q_OBJECT

public:
    enum class State { Sending, NotSent };
    struct Entry
    {
        QString clientMessageId;
        QString peer;
        QString text; // in memory only; empty for one taken up from the file
        QDateTime createdAt;
        State state = State::Sending;
        QString reason;       // why it was not sent
        bool mendable = true; // false: the service refused it and would again (edit it instead)
        std::optional<OutboxFile::Pending> sealed;
        QJsonObject kept; // the text sealed for this device alone, until `sealed`
    };
    // Seals a text for this device alone (empty when it cannot) and opens
    // what it sealed (empty when it does not open).
    struct Keeper
    {
        std::function<QJsonObject(const QString& text)> keep;
        std::function<QString(const QJsonObject& kept)> reopen;
    };
    // Runs `then` after `wait` (a timer; tests run their own).
    using Schedule = std::function<void(std::chrono::milliseconds wait, std::function<void()> then)>;

    explicit Outbox(ApiClient& api, QObject* parent = nullptr);

    // The account's outbox file: what it holds is taken up and posted, and
    // every change is written there. Without a path (or before any) nothing
    // is kept on disk.
    AccountFile::State open(const QString& path);
    // Nobody is signed in: everything in memory is forgotten (the file stays
    // for the next sign-in of the account) and no answer is taken any more.
    void close();

    // A text typed to `peer`: its client message id (empty for a blank text).
    QString add(const QString& peer, const QString& text);
    // A message "Not sent" goes again / is given up; false for any other.
    bool retry(const QString& clientMessageId);
    bool remove(const QString& clientMessageId);

    // The messages waiting for `peer`, in the order typed.
    QList<Entry> entries(const QString& peer) const;
    const QList<Entry>& all() const { return entries_; }
    // The messages not yet stored by the service, those kept on disk for
    // another key of this account included.
    qsizetype waitingCount() const { return entries_.size() + unopened_.size(); }
    // The entry being sealed or posted, empty when none.
    const QString& inFlight() const { return inFlight_; }
    // The wait before the next attempt, while one runs.
    std::optional<std::chrono::milliseconds> waiting() const { return waiting_; }

    // The session's answers to sealWanted: the send body sealed for
    // `sealedFor` (the device set, as OutboxFile keeps it); the keys could
    // not be had (retried like a post); or the text cannot go (no keys,
    // sealing failed), with the reason shown.
    void sealed(const QString& clientMessageId, const QJsonObject& body, const QStringList& sealedFor);
    void sealFailed(const QString& clientMessageId, const OutboxPolicy::Failure& failure);
    void refuse(const QString& clientMessageId, const QString& reason, bool mendable = true);

    // The service answered a request: a waiting attempt goes now.
    void serviceAnswered();

    // Set before open(): without one, a message is on disk only once sealed.
    void setKeeper(Keeper keeper) { keeper_ = std::move(keeper); }
    void setLanguage(Language language) { language_ = language; }
    void setSchedule(Schedule schedule) { schedule_ = std::move(schedule); }
    void setRandom(std::function<double()> random) { random_ = std::move(random); }
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
    void sealWanted(QString clientMessageId, QString peer, QString text);
    // The service refused the post as sealed for device lists that changed:
    // the text is to be sealed again for these lists (answered by sealed,
    // which posts it again with the same client message id).
    void resealWanted(QString clientMessageId, QString peer, QString text, QJsonArray recipientDevices,
                      QJsonArray senderDevices, Language language);
    // The messages waiting for `peer` changed (added, stored, not sent, removed).
    void changed(QString peer);
    // The service has the message: `message` is it as the history will list
    // it (the envelope with the stored id and time; "from" left to the reader).
    void stored(QString peer, QString clientMessageId, QJsonObject message);
    // A 401: the session has ended at the service.
    void signedOut();

private:
    Entry* find(const QString& clientMessageId);
    void next();
    void post(const Entry& entry);
    void onPosted(const QString& clientMessageId, const QJsonObject& answer);
    void failed(const QString& clientMessageId, const OutboxPolicy::Failure& failure);
    void onDevicesChanged(const QString& clientMessageId, const QJsonArray& recipientDevices,
                          const QJsonArray& senderDevices);
    void save();

    ApiClient& api_;
    QList<Entry> entries_;
    // Kept in the file for a device key this one cannot open: written back as read.
    QList<OutboxFile::Pending> unopened_;
    Keeper keeper_;
    QString path_;
    QString inFlight_;
    std::optional<std::chrono::milliseconds> waiting_;
    quint64 waits_ = 0; // counts the waits started, so that a stale one does nothing
    int failures_ = 0;  // failed attempts in a row
    int reseals_ = 0;   // times the message in flight was sealed again for new device lists
    Language language_ = Language::Swedish;
    Schedule schedule_;
    std::function<double()> random_;
    std::function<QDateTime()> clock_ = [] { return QDateTime::currentDateTimeUtc(); };
};
