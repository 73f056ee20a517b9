#include "ui/auth/sessionkeeper.h"

#include "api/apiclient.h"
#include "chat/secretstore.h"

#include <QPointer>

namespace {
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
} // namespace

SessionKeeper::SessionKeeper(ApiClient& client, QObject* parent) : QObject(parent), api_(client)
{
    connect(&api_, &ApiClient::sessionResumeFailed, this, &SessionKeeper::onResumeFailed);
}

void SessionKeeper::setStore(SecretStore* secretStore) { store_ = secretStore; }

QString SessionKeeper::keyFor(const QString& origin) { return QStringLiteral("session ") + origin; }

void SessionKeeper::resume()
{
    if (!store_ || resuming_)
        return;
    resuming_ = true;
    QPointer<SessionKeeper> self(this);
    const QString origin = api_.baseUrl();
    store_->read(keyFor(origin), [self, origin](SecretStore::Outcome outcome, const QByteArray& secret) {
        if (!self)
            return;
        // No store on this desktop: the sign-in page says so before anyone signs in.
        if (outcome == SecretStore::Outcome::Unavailable)
            self->noteUnavailable();
        // Nothing kept, no store, or the address changed meanwhile: the page stays as it is.
        if (outcome != SecretStore::Outcome::Done || secret.isEmpty() || self->api_.baseUrl() != origin) {
            self->resuming_ = false;
            return;
        }
        emit self->resumeStarted();
        self->api_.resumeSession(secret);
    });
}

void SessionKeeper::onResumeFailed(const QString& message, int status)
{
    if (!resuming_)
        return;
    resuming_ = false;
    const bool ended = status == kUnauthorized || status == kForbidden;
    // A session the service no longer knows is of no use; one it could not be asked about is kept.
    if (ended && store_)
        store_->remove(keyFor(api_.baseUrl()), [](SecretStore::Outcome, const QByteArray&) {});
    emit resumeFailed(ended, message);
}

void SessionKeeper::signedIn(bool remember)
{
    if (resuming_) {
        resuming_ = false;
        return;
    }
    // Without a store set (a window in a test or tool) nothing is kept or said.
    if (!store_)
        return;
    const QString key = keyFor(api_.baseUrl());
    if (!remember) {
        store_->remove(key, [](SecretStore::Outcome, const QByteArray&) {});
        return;
    }
    const QByteArray cookies = api_.sessionCookies();
    if (cookies.isEmpty())
        return;
    QPointer<SessionKeeper> self(this);
    store_->write(key, cookies, [self](SecretStore::Outcome outcome, const QByteArray&) {
        if (self && outcome != SecretStore::Outcome::Done)
            self->noteUnavailable();
    });
}

void SessionKeeper::forget()
{
    resuming_ = false;
    if (store_)
        store_->remove(keyFor(api_.baseUrl()), [](SecretStore::Outcome, const QByteArray&) {});
}

void SessionKeeper::noteUnavailable()
{
    if (unavailableSaid_)
        return;
    unavailableSaid_ = true;
    emit cannotRemember();
}
