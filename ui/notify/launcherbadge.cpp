/*
 * Broadcasts the count as a D-Bus signal and remembers the last number sent, so that repeats cause
 * no bus traffic.
 */
#include "ui/notify/launcherbadge.h"

#include <QDBusMessage>
#include <QVariantMap>

#include <utility>

LauncherBadge::LauncherBadge(QDBusConnection connection, QObject* parent) : QObject(parent), bus_(std::move(connection))
{ }

void LauncherBadge::setCount(int count)
{
    // Clamped before the comparison: -5 counts as 0, and since shown_ starts at -1, even a first 0
    // is sent.
    count = std::max(count, 0);
    if (count == shown_)
        return;
    shown_ = count;
    QDBusMessage update = QDBusMessage::createSignal(QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                                                     QStringLiteral("Update"));
    update << QString::fromLatin1(kAppUri)
           << QVariantMap{{QStringLiteral("count"), qint64(count)}, {QStringLiteral("count-visible"), count > 0}};
    bus_.send(update);
}
