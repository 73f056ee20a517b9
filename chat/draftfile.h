#pragma once

#include "crypto/chatcrypto.h"

#include <QByteArray>
#include <QHash>
#include <QString>

// The drafts of one account kept across a restart: the texts typed but not
// sent, one per conversation. They are sealed as one envelope for this device
// alone (its own public key wraps the message key), so the file never holds a
// plain text; only this device's private key opens it. One file per account in
// this installation's data home, written in one step, readable by the owner
// only, through the account-file layer that never follows a link.
namespace DraftFile {

using Texts = QHash<QString, QString>; // peer → text

// The file of `account` in `directory`.
QString path(const QString& directory, const QString& account);

// The sealed file contents; empty when the texts could not be sealed (no key).
QByteArray seal(const Texts& texts, const QString& deviceId, const QString& publicKeyBase64);
// What `bytes` held for `deviceId`; empty when it does not open with `key`.
Texts open(const QByteArray& bytes, const QString& deviceId, const ChatCrypto::PrivateKey& key);

// Writes the texts, or removes the file when there are none. False when
// nothing could be written (no key, a refused path).
bool save(const QString& path, const Texts& texts, const QString& deviceId, const QString& publicKeyBase64);
Texts load(const QString& path, const QString& deviceId, const ChatCrypto::PrivateKey& key);
// Removes the file (Save drafts was switched off); false when something stays.
bool remove(const QString& path);

} // namespace DraftFile
