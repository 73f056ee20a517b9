#pragma once

#include <QObject>
#include <QString>
#include <QWidget>

// The settings view and the privacy dialog. The view is built the first time it
// is opened; the bodies come with the settings work.
class SettingsView : public QObject
{
    Q_OBJECT

public:
    // The view belongs to `window` and builds its pages into it.
    explicit SettingsView(QWidget* window);
    ~SettingsView() override;

    void showSettingsView();
    void showSettingsSection(const QString& section);
    int showPrivacyDialog();
};
