// Sign-in and registration flow. The bodies come with the sign-in work.
#include "mainwindow.h"

void MainWindow::onLoginClicked() {}
void MainWindow::onLoginSucceeded(const QString&) {}
void MainWindow::onLoginFailed(const QString&) {}
void MainWindow::onRegisterClicked() {}
void MainWindow::onRegisterSucceeded(const QString&) {}
void MainWindow::onRegisterFailed(const QString&) {}
void MainWindow::onMeFailed(const QString&) {}

void MainWindow::setAuthBusy(bool) {}
void MainWindow::clearAuthError() {}
void MainWindow::showAuthError(const QString&) {}
