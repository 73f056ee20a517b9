// The chat page of one conversation: header, history rebuilt from every reply
// for the open peer, grouped by author and time with date separators.
#include "mainwindow.h"

#include "chatcore.h"
#include "chatformat.h"
#include "chatrows.h"
#include "clock.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

// Surrounding blanks are cut first, and a name of nothing but blanks leaves the page as it was.
// The page is shown before the history is asked for, because showChat sets currentPeer, which both
// the request and the later check in onHistoryLoaded use.
void MainWindow::openConversation(const QString& peer)
{
    const QString name = peer.trimmed();
    if (name.isEmpty())
        return;
    showChat(name);
    api.fetchHistory(currentPeer);
}

void MainWindow::showChat(const QString& peer)
{
    currentPeer = peer;
    centerTitle->setText(peer);
    centerSubtitle->setText(ChatFormat::chatSubtitle(isEnglish()));
    peerAvatar->setText(ChatFormat::initials(peer));
    centerStack->setCurrentWidget(chatPage);
    fadeIn(chatPage);
    msgInput->setFocus();
    // The input row may not have its final geometry yet when the page appears.
    QPointer<QLineEdit> input = msgInput;
    // A zero delay runs this once control is back in the event loop, after the page switch. The
    // guarded pointer turns null if the field is deleted before then, and `this` as context drops
    // the call if the window goes.
    QTimer::singleShot(0, this, [input] {
        if (!input || !input->parentWidget() || !input->parentWidget()->layout())
            return;
        input->parentWidget()->layout()->activate();
        input->parentWidget()->updateGeometry();
    });
}

void MainWindow::onHistoryLoaded(const QString& peer, const QJsonArray& items)
{
    // Replies arrive later than their requests, so the reader may have moved on to another
    // conversation. The peer the reply belongs to is compared with the open one, and a reply that
    // does not apply leaves the rows alone.
    if (ChatCore::historyReplyApplies(peer, currentPeer))
        renderHistory(items);
}

// A failed request changes nothing: the rows last rendered stay in place.
void MainWindow::onHistoryFailed(const QString&) { }

void MainWindow::renderHistory(const QJsonArray& items)
{
    const bool english = isEnglish();
    const QDateTime now = Clock::now();
    // Everything the rows are built from goes in here, the date too, so the same messages are
    // built again after midnight. An unchanged refresh returns below without touching the list,
    // which also spares the reader a jump to the bottom.
    ChatCore::ViewInputs inputs{currentPeer, items, myUsername, api.deviceId(), english, now.date()};
    if (!items.isEmpty() && inputs == shownHistory)
        return;
    shownHistory = std::move(inputs);
    messageList->clear();
    if (items.isEmpty())
        return;
    const QList<ChatCore::HistoryEntry> entries = ChatCore::historyEntries(
        items, myUsername, ChatCore::deviceDecryptor(myUsername, api.deviceId()), now, english);
    const QList<ChatCore::HistoryRow> rows = ChatCore::historyRows(entries, now.date(), english);
    for (const ChatCore::HistoryRow& row : rows) {
        QWidget* widget = row.kind == ChatCore::HistoryRow::Kind::Separator
                              ? ChatRows::separatorRow(row.separatorText, messageList)
                              : ChatRows::messageRow(row.message, messageList);
        auto* item = new QListWidgetItem;
        // Without flags a row can be neither selected nor activated as a list item.
        item->setFlags(Qt::NoItemFlags);
        // The list lays rows out by the item's size hint, not by the widget set on it, so the
        // widget's size has to be copied over.
        item->setSizeHint(widget->sizeHint());
        messageList->addItem(item);
        messageList->setItemWidget(item, widget);
    }
    messageList->scrollToBottom();
}
