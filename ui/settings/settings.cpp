// Settings view and the privacy dialog. The bodies come with the settings work.
#include "mainwindow.h"

void MainWindow::showSettingsView() { }
void MainWindow::showSettingsSection(const QString&) { }

int MainWindow::showPrivacyDialog() { return 0; }
