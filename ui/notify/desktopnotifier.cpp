#include "ui/notify/desktopnotifier.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Kestrune");
const QString kDesktopEntry = QStringLiteral("org.kestrune.Kestrune");
// Let the service choose how long a notification stays.
constexpr int kServerTimeout = -1;
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QObject* parent) : QObject(parent), bus(connection)
{
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                SLOT(onActionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

bool DesktopNotifier::available() const
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService).value();
}

void DesktopNotifier::show(const NotificationPolicy::Notification& notification, const QString& openText)
{
    if (inFlight.contains(notification.peer)) {
        waiting.insert(notification.peer, Waiting{notification, openText});
        return;
    }
    send(notification, openText);
}

void DesktopNotifier::send(const NotificationPolicy::Notification& notification, const QString& openText)
{
    inFlight.insert(notification.peer, true);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry},
                      {QStringLiteral("category"), QStringLiteral("im.received")}};
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    call << kAppName << shownIds.value(notification.peer, 0u) << QString() << notification.summary << notification.body
         << QStringList{QString::fromLatin1(kDefaultAction), openText} << hints << kServerTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString peer = notification.peer;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, peer](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        done->deleteLater();
        inFlight.remove(peer);
        if (reply.isValid())
            shownIds.insert(peer, reply.value());
        const auto next = waiting.constFind(peer);
        if (next != waiting.constEnd()) {
            const Waiting again = next.value();
            waiting.erase(next);
            send(again.notification, again.openText);
        }
    });
}

void DesktopNotifier::withdraw(const QString& peer)
{
    waiting.remove(peer);
    const auto found = shownIds.constFind(peer);
    if (found == shownIds.constEnd())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << found.value();
    bus.asyncCall(call);
    shownIds.erase(found);
}

QString DesktopNotifier::peerOf(uint id) const
{
    for (auto it = shownIds.constBegin(); it != shownIds.constEnd(); ++it) {
        if (it.value() == id)
            return it.key();
    }
    return {};
}

void DesktopNotifier::onActionInvoked(uint id, const QString& action)
{
    const QString peer = peerOf(id);
    if (!peer.isEmpty() && action == QLatin1String(kDefaultAction))
        emit activated(peer);
}

void DesktopNotifier::onClosed(uint id, uint)
{
    const QString peer = peerOf(id);
    if (!peer.isEmpty())
        shownIds.remove(peer);
}
