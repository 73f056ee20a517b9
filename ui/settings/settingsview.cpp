#include "settings/settingsview.h"

#include <QWidget>

SettingsView::SettingsView(QWidget* parentWindow) : QObject(parentWindow), window(parentWindow) { }

SettingsView::~SettingsView() = default;

void SettingsView::showSettingsView() { }
void SettingsView::showSettingsSection(const QString&) { }
int SettingsView::showPrivacyDialog() { return 0; }
