#pragma once

#include <QObject>
#include <QString>

class ApiClient;
class SecretStore;

// "Remember me" across restarts: after a sign-in with it checked, the session
// cookie goes into the desktop's secret store (never anywhere else), one per
// service address; the next start takes it up and asks the service whose it
// is before anything is shown. Signing out, or a sign-in without the box,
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

    // The service confirmed a sign-in. A password sign-in keeps its session
    // when `remember`, and otherwise deletes whatever was kept before; a
    // resumed one changes nothing.
    void signedIn(bool remember);
    // The user signed out: the kept session goes.
    void forget();

    // The name under which the session of `origin` is kept.
    static QString keyFor(const QString& origin);

signals:
    // A kept session was found and is being checked with the service.
    void resumeStarted();
    // It could not be taken up; `message` says why, in the current language.
    void resumeFailed(bool sessionEnded, QString message);
    // The session cannot be remembered on this desktop; emitted once.
    void cannotRemember();

private:
    void onResumeFailed(const QString& message, int status);
    void noteUnavailable();

    ApiClient& api_;
    SecretStore* store_ = nullptr;
    bool resuming_ = false;
    bool unavailableSaid_ = false;
};
