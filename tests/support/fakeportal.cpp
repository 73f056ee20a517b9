/*
 * Serves one colour scheme over D-Bus, through a named connection that start() opens and change()
 * looks up again to send its signal.
 */
#include "tests/support/fakeportal.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
} // namespace

bool FakePortal::start(const QString& address)
{
    QDBusConnection bus = QDBusConnection::connectToBus(address, QString::fromLatin1(kConnection));
    return bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots)
           && bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

void FakePortal::change(uint to)
{
    scheme = to;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("SettingChanged"));
    // The signal carries the value in a single variant, whereas Read wraps it in two.
    signal << kGroup << kKey << QVariant::fromValue(QDBusVariant(scheme));
    QDBusConnection(QString::fromLatin1(kConnection)).send(signal);
}

QDBusVariant FakePortal::Read(const QString& group, const QString& key)
{
    // Counted before the key is compared, so calls for other settings count too; those are
    // answered with an empty string.
    ++reads;
    if (group != kGroup || key != kKey)
        return QDBusVariant(QVariant::fromValue(QDBusVariant(QString())));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(scheme)));
}
