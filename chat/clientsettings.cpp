/*
 * Each getter and setter opens a temporary default QSettings and touches one fixed key, so nothing
 * is cached in the object, and the organisation and application names must be set before the first
 * call or the values land elsewhere.
 */
#include "chat/clientsettings.h"

#include <QSettings>

namespace {
// These strings are the stored format: after a rename, values saved under the old key are no
// longer found.
const QString kServiceAddressKey = QStringLiteral("service/address");
const QString kRememberKey = QStringLiteral("session/remember");
const QString kLastUsernameKey = QStringLiteral("session/lastUsername");
const QString kLanguageKey = QStringLiteral("language");
const QString kWindowGeometryKey = QStringLiteral("window/geometry");
} // namespace

QString ClientSettings::serviceAddress() const { return QSettings().value(kServiceAddressKey).toString(); }

void ClientSettings::setServiceAddress(const QString& origin) { QSettings().setValue(kServiceAddressKey, origin); }

QString ClientSettings::lastUsername() const { return QSettings().value(kLastUsernameKey).toString(); }

void ClientSettings::setLastUsername(const QString& username) { QSettings().setValue(kLastUsernameKey, username); }

bool ClientSettings::rememberSession() const { return QSettings().value(kRememberKey, false).toBool(); }

void ClientSettings::setRememberSession(bool remember) { QSettings().setValue(kRememberKey, remember); }

QByteArray ClientSettings::windowGeometry() const { return QSettings().value(kWindowGeometryKey).toByteArray(); }

void ClientSettings::setWindowGeometry(const QByteArray& geometry)
{
    QSettings().setValue(kWindowGeometryKey, geometry);
}

void ClientSettings::setLanguage(Language language)
{
    // Anything but English is stored as "sv", so a third language needs its own branch here.
    QSettings().setValue(kLanguageKey, language == Language::English ? QStringLiteral("en") : QStringLiteral("sv"));
}
