#include "ui/auth/sessionkeeper.h"

#include "api/apiclient.h"
#include "chat/secretstore.h"

#include <QPointer>

namespace {
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
} // namespace

SessionKeeper::SessionKeeper(ApiClient& client, QObject* parent) : QObject(parent), api(client)
{
    connect(&api, &ApiClient::sessionResumeFailed, this, &SessionKeeper::onResumeFailed);
}

void SessionKeeper::setStore(SecretStore* secretStore) { store = secretStore; }

QString SessionKeeper::keyFor(const QString& origin) { return QStringLiteral("session ") + origin; }

void SessionKeeper::resume()
{
    if (!store || resuming)
        return;
    resuming = true;
    QPointer<SessionKeeper> self(this);
    const QString origin = api.baseUrl();
    store->read(keyFor(origin), [self, origin](SecretStore::Outcome outcome, const QByteArray& secret) {
        if (!self)
            return;
        // Nothing kept, no store, or the address changed meanwhile: the page stays as it is.
        if (outcome != SecretStore::Outcome::Done || secret.isEmpty() || self->api.baseUrl() != origin) {
            self->resuming = false;
            return;
        }
        emit self->resumeStarted();
        self->api.resumeSession(secret);
    });
}

void SessionKeeper::onResumeFailed(const QString& message, int status)
{
    if (!resuming)
        return;
    resuming = false;
    const bool ended = status == kUnauthorized || status == kForbidden;
    // A session the service no longer knows is of no use; one it could not be asked about is kept.
    if (ended && store)
        store->remove(keyFor(api.baseUrl()), [](SecretStore::Outcome, const QByteArray&) {});
    emit resumeFailed(ended, message);
}

void SessionKeeper::signedIn(bool remember)
{
    if (resuming) {
        resuming = false;
        return;
    }
    // Without a store set (a window in a test or tool) nothing is kept or said.
    if (!store)
        return;
    const QString key = keyFor(api.baseUrl());
    if (!remember) {
        store->remove(key, [](SecretStore::Outcome, const QByteArray&) {});
        return;
    }
    const QByteArray cookies = api.sessionCookies();
    if (cookies.isEmpty())
        return;
    QPointer<SessionKeeper> self(this);
    store->write(key, cookies, [self](SecretStore::Outcome outcome, const QByteArray&) {
        if (self && outcome != SecretStore::Outcome::Done)
            self->noteUnavailable();
    });
}

void SessionKeeper::forget()
{
    resuming = false;
    if (store)
        store->remove(keyFor(api.baseUrl()), [](SecretStore::Outcome, const QByteArray&) {});
}

void SessionKeeper::noteUnavailable()
{
    if (unavailableSaid)
        return;
    unavailableSaid = true;
    emit cannotRemember();
}
