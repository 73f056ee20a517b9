#pragma once

#include "chat/secretstore.h"

#include <QHash>
#include <QObject>
#include <QTimer>

// A secret store in memory for tests: answers on the next turn of the event
// loop, as a real store does; an unavailable one answers every call so.
// Its content changes at once, when the call is made.
class MemorySecretStore : public SecretStore
{
public:
    void read(const QString& key, Handler done) override
    {
        const bool found = secrets.contains(key);
        const QByteArray secret = secrets.value(key);
        later([this, done, found, secret] {
            done(!available ? Outcome::Unavailable
                 : found    ? Outcome::Done
                            : Outcome::NotFound,
                 available ? secret : QByteArray());
        });
    }
    void write(const QString& key, const QByteArray& secret, Handler done) override
    {
        ++writes;
        if (available)
            secrets.insert(key, secret);
        later([this, done] { done(available ? Outcome::Done : Outcome::Unavailable, QByteArray()); });
    }
    void remove(const QString& key, Handler done) override
    {
        const bool found = secrets.remove(key) > 0;
        later([this, done, found] {
            done(!available ? Outcome::Unavailable : found ? Outcome::Done : Outcome::NotFound, QByteArray());
        });
    }

    bool available = true;
    int writes = 0;
    QHash<QString, QByteArray> secrets;

private:
    // An answer still due when the store goes is never given.
    template <class F> void later(F f) { QTimer::singleShot(0, &pending_, f); }

    QObject pending_;
};
