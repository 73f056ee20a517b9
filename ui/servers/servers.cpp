// Servers rail and the create-server dialog. The bodies come with the servers work;
// a single-server reply is ignored on purpose.
#include "mainwindow.h"

void MainWindow::onServersLoaded(const QJsonArray&) { }
void MainWindow::onServerLoaded(const QJsonObject&) { }
void MainWindow::onServerCreated(const QJsonObject&) { }
void MainWindow::onServerIconUploaded(const QString&, const QString&) { }
void MainWindow::showCreateServerDialog() { }
