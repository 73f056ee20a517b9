#pragma once

#include "base/accountfile.h"
#include "crypto/chatcrypto.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// Messages waiting to be posted, kept on disk so that a restart loses none.
// Never a plain text: a message is kept either as the envelope it will be
// posted as, or, while the recipient's keys are not known yet, as its text
// sealed for this device alone (as the drafts are), to be sealed for the
// recipient when the keys come. One file per account in this installation's
// data home, through the account-file layer (written in one step, readable by
// the owner only, never through a link).
namespace OutboxFile {

struct Pending
{
    QString clientMessageId; // 32 hex digits, the same on every attempt
    QString peer;
    QDateTime createdAt;   // when it was typed
    QJsonObject envelope;  // the send body as it will be posted, sealed
    QStringList sealedFor; // the device set it was sealed for ("id fingerprint", sorted)
    // Without an envelope: the text sealed for this device alone (keep()).
    QJsonObject kept;

    bool operator==(const Pending& other) const = default;
};

// A new client message id: 128 random bits as hex.
QString newClientMessageId();

// `text` sealed for this device alone; empty when it could not be (no key).
QJsonObject keep(const QString& text, const QString& deviceId, const QString& publicKeyBase64);
// The text `kept` holds; empty when it does not open with `key`.
QString reopen(const QJsonObject& kept, const QString& deviceId, const ChatCrypto::PrivateKey& key);

QByteArray toJson(const QList<Pending>& pending);
// What reads; an entry that does not read whole (or holds a plain text) is left out.
QList<Pending> fromJson(const QByteArray& json, bool* complete = nullptr);

// The file of `account` in `directory`.
QString path(const QString& directory, const QString& account);

struct Loaded
{
    // Damaged: an entry does not read; the others are used, the file is not written over.
    AccountFile::State state = AccountFile::State::Missing;
    QList<Pending> pending;
};
Loaded load(const QString& path);
bool save(const QString& path, const QList<Pending>& pending);

} // namespace OutboxFile
