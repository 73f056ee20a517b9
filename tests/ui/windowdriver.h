#pragma once

// What a person does in a real window against the real local service, for
// the tests that drive one: sign in, open a conversation by searching.

#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

namespace WindowDriver {

// Signs in (or creates the account) through the sign-in page; true once the
// main page shows and the own device list has come.
inline bool signIn(MainWindow& window, const WindowParts& w, const QString& username, const QString& password,
                   bool createAccount)
{
    w.usernameInput->setText(username);
    w.passwordInput->setText(password);
    QTest::mouseClick(createAccount ? w.ghostButton : w.primaryButton, Qt::LeftButton);
    return QTest::qWaitFor([&] { return w.pageStack->currentWidget() == w.mainPage; })
           && QTest::qWaitFor([&] { return !window.state().myDeviceKeys.isEmpty(); });
}

// Searches for `peer` and clicks the one result; true when its conversation is open.
inline bool openConversationWith(MainWindow& window, const WindowParts& w, const QString& peer)
{
    w.sideSearch->setText(peer);
    QTest::keyClick(w.sideSearch, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return w.searchResults->count() == 1; }))
        return false;
    QTest::mouseClick(w.searchResults->viewport(), Qt::LeftButton, Qt::NoModifier,
                      w.searchResults->visualItemRect(w.searchResults->item(0)).center());
    return window.state().currentPeer == peer;
}

} // namespace WindowDriver
