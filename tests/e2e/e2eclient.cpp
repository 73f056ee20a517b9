// A Kestrune client driven line by line from standard input, for the
// end-to-end test: it builds the real window (offscreen) and performs what a
// person would do, answering each command with one line "ok ..." or
// "fail ...". Its data home comes from the environment, so two processes are
// two installations with their own device identifier and key pair.
//
// Commands (arguments separated by one space; the last one may hold spaces):
//   register NAME PASSWORD      create the account, wait for the main page and this
//                               device's key among the account's own
//   login NAME PASSWORD         the same for an existing account
//   search TEXT                 type TEXT into the search field, wait for results
//   pick NAME                   click the search result for NAME
//   open PEER                   click the conversation row of PEER
//   send TEXT                   type TEXT into the message field and press Return
//   preview PEER TEXT           wait until PEER's row previews TEXT
//   bubble own|peer TEXT        wait until the chat shows TEXT in such a bubble
//   safety PEER                 open the Verify dialog of the open chat with PEER, wait for
//                               both key lists it asks for, answer "ok" and the safety number
//   device                      answer "ok" and this installation's device id
//   own COUNT                   what the own-device timer does, now: ask for the account's
//                               own list, and wait until it holds COUNT devices
//   remove DEVICEID             on the Security page, "Remove" that device and confirm; wait
//                               until the account's list no longer holds it
//   note                        "ok" when the empty state shows the new-device line
//   quit
#include "app/startup.h"
#include "chat/chatsession.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/verifydialog.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace {

constexpr int kStepTimeoutMs = 20000;

struct Driver
{
    MainWindow& window;
    WindowParts w;
    MessageBoxes::Recorder boxes;

    bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kStepTimeoutMs); }

    QString lastBox() const { return boxes.shown().isEmpty() ? QString() : boxes.shown().constLast().text; }

    QListWidgetItem* findItem(QListWidget* list, int role, const QString& value) const
    {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(role).toString() == value)
                return list->item(i);
        return nullptr;
    }

    void click(QListWidget* list, QListWidgetItem* item)
    {
        // The row widget covers the item; a click on the viewport reaches the list.
        const QRect rect = list->visualItemRect(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    }

    bool ownDeviceListed() const
    {
        for (const QJsonValue& key : window.state().myDeviceKeys)
            if (key.toObject().value(QLatin1String("deviceId")).toString() == w.api->deviceId())
                return true;
        return false;
    }

    bool previewShows(const QString& peer, const QString& text) const
    {
        for (int i = 0; i < w.dmList->count(); ++i) {
            QListWidgetItem* item = w.dmList->item(i);
            if (item->data(Qt::UserRole).toString() != peer)
                continue;
            QWidget* row = w.dmList->itemWidget(item);
            auto* preview = row ? row->findChild<QLabel*>(QStringLiteral("conversationPreview")) : nullptr;
            if (preview && preview->toolTip() == text)
                return true;
        }
        return false;
    }

    bool bubbleShows(bool own, const QString& text) const
    {
        for (int i = 0; i < w.messageList->count(); ++i) {
            const ChatCore::HistoryRow& row = w.messageList->rows().rowAt(i);
            if (row.kind == ChatCore::HistoryRow::Kind::Message && row.message.entry.mine == own
                && row.message.entry.text == text)
                return true;
        }
        return false;
    }

    QString safetyNumber(const QString& peer)
    {
        auto* page = qobject_cast<ChatPage*>(w.chatPage);
        if (!page || page->currentPeer() != peer)
            return QStringLiteral("fail the chat with %1 is not open").arg(peer);
        // The dialog asks for both lists again; the number is read once both are in.
        int peerLists = 0;
        int ownLists = 0;
        const QMetaObject::Connection peerAnswer =
            QObject::connect(w.api, &ApiClient::userPublicKeysLoaded, w.api,
                             [&](const QString& username) { peerLists += username == peer ? 1 : 0; });
        const QMetaObject::Connection ownAnswer =
            QObject::connect(w.api, &ApiClient::myDeviceKeysLoaded, w.api, [&] { ++ownLists; });
        VerifyDialog* dialog = page->openVerifyDialog();
        const bool answered =
            dialog && waitFor([&] {
                return peerLists > 0 && ownLists > 0 && !dialog->safetyNumber->property("empty").toBool();
            });
        QObject::disconnect(peerAnswer);
        QObject::disconnect(ownAnswer);
        if (!answered)
            return QStringLiteral("fail no safety number");
        const QString number = dialog->safetyNumber->accessibleDescription();
        dialog->close();
        QCoreApplication::processEvents();
        return QStringLiteral("ok ") + number;
    }

    bool ownDeviceListed(const QString& deviceId) const
    {
        for (const QJsonValue& key : window.state().myDeviceKeys)
            if (key.toObject().value(QLatin1String("deviceId")).toString() == deviceId)
                return true;
        return false;
    }

    QString removeDevice(const QString& deviceId)
    {
        w.railSettingsButton->click();
        SettingsView* view = window.settings();
        if (!view || !view->securityPage)
            return QStringLiteral("fail no Security page");
        QTest::mouseClick(view->securityPage->viewDevicesBtn, Qt::LeftButton);
        QPushButton* remove = nullptr;
        for (QPushButton* button :
             view->securityPage->findChildren<QPushButton*>(QStringLiteral("securityRemoveDevice")))
            if (button->property("deviceId").toString() == deviceId)
                remove = button;
        if (!remove)
            return QStringLiteral("fail no Remove for ") + deviceId;
        if (!remove->isEnabled())
            return QStringLiteral("fail Remove disabled: ") + remove->toolTip();
        boxes.clear();
        QTest::mouseClick(remove, Qt::LeftButton);
        if (boxes.asked().size() != 1)
            return QStringLiteral("fail no confirmation");
        if (!waitFor([&] { return !ownDeviceListed(deviceId) || !boxes.shown().isEmpty(); }))
            return QStringLiteral("fail the device is still listed");
        if (!boxes.shown().isEmpty())
            return QStringLiteral("fail ") + lastBox();
        QTest::mouseClick(view->settingsBackBtn, Qt::LeftButton);
        return QStringLiteral("ok ") + boxes.asked().first().text;
    }

    QString run(const QString& command, const QString& rest)
    {
        if (command == QLatin1String("register") || command == QLatin1String("login")) {
            const QString name = rest.section(QLatin1Char(' '), 0, 0);
            const QString password = rest.section(QLatin1Char(' '), 1);
            w.usernameInput->setText(name);
            w.passwordInput->setText(password);
            QTest::mouseClick(command == QLatin1String("register") ? w.ghostButton : w.primaryButton, Qt::LeftButton);
            if (!waitFor([&] { return w.pageStack->currentWidget() == w.mainPage || !w.authError->isHidden(); }))
                return QStringLiteral("fail no answer to the sign-in");
            if (w.pageStack->currentWidget() != w.mainPage)
                return QStringLiteral("fail ") + w.authError->text();
            // Ready once the service lists this device's key among the account's own.
            if (!waitFor([&] { return ownDeviceListed(); }))
                return QStringLiteral("fail this device's key was not registered");
            return QStringLiteral("ok");
        }
        if (command == QLatin1String("search")) {
            w.sideSearch->setFocus();
            w.sideSearch->setText(rest);
            if (!waitFor([&] { return w.searchResults->isVisible() && w.searchResults->count() > 0; }))
                return QStringLiteral("fail no search results");
            return QStringLiteral("ok %1").arg(w.searchResults->count());
        }
        if (command == QLatin1String("pick")) {
            QListWidgetItem* item = findItem(w.searchResults, Qt::UserRole, rest);
            if (!item)
                return QStringLiteral("fail no result for ") + rest;
            click(w.searchResults, item);
            return w.centerStack->currentWidget() == w.chatPage && w.centerTitle->text() == rest
                       ? QStringLiteral("ok")
                       : QStringLiteral("fail the chat did not open");
        }
        if (command == QLatin1String("open")) {
            if (!waitFor([&] { return findItem(w.dmList, Qt::UserRole, rest) != nullptr; }))
                return QStringLiteral("fail no conversation with ") + rest;
            click(w.dmList, findItem(w.dmList, Qt::UserRole, rest));
            return w.centerTitle->text() == rest ? QStringLiteral("ok") : QStringLiteral("fail the chat did not open");
        }
        if (command == QLatin1String("send")) {
            w.msgInput->setFocus();
            w.msgInput->setText(rest);
            QTest::keyClick(w.msgInput, Qt::Key_Return);
            // Sent once the outbox has handed it to the service (or given up on it).
            const Outbox& outbox = window.chatSession().outbox();
            const auto onItsWay = [&] {
                return std::any_of(outbox.all().begin(), outbox.all().end(),
                                   [](const Outbox::Entry& entry) { return entry.state == Outbox::State::Sending; });
            };
            if (!waitFor([&] { return (w.msgInput->text().isEmpty() && !onItsWay()) || !boxes.shown().isEmpty(); }))
                return QStringLiteral("fail the message was not sent");
            if (!boxes.shown().isEmpty())
                return QStringLiteral("fail ") + lastBox();
            if (!outbox.all().isEmpty())
                return QStringLiteral("fail not sent: ") + outbox.all().constLast().reason;
            return QStringLiteral("ok");
        }
        if (command == QLatin1String("preview")) {
            const QString peer = rest.section(QLatin1Char(' '), 0, 0);
            const QString text = rest.section(QLatin1Char(' '), 1);
            return waitFor([&] { return previewShows(peer, text); }) ? QStringLiteral("ok")
                                                                     : QStringLiteral("fail preview not shown");
        }
        if (command == QLatin1String("bubble")) {
            const bool own = rest.section(QLatin1Char(' '), 0, 0) == QLatin1String("own");
            const QString text = rest.section(QLatin1Char(' '), 1);
            return waitFor([&] { return bubbleShows(own, text); }) ? QStringLiteral("ok")
                                                                   : QStringLiteral("fail bubble not shown");
        }
        if (command == QLatin1String("safety"))
            return safetyNumber(rest);
        if (command == QLatin1String("device"))
            return QStringLiteral("ok ") + w.api->deviceId();
        if (command == QLatin1String("own")) {
            const qsizetype count = rest.toInt();
            window.chatSession().refreshOwnDevices();
            return waitFor([&] { return window.state().myDeviceKeys.size() == count; })
                       ? QStringLiteral("ok")
                       : QStringLiteral("fail the account lists %1 devices").arg(window.state().myDeviceKeys.size());
        }
        if (command == QLatin1String("remove"))
            return removeDevice(rest);
        if (command == QLatin1String("signedout"))
            return waitFor([&] { return w.pageStack->currentWidget() != w.mainPage; })
                       ? QStringLiteral("ok")
                       : QStringLiteral("fail still signed in");
        if (command == QLatin1String("note")) {
            auto* empty = w.emptyState->findChild<QLabel*>(QStringLiteral("emptyNewDeviceNote"));
            return empty && !empty->isHidden() ? QStringLiteral("ok") : QStringLiteral("fail no new-device line");
        }
        return QStringLiteral("fail unknown command ") + command;
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    MainWindow window(1);
    window.resize(1100, 720);
    window.show();
    Driver driver{window, WindowParts(window), {}};

    std::string line;
    while (std::getline(std::cin, line)) {
        const QString text = QString::fromStdString(line).trimmed();
        if (text.isEmpty())
            continue;
        const QString command = text.section(QLatin1Char(' '), 0, 0);
        if (command == QLatin1String("quit"))
            break;
        const QString answer = driver.run(command, text.section(QLatin1Char(' '), 1));
        std::cout << answer.toStdString() << std::endl;
    }
    return 0;
}
