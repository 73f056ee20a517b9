/*
 * Answers desktop notification calls over D-Bus and keeps what it was told for the test to
 * inspect. start() must succeed first: it opens the named connection through which calls arrive
 * and signals leave. Incoming calls reach the public slots, while the signals are built by hand
 * with the same path and interface.
 */
#include "tests/support/fakenotificationservice.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr uint kClosedByCall = 3; // NotificationClosed's reason for a CloseNotification call
} // namespace

FakeNotificationService::FakeNotificationService(QObject* parent) : QObject(parent) { }

FakeNotificationService::~FakeNotificationService()
{
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
}

bool FakeNotificationService::start(const QString& address, QString* why)
{
    // Set before connecting, so the destructor also drops the connection after a failed start.
    connectionName_ = QStringLiteral("fake-notification-service");
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    if (!bus.isConnected()) {
        *why = QStringLiteral("cannot connect to the test bus: ") + bus.lastError().message();
        return false;
    }
    // The object is registered before the name, so a client that sees the name appear finds the
    // object there.
    if (!bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) || !bus.registerService(kService)) {
        *why = QStringLiteral("cannot take the notification service's name: ") + bus.lastError().message();
        return false;
    }
    return true;
}

uint FakeNotificationService::Notify(const QString& appName, uint replacesId, const QString&, const QString& summary,
                                     const QString& body, const QStringList& actions, const QVariantMap& hints, int)
{
    // A first call with 0 gets id 1; replacing 1 returns 1 again but adds a second record, and the
    // next new one gets 2.
    const uint id = replacesId != 0 ? replacesId : ++lastId_;
    calls_.append({appName, replacesId, summary, body, actions, hints, id});
    return id;
}

void FakeNotificationService::CloseNotification(uint id)
{
    closedIds_.append(id);
    // The signal goes out for whatever id was passed, shown or not.
    QDBusMessage closed = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"));
    closed << id << kClosedByCall;
    QDBusConnection(connectionName_).send(closed);
}

QStringList FakeNotificationService::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("sound")};
}

void FakeNotificationService::invoke(uint id, const QString& action)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    QDBusConnection(connectionName_).send(signal);
}
