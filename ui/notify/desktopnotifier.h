#pragma once

#include "chat/notificationpolicy.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

// Desktop notifications through the freedesktop notification service on the
// session bus (org.freedesktop.Notifications). One notification per
// conversation: a newer one replaces it instead of stacking, and its default
// action asks for that conversation to be opened.
class DesktopNotifier : public QObject
{
    Q_OBJECT

public:
    // The sound the service plays for a notification that has one.
    static constexpr const char* kSoundName = "message-new-instant";
    static constexpr const char* kDefaultAction = "default";

    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // True when a notification service is on the bus. Known without a call:
    // the bus is asked once, without waiting, and then tells of every change.
    bool available() const { return serviceOnBus_; }
    // Shows `notification`, replacing the one of the same conversation.
    void show(const NotificationPolicy::Notification& notification, const QString& openText);
    // Takes back the conversation's notification (it was read), also one still on its way.
    void withdraw(const QString& peer);
    // Takes back every notification shown (nobody is signed in any more).
    void withdrawAll();
    // True while the service shows a notification of `peer` that this object knows the id of.
    bool isShowing(const QString& peer) const { return shownIds_.contains(peer); }

signals:
    // The user chose the notification of `peer`.
    void activated(const QString& peer);

private slots:
    void onActionInvoked(uint id, const QString& action);
    void onClosed(uint id, uint reason);

private:
    struct Waiting
    {
        NotificationPolicy::Notification notification;
        QString openText;
    };
    void send(const NotificationPolicy::Notification& notification, const QString& openText);
    QString peerOf(uint id) const;

    QDBusConnection bus_;
    bool serviceOnBus_ = false;
    QHash<QString, uint> shownIds_; // conversation → the service's id of its notification
    // A conversation whose Notify has not been answered yet waits with its newest
    // notification, so that it replaces the one in flight instead of stacking.
    QHash<QString, bool> inFlight_;
    QHash<QString, Waiting> waiting_;
    // Conversations read while their Notify was on its way: closed once it is answered.
    QSet<QString> withdrawn_;
};
