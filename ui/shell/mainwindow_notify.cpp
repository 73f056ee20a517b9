// The window's part in never missing a message: the unread counts shown on
// the rows, the rail, the title, the tray icon and the launcher entry; the
// desktop notifications; the tray and closing to it.
#include "ui/auth/sessionkeeper.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"

#include "chat/unreadcounts.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/notify/desktopnotifier.h"
#include "ui/notify/launcherbadge.h"
#include "ui/notify/trayicon.h"
#include "ui/notify/unreadtracker.h"
#include "ui/shell/traycheck.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

namespace {
// The rail's total sits over the upper right corner of the messages button.
constexpr int kRailBadgeHeight = 16;
constexpr int kRailBadgeMinWidth = 16;
} // namespace

QString MainWindow::titleWithUnread(int unread)
{
    const QString title = QStringLiteral("Kestrune");
    return unread > 0 ? QStringLiteral("(%1) %2").arg(unread).arg(title) : title;
}

void MainWindow::buildNotifications()
{
    unread_ = new UnreadTracker(api_, session_, this);
    notifier_ = new DesktopNotifier(QDBusConnection::sessionBus(), this);
    launcherBadge_ = new LauncherBadge(QDBusConnection::sessionBus(), this);
    if (TrayCheck::available())
        tray_ = new TrayIcon(language(), this);

    railUnreadBadge_ = new QLabel(railMessagesButton_);
    railUnreadBadge_->setObjectName(QStringLiteral("railUnreadBadge"));
    railUnreadBadge_->setAlignment(Qt::AlignCenter);
    railUnreadBadge_->setMinimumWidth(kRailBadgeMinWidth);
    railUnreadBadge_->setFixedHeight(kRailBadgeHeight);
    // The button's click goes through the badge.
    railUnreadBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    railUnreadBadge_->hide();
}

void MainWindow::connectNotifications()
{
    unread_->setReadingCheck([this](const QString& peer) { return isReading(peer); });
    sidebar_->setUnreadSource([this](const QString& peer) { return unread_->count(peer); });
    connect(unread_, &UnreadTracker::countsChanged, this, &MainWindow::showUnread);
    connect(unread_, &UnreadTracker::arrived, this, &MainWindow::notifyArrival);
    connect(unread_, &UnreadTracker::read, notifier_, &DesktopNotifier::withdraw);
    connect(chatPage_, &ChatPage::newestShown, this, &MainWindow::noteReading);
    connect(notifier_, &DesktopNotifier::activated, this, &MainWindow::bringToFront);
    if (tray_) {
        connect(tray_, &TrayIcon::toggleRequested, this, &MainWindow::toggleFromTray);
        connect(tray_, &TrayIcon::openRequested, this, [this] { bringToFront(QString()); });
        connect(tray_, &TrayIcon::quitRequested, this, &MainWindow::quitFromTray);
        connect(tray_, &TrayIcon::messageChosen, this, &MainWindow::bringToFront);
    }
}

void MainWindow::showAtStart()
{
    // The tray icon is there and a click on it shows the window; but only a
    // remembered session signs in without it, so the window stays hidden only
    // while one is being taken up.
    if (tray_ && preferences_.isOn(Preferences::Switch::StartInTray) && sessionKeeper_->isResuming()) {
        hiddenAtStart_ = true;
        return;
    }
    show();
}

void MainWindow::showForSignIn()
{
    // Started in the tray for a remembered session that did not come: a sign-in is needed.
    if (std::exchange(hiddenAtStart_, false))
        bringToFront(QString());
}

bool MainWindow::isReading(const QString& peer) const
{
    return !peer.isEmpty() && isVisible() && !isMinimized() && isActiveWindow()
           && pageStack_->currentWidget() == mainPage_ && centerStack_->currentWidget() == chatPage_
           && chatPage_->currentPeer().compare(peer, Qt::CaseInsensitive) == 0 && chatPage_->showsNewest();
}

void MainWindow::noteReading()
{
    // Events can come while the window is still being built.
    if (unread_ && chatPage_ && !chatPage_->currentPeer().isEmpty())
        unread_->seen(chatPage_->currentPeer());
}

void MainWindow::showUnread()
{
    const int total = unread_->total();
    sidebar_->showUnread();
    setWindowTitle(titleWithUnread(total));
    railUnreadBadge_->setText(UnreadCounts::badgeText(total));
    railUnreadBadge_->adjustSize();
    railUnreadBadge_->move(railMessagesButton_->width() - railUnreadBadge_->width(), 0);
    railUnreadBadge_->setVisible(total > 0);
    railMessagesButton_->setAccessibleName(total > 0 ? localized(Texts::railMessagesUnread).arg(total)
                                                     : localized(Texts::railMessagesTooltip));
    if (tray_)
        tray_->setCount(total, darkTheme_);
    launcherBadge_->setCount(total);
}

void MainWindow::notifyArrival(const NotificationPolicy::Arrival& arrival)
{
    NotificationPolicy::WindowState window;
    window.active = isActiveWindow();
    window.shown = isVisible() && !isMinimized();
    if (pageStack_->currentWidget() == mainPage_ && centerStack_->currentWidget() == chatPage_)
        window.openPeer = chatPage_->currentPeer();
    const std::optional<NotificationPolicy::Notification> notification =
        NotificationPolicy::decide(preferences_.notificationSettings(), window, arrival, language());
    if (!notification)
        return;
    if (notifier_->available())
        notifier_->show(*notification, localized(Texts::notifyOpenAction));
    else if (tray_)
        tray_->showMessage(notification->peer, notification->summary, notification->body);
}

void MainWindow::bringToFront(const QString& peer)
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
    if (peer.isEmpty() || pageStack_->currentWidget() != mainPage_)
        return;
    railMessagesButton_->setChecked(true);
    railSettingsButton_->setChecked(false);
    openConversation(peer);
}

void MainWindow::toggleFromTray()
{
    if (isVisible() && !isMinimized() && isActiveWindow())
        hide();
    else
        bringToFront(QString());
}

QString MainWindow::waitingAtQuit() const
{
    const qsizetype waiting = session_.outbox().waitingCount();
    if (waiting == 0)
        return {};
    const Language lang = language();
    return waiting == 1 ? pick(Texts::quitWaitingOne, lang) : pick(Texts::quitWaitingMany, lang).arg(waiting);
}

bool MainWindow::confirmQuit()
{
    // Nothing is lost (the outbox is on disk), but the user learns it waits.
    const QString text = waitingAtQuit();
    if (text.isEmpty())
        return true;
    const Language lang = language();
    return MessageBoxes::confirm(this, {text, pick(Texts::trayQuit, lang), pick(Texts::confirmCancel, lang)});
}

void MainWindow::quitFromTray()
{
    if (!quitting_ && !confirmQuit())
        return;
    quitting_ = true;
    close();
    QCoreApplication::quit();
}

void MainWindow::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        noteReading();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    rememberWindowGeometry();
    if (!quitting_ && tray_ && preferences_.isOn(Preferences::Switch::KeepRunningInBackground)) {
        // Still signed in and polling; the tray icon brings it back.
        hide();
        event->ignore();
        return;
    }
    if (!quitting_ && !confirmQuit()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}
