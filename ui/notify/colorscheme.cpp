/*
 * Turns two sources, the platform's own setting and the desktop portal, into one Preference. The
 * constructor subscribes to changes, and refresh() reads the present value, trying the platform
 * first and the portal only when that is Unknown. Portal values from a reply or a signal both pass
 * through fromPortalValue(), and results from either source end in take(), the one place that
 * stores the preference and emits changed().
 */
#include "ui/notify/colorscheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#ifdef Q_OS_WIN
#include <QGuiApplication>
#endif

#include <utility>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr uint kPrefersDark = 1;
constexpr uint kPrefersLight = 2;

// Read answers the value inside one or two variants, depending on the portal's version.
QVariant unwrapped(QVariant value)
{
    // Each turn peels one layer, and the first value that is not a QDBusVariant ends the loop: a 1
    // inside two variants and a 1 inside one both come out as 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}
} // namespace

ColorScheme::ColorScheme(QDBusConnection connection, QObject* parent) : QObject(parent), bus_(std::move(connection))
{
#ifdef Q_OS_WIN
    // Windows says nothing on D-Bus; its setting is read again when the user comes back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            take(platformPreference());
    });
#endif
    // The slot is found by the names of its types: before anything else in
    // the process has used a QDBusVariant, its name is not known yet and the
    // change signal would never arrive.
    qRegisterMetaType<QDBusVariant>();
    // The string-based SLOT must spell the slot's parameter types as declared, since a mismatch
    // shows only at run time.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                 SLOT(onSettingChanged(QString, QString, QDBusVariant)));
}

ColorScheme::Preference ColorScheme::fromPortalValue(const QVariant& value)
{
    bool number = false;
    // `number` tells a failed conversion from a real 0; here both end as Unknown, as does a 3.
    const uint scheme = unwrapped(value).toUInt(&number);
    if (!number)
        return Preference::Unknown;
    if (scheme == kPrefersDark)
        return Preference::Dark;
    if (scheme == kPrefersLight)
        return Preference::Light;
    return Preference::Unknown;
}

ColorScheme::Preference ColorScheme::fromAppsUseLightTheme(const QVariant& value)
{
    // The flag matters here: toInt() gives 0 when it fails, and 0 means dark, so a missing value
    // would otherwise read as Dark.
    bool number = false;
    const int light = value.toInt(&number);
    if (!number)
        return Preference::Unknown;
    if (light == 0)
        return Preference::Dark;
    if (light == 1)
        return Preference::Light;
    return Preference::Unknown;
}

#ifndef Q_OS_WIN
ColorScheme::Preference ColorScheme::platformPreference() { return Preference::Unknown; }
#endif

void ColorScheme::refresh()
{
    // This path is synchronous: changed() may be emitted before refresh() returns.
    if (const Preference own = platformPreference(); own != Preference::Unknown) {
        take(own);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    call << kGroup << kKey;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* done) {
        const QDBusPendingReply<QDBusVariant> reply = *done;
        // Deleted later because its own signal is still being delivered.
        done->deleteLater();
        // An error reply, such as when no portal runs, counts as Unknown and replaces a preference
        // held before.
        take(reply.isValid() ? fromPortalValue(reply.value().variant()) : Preference::Unknown);
    });
}

void ColorScheme::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The portal sends this signal for other settings too, so both group and key are checked.
    if (group == kGroup && key == kKey)
        take(fromPortalValue(value.variant()));
}

// Stored before the signal, so a slot calling preference() sees the new value. An unchanged value
// emits nothing: a first answer of Unknown is silent, as that is the starting value.
void ColorScheme::take(Preference preference)
{
    if (preference == current_)
        return;
    current_ = preference;
    emit changed(current_);
}
