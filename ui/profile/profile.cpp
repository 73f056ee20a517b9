// Profile picture and user menu. The bodies come with the profile work.
#include "mainwindow.h"

void MainWindow::onAvatarUploaded(bool, const QString&) { }
void MainWindow::chooseAvatar() { }
void MainWindow::showUserMenu(QWidget*) { }
