// The service's event channel in the window: while it holds, the conversation
// list and the open conversation are read when a hint says they changed, and
// the refresh timer polls no more (but for a safety refresh now and then).
#include "api/eventstream.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatsidebar.h"
#include "ui/shell/clock.h"
#include "ui/shell/mainwindow.h"

#include <QNetworkInformation>
#include <QRandomGenerator>

namespace {
const QString kKind = QStringLiteral("kind");
} // namespace

void MainWindow::connectEvents()
{
    events_ = new EventStream(api_, this);
    connect(events_, &EventStream::opened, this, [this] {
        channel_.opened(Clock::now());
        catchUp();
    });
    connect(events_, &EventStream::hint, this, &MainWindow::onEventHint);
    connect(events_, &EventStream::closed, this, &MainWindow::onEventsClosed);
    // A new network may leave the held connection dead without a word: a new one at once.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    if (reachability != QNetworkInformation::Reachability::Online
                        || channel_.state() == EventChannelPolicy::State::Off)
                        return;
                    channel_.networkChanged();
                    tickEvents();
                });
    }
}

void MainWindow::startEvents()
{
    channel_.signedIn();
    events_->open();
}

void MainWindow::stopEvents()
{
    channel_.signedOut();
    events_->close();
}

void MainWindow::tickEvents()
{
    if (channel_.attemptDue(Clock::now())) {
        channel_.attempting();
        events_->open();
    }
}

bool MainWindow::pollWanted()
{
    tickEvents();
    if (channel_.polling())
        return true;
    const QDateTime now = Clock::now();
    if (!channel_.safetyRefreshDue(now))
        return false;
    channel_.refreshed(now);
    return true;
}

void MainWindow::catchUp()
{
    sidebar_->refresh();
    chatPage_->pollHistory();
}

void MainWindow::onEventHint(const QJsonObject& hint)
{
    const QString kind = hint.value(kKind).toString();
    if (kind == QLatin1String("messages")) {
        // Only the list tells the counts of the others; the open conversation reads its delta.
        sidebar_->refresh();
        if (hint.value(QStringLiteral("peer")).toString() == chatPage_->currentPeer())
            chatPage_->pollHistory();
    } else if (kind == QLatin1String("devices")) {
        const QString account = hint.value(QStringLiteral("account")).toString();
        if (account == session_.username())
            session_.refreshOwnDevices();
        else if (account == chatPage_->currentPeer())
            session_.checkContact(account);
    } else if (kind == QLatin1String("resync")) {
        catchUp();
    }
    // "ready" opened the channel (catchUp above); other kinds are a newer service's.
}

void MainWindow::onEventsClosed(int status)
{
    switch (channel_.closed(status, Clock::now(), QRandomGenerator::global()->generateDouble())) {
    case EventChannelPolicy::Loss::SignIn:
        endSessionByService();
        return;
    case EventChannelPolicy::Loss::Retry:
        // Polling again meanwhile, at once: its failures show the offline bar as before.
        refreshData();
        return;
    case EventChannelPolicy::Loss::Poll:
        return;
    }
}
