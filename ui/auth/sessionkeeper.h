#pragma once

#include "chat/pollbackoff.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class ApiClient;
class SecretStore;

// "Remember me" across restarts: after a sign-in with it checked, the session
// cookie goes into the desktop's secret store (never anywhere else), one per
// service address and installation (its device identifier: another data home
// of the same desktop user has its own, and never takes up this one's
// session); the next start takes it up and asks the service whose it is
// before anything is shown; one the service did not answer (no connection,
// or the service unavailable) is asked again with the polls' back-off until
// it answers, or until the user signs in another way. An entry kept under the address alone, by an
// older client, cannot be told apart from another installation's: it is
// never taken up, and goes when a session is kept or forgotten here. Signing out, or a sign-in without the box,
// deletes it. Without a store nothing is kept, and that is said once.
class SessionKeeper : public QObject
{
    Q_OBJECT

public:
    explicit SessionKeeper(ApiClient& api, QObject* parent = nullptr);

    // The store to use (kept by the caller, outliving this); null (the
    // default) keeps nothing and says nothing. A desktop without a secret
    // store has a store whose every call answers Unavailable.
    void setStore(SecretStore* store);
    bool hasStore() const { return store_ != nullptr; }

    // Reads the session kept for the address in force and, when there is one,
    // takes it up: the service's answer arrives as the client's meLoaded, or
    // as resumeFailed.
    void resume();
    bool isResuming() const { return resuming_; }
    // A resume the service did not answer waits to be asked again.
    bool isRetrying() const { return retryTimer_.isActive(); }

    // The service confirmed a sign-in. A password sign-in keeps its session
    // when `remember`, and otherwise deletes whatever was kept before; a
    // resumed one changes nothing.
    void signedIn(bool remember);
    // The user signed out: the kept session goes.
    void forget();

    // The name under which the session of `origin` is kept by the
    // installation of device `installation`.
    static QString keyFor(const QString& origin, const QString& installation);
    // The name an older client kept it under, for the address alone.
    static QString legacyKeyFor(const QString& origin);

signals:
    // A kept session was found and is being checked with the service.
    void resumeStarted();
    // It could not be taken up; `message` says why, in the current language.
    void resumeFailed(bool sessionEnded, QString message);
    // The service did not answer; it is asked again after a wait.
    void resumeRetrying(QString message);
    // The store holds no session for this installation and service.
    void nothingKept();
    // The session cannot be remembered on this desktop; emitted once.
    void cannotRemember();

private:
    void onResumeFailed(const QString& message, int status);
    void noteUnavailable();
    QString key() const;
    void removeKept(const QString& origin);

    ApiClient& api_;
    SecretStore* store_ = nullptr;
    void retry();

    bool resuming_ = false;
    QByteArray retrying_; // the kept session asked for again, while the service does not answer
    QString retryOrigin_; // the address it is kept for
    QTimer retryTimer_;
    PollBackoff backoff_;
    bool unavailableSaid_ = false;
};
