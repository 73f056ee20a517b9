// What happens when the service confirms who is signed in: the key pair is made
// sure of and registered for this device, the main page opens and the periodic
// refresh starts.
#include "mainwindow.h"

#include "chatcrypto.h"
#include "chatformat.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QtDebug>

void MainWindow::onMeLoaded(const QJsonObject& me)
{
    setAuthBusy(false);
    myUsername = ChatFormat::recordedUsername(me);
    footerAvatar->setText(ChatFormat::initials(myUsername));
    myName->setText(myUsername);
    // A new sign-in may bring another account or a new key pair: the first
    // replies after it always rebuild the views.
    shownConversations = {};
    shownHistory = {};

    // Neither failure stops the sign-in; decryption on this device fails later.
    QString error;
    if (ChatCrypto::ensureKeyPair(&error)) {
        const QString publicKey = ChatCrypto::loadPublicKey(&error);
        if (!publicKey.isEmpty())
            api.registerDeviceKey(publicKey);
        else
            qWarning() << "Public key error:" << error;
    } else {
        qWarning() << "Key pair error:" << error;
    }
    api.fetchMyDeviceKeys();

    pageStack->setCurrentWidget(mainPage);
    fadeIn(mainPage);
    api.fetchConversations();
    api.fetchServers();
    if (!refreshTimer->isActive())
        refreshTimer->start();
    showEmptyState();
}

void MainWindow::onDeviceKeyRegistered()
{
    // The own-keys request above usually left before the service had this
    // device's key; without this device in myDeviceKeys every message sent now
    // would carry no copy its author can open. Ask again now that it is there.
    api.fetchMyDeviceKeys();
}

void MainWindow::onDeviceKeyRegisterFailed(const QString& message)
{
    qWarning() << "Device key registration failed:" << message;
}

void MainWindow::onMyDeviceKeysLoaded(const QJsonArray& keys) { myDeviceKeys = keys; }
