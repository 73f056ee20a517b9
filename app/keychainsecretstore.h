#pragma once

#include "chat/secretstore.h"

// The desktop's secret store through QtKeychain: the Secret Service on Linux
// (GNOME Keyring, KWallet), the Credential Manager on Windows, the Keychain on
// macOS. Never falls back to a file: without a store every call answers
// Unavailable.
class KeychainSecretStore : public SecretStore
{
public:
    // Secrets are kept under `service` ("Kestrune"), each by its key.
    explicit KeychainSecretStore(QString service = QStringLiteral("Kestrune"));

    void read(const QString& key, Handler done) override;
    void write(const QString& key, const QByteArray& secret, Handler done) override;
    void remove(const QString& key, Handler done) override;

private:
    QString service_;
};
