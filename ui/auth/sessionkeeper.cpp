#include "ui/auth/sessionkeeper.h"

#include "api/apiclient.h"
#include "chat/secretstore.h"

#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

namespace {
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
// From this status on the service is there but cannot serve (502, 503, 504…).
constexpr int kServerError = 500;
} // namespace

SessionKeeper::SessionKeeper(ApiClient& client, QObject* parent) : QObject(parent), api_(client)
{
    connect(&api_, &ApiClient::sessionResumeFailed, this, &SessionKeeper::onResumeFailed);
    retryTimer_.setSingleShot(true);
    retryTimer_.setObjectName(QStringLiteral("resumeRetryTimer"));
    connect(&retryTimer_, &QTimer::timeout, this, &SessionKeeper::retry);
}

void SessionKeeper::setStore(SecretStore* secretStore) { store_ = secretStore; }

QString SessionKeeper::keyFor(const QString& origin, const QString& installation)
{
    return QStringLiteral("session %1 device %2").arg(origin, installation.trimmed());
}

QString SessionKeeper::legacyKeyFor(const QString& origin) { return QStringLiteral("session ") + origin; }

QString SessionKeeper::key() const { return keyFor(api_.baseUrl(), api_.installationId()); }

void SessionKeeper::removeKept(const QString& origin)
{
    const auto ignore = [](SecretStore::Outcome, const QByteArray&) {};
    store_->remove(keyFor(origin, api_.installationId()), ignore);
    store_->remove(legacyKeyFor(origin), ignore);
}

void SessionKeeper::resume()
{
    if (!store_ || resuming_)
        return;
    resuming_ = true;
    QPointer<SessionKeeper> self(this);
    const QString origin = api_.baseUrl();
    store_->read(key(), [self, origin](SecretStore::Outcome outcome, const QByteArray& secret) {
        if (!self)
            return;
        // No store on this desktop: the sign-in page says so before anyone signs in.
        if (outcome == SecretStore::Outcome::Unavailable)
            self->noteUnavailable();
        // Nothing kept, no store, or the address changed meanwhile: the page stays as it is.
        if (outcome != SecretStore::Outcome::Done || secret.isEmpty() || self->api_.baseUrl() != origin) {
            self->resuming_ = false;
            emit self->nothingKept();
            return;
        }
        self->retrying_ = secret;
        self->retryOrigin_ = origin;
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
    if (!ended && (status == 0 || status >= kServerError) && !retrying_.isEmpty()) {
        backoff_.failed(QDateTime::currentDateTimeUtc(), QRandomGenerator::global()->generateDouble());
        retryTimer_.start(std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(backoff_.next())));
        emit resumeRetrying(message);
        return;
    }
    retrying_.clear();
    backoff_.answered();
    // A session the service no longer knows is of no use; one it could not be asked about is kept.
    if (ended && store_)
        store_->remove(key(), [](SecretStore::Outcome, const QByteArray&) {});
    emit resumeFailed(ended, message);
}

void SessionKeeper::retry()
{
    // Signed in another way, or signed out, meanwhile: nothing to take up.
    if (retrying_.isEmpty() || resuming_)
        return;
    // Another address chosen meanwhile: the session is never sent to it.
    if (api_.baseUrl() != retryOrigin_) {
        retrying_.clear();
        backoff_.answered();
        return;
    }
    resuming_ = true;
    api_.resumeSession(retrying_);
}

void SessionKeeper::signedIn(bool remember)
{
    retryTimer_.stop();
    retrying_.clear();
    backoff_.answered();
    if (resuming_) {
        resuming_ = false;
        return;
    }
    // Without a store set (a window in a test or tool) nothing is kept or said.
    if (!store_)
        return;
    if (!remember) {
        removeKept(api_.baseUrl());
        return;
    }
    const QByteArray cookies = api_.sessionCookies();
    if (cookies.isEmpty())
        return;
    // What an older client kept for the address alone is replaced by this.
    store_->remove(legacyKeyFor(api_.baseUrl()), [](SecretStore::Outcome, const QByteArray&) {});
    QPointer<SessionKeeper> self(this);
    store_->write(key(), cookies, [self](SecretStore::Outcome outcome, const QByteArray&) {
        if (self && outcome != SecretStore::Outcome::Done)
            self->noteUnavailable();
    });
}

void SessionKeeper::forget()
{
    resuming_ = false;
    retryTimer_.stop();
    retrying_.clear();
    backoff_.answered();
    if (store_)
        removeKept(api_.baseUrl());
}

void SessionKeeper::noteUnavailable()
{
    if (unavailableSaid_)
        return;
    unavailableSaid_ = true;
    emit cannotRemember();
}
