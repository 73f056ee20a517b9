#include "settings/settingsview.h"

SettingsView::SettingsView(QWidget* window) : QObject(window) { }

SettingsView::~SettingsView() = default;

void SettingsView::showSettingsView() { }
void SettingsView::showSettingsSection(const QString&) { }
int SettingsView::showPrivacyDialog() { return 0; }
