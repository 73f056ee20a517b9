/*
 * Gathers pointers to the widgets of a finished window in one pass, when it is constructed. The
 * large pieces are found in the object tree by type or object name, and the smaller ones are
 * copied from the components found that way. The result is a snapshot: widgets made or replaced
 * later are not picked up, and the pointers dangle once the window is destroyed.
 */
#pragma once

#include "ui/auth/authpage.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/chat/historyview.h"
#include "ui/chat/messagefield.h"
#include "ui/profile/profilefooter.h"
#include "ui/servers/serversrail.h"
#include "ui/shell/mainwindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

// The widgets of a window as the screenshot tool, the end-to-end client and
// the tests reach them from outside: by object name, and through the
// component that owns them. Nothing here is the window's own: it keeps no
// list of its widgets for others. Pointers stay owned by the window.
struct WindowParts
{
    // Leaves every pointer null until a built window's parts are assigned over it.
    WindowParts() = default;
    // The window must already hold its sign-in page, servers rail, chat sidebar, footer and chat
    // page, because their members are read here directly. A stack, page or timer missing by name
    // merely leaves its pointer null.
    explicit WindowParts(MainWindow& window)
        : api(&window.serviceClient()), pageStack(window.findChild<QStackedWidget*>(QStringLiteral("pageStack"))),
          authPage(window.findChild<AuthPage*>()), mainPage(window.findChild<QWidget*>(QStringLiteral("mainPage"))),
          centerStack(window.findChild<QStackedWidget*>(QStringLiteral("centerStack"))),
          emptyState(window.findChild<QWidget*>(QStringLiteral("emptyState"))), chatPage(window.findChild<ChatPage*>()),
          sideFooter(window.findChild<ProfileFooter*>()),
          refreshTimer(window.findChild<QTimer*>(QStringLiteral("refreshTimer")))
    {
        // The field has the plain widget type, but findChild looked for an AuthPage, so the cast
        // goes back to the type that was found. The footer and chat page below follow the same
        // pattern.
        auto* auth = static_cast<AuthPage*>(authPage);
        langCombo = auth->langCombo;
        usernameInput = auth->usernameInput;
        passwordInput = auth->passwordInput;
        rememberCheck = auth->rememberCheck;
        authError = auth->authError;
        primaryButton = auth->primaryButton;
        ghostButton = auth->ghostButton;
        // The rail's own buttons share the sheet's name: messages, create server, settings.
        if (auto* rail = window.findChild<QWidget*>(QStringLiteral("rail"))) {
            // Direct children only, so buttons nested deeper in the rail under the same name are
            // not counted.
            const auto buttons =
                rail->findChildren<QPushButton*>(QStringLiteral("railBtn"), Qt::FindDirectChildrenOnly);
            // The buttons are told apart by position alone. With any other number all three
            // pointers stay null instead of naming the wrong button.
            if (buttons.size() == 3) {
                railMessagesButton = buttons.at(0);
                addServerButton = buttons.at(1);
                railSettingsButton = buttons.at(2);
            }
        }
        serversContainer = window.findChild<ServersRail*>()->serversContainer;
        auto* sidebar = window.findChild<ChatSidebar*>();
        sideSearch = sidebar->sideSearch;
        searchResults = sidebar->searchResults;
        dmList = sidebar->dmList;
        auto* footer = static_cast<ProfileFooter*>(sideFooter);
        footerAvatar = footer->footerAvatar;
        myStatus = footer->myStatus;
        myName = footer->myName;
        auto* page = static_cast<ChatPage*>(chatPage);
        msgInput = page->msgInput;
        sendButton = page->sendButton;
        messageList = page->messageList;
        centerTitle = page->centerTitle;
    }

    ApiClient* api = nullptr;
    QStackedWidget* pageStack = nullptr;
    QWidget* authPage = nullptr;
    QWidget* mainPage = nullptr;
    QStackedWidget* centerStack = nullptr;
    QWidget* emptyState = nullptr;
    QWidget* chatPage = nullptr;
    QWidget* sideFooter = nullptr;
    QTimer* refreshTimer = nullptr;
    QComboBox* langCombo = nullptr;
    QLineEdit* usernameInput = nullptr;
    QLineEdit* passwordInput = nullptr;
    QCheckBox* rememberCheck = nullptr;
    QLabel* authError = nullptr;
    QPushButton* primaryButton = nullptr;
    QPushButton* ghostButton = nullptr;
    QPushButton* railMessagesButton = nullptr;
    QPushButton* addServerButton = nullptr;
    QPushButton* railSettingsButton = nullptr;
    QWidget* serversContainer = nullptr;
    QLineEdit* sideSearch = nullptr;
    QListWidget* searchResults = nullptr;
    QListWidget* dmList = nullptr;
    QLabel* footerAvatar = nullptr;
    QLabel* myStatus = nullptr;
    QLabel* myName = nullptr;
    MessageField* msgInput = nullptr;
    QPushButton* sendButton = nullptr;
    HistoryView* messageList = nullptr;
    QLabel* centerTitle = nullptr;
};
