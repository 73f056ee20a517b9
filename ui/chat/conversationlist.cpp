// The sidebar's conversation list, rebuilt from every reply, and the periodic
// refresh that asks for it.
#include "mainwindow.h"

#include "chatcore.h"
#include "chatrows.h"
#include "clock.h"

#include <QListWidget>

void MainWindow::refreshData()
{
    // Both requests only start here; the lists change when their replies arrive. With no
    // conversation open there is no history to ask for.
    api.fetchConversations();
    if (!currentPeer.isEmpty())
        api.fetchHistory(currentPeer);
}

void MainWindow::onConversationsLoaded(const QJsonArray& items)
{
    const QDateTime now = Clock::now();
    // The peer stays empty because the list belongs to no single conversation. An empty reply
    // skips the comparison and so always clears the list.
    ChatCore::ViewInputs inputs{QString(), items, myUsername, api.deviceId(), isEnglish(), now.date()};
    if (!items.isEmpty() && inputs == shownConversations)
        return;
    shownConversations = std::move(inputs);
    dmList->clear();
    const QList<ChatCore::ConversationRow> rows =
        ChatCore::conversationRows(items, ChatCore::deviceDecryptor(myUsername, api.deviceId()), now, isEnglish());
    for (const ChatCore::ConversationRow& row : rows) {
        auto* item = new QListWidgetItem;
        // The peer travels with the item, and onDmItemClicked reads it back from this role to open
        // the conversation.
        item->setData(Qt::UserRole, row.peer);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        // Only the height matters here.
        item->setSizeHint(QSize(0, ChatLayout::kConversationRowHeight));
        dmList->addItem(item);
        dmList->setItemWidget(item, ChatRows::conversationRow(row, dmList));
    }
}

void MainWindow::onConversationsFailed(const QString&) { }
void MainWindow::onConversationSelected() { }

void MainWindow::onDmItemClicked(QListWidgetItem* item)
{
    // A null item or one without a peer gives an empty string, and the click is then ignored.
    const QString peer = item ? item->data(Qt::UserRole).toString().trimmed() : QString();
    if (!peer.isEmpty())
        openConversation(peer);
}
