// Signed-in bootstrap, conversation list, chat view, sending and search.
// The bodies come with the messaging work; the empty failure slots stay empty
// on purpose: a failed search, list or history request changes nothing.
#include "mainwindow.h"

void MainWindow::onMeLoaded(const QJsonObject&) {}
void MainWindow::onSearchClicked() {}
void MainWindow::onSearchLoaded(const QJsonArray&) {}
void MainWindow::onSearchFailed(const QString&) {}
void MainWindow::onConversationSelected() {}
void MainWindow::onConversationsLoaded(const QJsonArray&) {}
void MainWindow::onConversationsFailed(const QString&) {}
void MainWindow::onHistoryLoaded(const QString&, const QJsonArray&) {}
void MainWindow::onHistoryFailed(const QString&) {}
void MainWindow::onSendClicked() {}
void MainWindow::onSearchUserDoubleClicked() {}
void MainWindow::onMessageSent() {}
void MainWindow::onMessageSendFailed(const QString&) {}
void MainWindow::onDeviceKeyRegistered() {}
void MainWindow::onDeviceKeyRegisterFailed(const QString&) {}
void MainWindow::onUserPublicKeysLoaded(const QString&, const QJsonArray&, const QString&) {}
void MainWindow::onUserPublicKeysFailed(const QString&, const QString&) {}
void MainWindow::onMyDeviceKeysLoaded(const QJsonArray&) {}
void MainWindow::refreshData() {}

void MainWindow::showChat(const QString&) {}
void MainWindow::openConversation(const QString&) {}
void MainWindow::encryptAndSend(const QString&, const QString&, const QJsonArray&, const QJsonArray&) {}
void MainWindow::onSearchTextChanged(const QString&) {}
void MainWindow::onAddDmClicked() {}
void MainWindow::onEmptyActionClicked() {}
void MainWindow::onDmItemClicked(QListWidgetItem*) {}
void MainWindow::onSearchResultClicked(QListWidgetItem*) {}
