// User search in the sidebar and the two buttons that lead to it.
#include "mainwindow.h"

#include "chatcore.h"

#include <QLineEdit>
#include <QListWidget>

void MainWindow::onSearchTextChanged(const QString& text)
{
    // The same normalised query feeds the test and the request, so what is judged here is exactly
    // what gets searched for.
    const QString query = ChatCore::searchQuery(text);
    // A text that does not qualify also takes away the results of an earlier one, which would
    // otherwise stay on show.
    if (!ChatCore::searchesAsYouType(query)) {
        searchResults->clear();
        searchResults->hide();
        return;
    }
    api.searchUsers(query);
}

void MainWindow::onSearchClicked()
{
    const QString query = ChatCore::searchQuery(sideSearch->text());
    if (ChatCore::searchesOnReturn(query))
        api.searchUsers(query);
}

void MainWindow::onSearchLoaded(const QJsonArray& users)
{
    searchResults->clear();
    for (const ChatCore::SearchResult& result : ChatCore::searchResults(users)) {
        auto* item = new QListWidgetItem(result.text);
        // The username travels in its own role, apart from the text shown; onSearchResultClicked
        // reads it back from there.
        item->setData(ChatCore::kSearchUserRole, result.username);
        searchResults->addItem(item);
    }
    searchResults->setVisible(searchResults->count() > 0);
}

void MainWindow::onSearchFailed(const QString&) { }
void MainWindow::onSearchUserDoubleClicked() { }

void MainWindow::onSearchResultClicked(QListWidgetItem* item)
{
    // A null item and a blank username both end up as an empty string and open nothing. The name
    // is a copy, so it stays valid below even if the list is emptied.
    const QString username = item ? item->data(ChatCore::kSearchUserRole).toString().trimmed() : QString();
    if (username.isEmpty())
        return;
    searchResults->hide();
    sideSearch->clear();
    openConversation(username);
}

void MainWindow::onAddDmClicked()
{
    sideSearch->setFocus();
    sideSearch->clear();
    searchResults->hide();
}

void MainWindow::onEmptyActionClicked() { sideSearch->setFocus(); }
