/*
 * Shows at most one desktop notification per peer and keeps its id, so that a later one replaces
 * it. The id is known only when the service answers Notify, so one call per peer is under way at a
 * time. Until then show() parks the newest notification in `waiting_` and withdraw() leaves a note
 * in `withdrawn_`; the answer's handler in send() settles both. Signals from the service carry
 * only an id, which peerOf() turns back into a peer.
 */
#include "ui/notify/desktopnotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QVariantMap>

#include <utility>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kAppName = QStringLiteral("Kestrune");
const QString kDesktopEntry = QStringLiteral("org.kestrune.Kestrune");
// Let the service choose how long a notification stays.
constexpr int kServerTimeout = -1;
} // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), bus_(std::move(connection))
{
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    if (!bus_.isConnected())
        return;
    // Whether a service is there is followed, never asked while a message waits:
    // a bus that hangs must not hold the window.
    auto* watcher = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { serviceOnBus_ = !newOwner.isEmpty(); });
    // The watcher reports only changes, so the present state is asked for once, without blocking.
    // An error leaves `serviceOnBus_` as it was.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
        << kService;
    auto* answer = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
    connect(answer, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<bool> reply = *done;
        done->deleteLater();
        if (reply.isValid())
            serviceOnBus_ = reply.value();
    });
}

void DesktopNotifier::show(const NotificationPolicy::Notification& notification, const QString& openText)
{
    // Shown again after it was taken back: the one on its way is replaced, not closed.
    withdrawn_.remove(notification.peer);
    if (inFlight_.contains(notification.peer)) {
        // Overwrites what waited before: if A is on its way and B then C arrive, only C is sent
        // after A.
        waiting_.insert(notification.peer, Waiting{notification, openText});
        return;
    }
    send(notification, openText);
}

void DesktopNotifier::send(const NotificationPolicy::Notification& notification, const QString& openText)
{
    inFlight_.insert(notification.peer, true);
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    QVariantMap hints{{QStringLiteral("desktop-entry"), kDesktopEntry},
                      {QStringLiteral("category"), QStringLiteral("im.received")}};
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QString::fromLatin1(kSoundName));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The second argument is the id to replace, 0 for a new notification. Actions go in pairs of
    // key and label, so the default action's key is followed by its text.
    call << kAppName << shownIds_.value(notification.peer, 0u) << QString() << notification.summary << notification.body
         << QStringList{QString::fromLatin1(kDefaultAction), openText} << hints << kServerTimeout;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    // Copied for the handler, as the reference may be gone by the time the answer arrives.
    const QString peer = notification.peer;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, peer](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<uint> reply = *done;
        done->deleteLater();
        // Cleared before withdraw() below, which would otherwise take the call as still under way
        // and note the peer again.
        inFlight_.remove(peer);
        if (reply.isValid()) {
            // Stored first, because withdraw() looks the id up here to close it.
            shownIds_.insert(peer, reply.value());
            // Read while it was on its way: taken back now that its id is known.
            if (withdrawn_.remove(peer))
                withdraw(peer);
        }
        // Needed when the call failed: a note left behind would close the peer's next
        // notification.
        withdrawn_.remove(peer);
        if (waiting_.contains(peer)) {
            // Taken out before sending, so it goes out once; it replaces the one just shown, whose
            // id is now stored.
            const Waiting again = waiting_.take(peer);
            send(again.notification, again.openText);
        }
    });
}

// Drops what waits, notes the peer if a call is under way, and closes what is already shown. With
// an older notification on screen and a newer one on its way, the older closes now and the newer
// when its id arrives.
void DesktopNotifier::withdraw(const QString& peer)
{
    waiting_.remove(peer);
    if (inFlight_.contains(peer))
        withdrawn_.insert(peer);
    const auto found = shownIds_.constFind(peer);
    if (found == shownIds_.constEnd())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
    call << found.value();
    bus_.asyncCall(call);
    shownIds_.erase(found);
}

void DesktopNotifier::withdrawAll()
{
    waiting_.clear();
    // A copy of the keys, since withdraw() erases from `shownIds_` during the loop.
    const QStringList peers = shownIds_.keys();
    for (const QString& peer : peers)
        withdraw(peer);
}

// Empty when the id is not one held here, for instance another application's notification, and
// both signal handlers then do nothing.
QString DesktopNotifier::peerOf(uint id) const
{
    for (auto it = shownIds_.constBegin(); it != shownIds_.constEnd(); ++it) {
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

// The reason is ignored. Once the id is forgotten, the peer's next notification starts with 0 as a
// new one.
void DesktopNotifier::onClosed(uint id, uint)
{
    const QString peer = peerOf(id);
    if (!peer.isEmpty())
        shownIds_.remove(peer);
}
