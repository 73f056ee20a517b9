#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// The desktop's store of secrets (the Secret Service on Linux), behind a small
// interface so that tests and other platforms can put their own in its place.
// Every call answers later, exactly once, through its handler.
class SecretStore
{
public:
    enum class Outcome {
        Done,
        NotFound,    // read or removed: nothing is kept under the key
        Unavailable, // there is no store on this desktop, or it refused
    };
    // `secret` is what was read; empty for the other calls and failures.
    using Handler = std::function<void(Outcome outcome, const QByteArray& secret)>;

    SecretStore() = default;
    SecretStore(const SecretStore&) = delete;
    SecretStore& operator=(const SecretStore&) = delete;
    virtual ~SecretStore() = default;

    virtual void read(const QString& key, Handler done) = 0;
    virtual void write(const QString& key, const QByteArray& secret, Handler done) = 0;
    virtual void remove(const QString& key, Handler done) = 0;
};
