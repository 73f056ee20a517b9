#pragma once

#include "chat/texts.h"

#include <QByteArray>
#include <QString>

// What the client remembers between runs: the language chosen on the sign-in
// page, the service address last signed in to and whether the user asked to
// stay signed in. The
// preference store (QSettings with the application's identity) holds them;
// the session itself is only ever kept in the desktop's secret store.
class ClientSettings
{
public:
    // The address of the last successful sign-in; empty before the first one.
    QString serviceAddress() const;
    void setServiceAddress(const QString& origin);

    // The account of the last sign-in on this installation (offered in the
    // user name field); empty when nobody has signed in here.
    QString lastUsername() const;
    void setLastUsername(const QString& username);

    // "Remember me" as last chosen at a sign-in.
    bool rememberSession() const;
    void setRememberSession(bool remember);

    // The main window's size and place when it was last closed (the toolkit's
    // own format); empty before the first close.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry);

    // Stores the language under the key start-up reads ("sv" or "en").
    void setLanguage(Language language);
};
