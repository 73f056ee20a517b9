#pragma once

#include <QDBusConnection>
#include <QObject>

// The unread total on the application's launcher entry (dock, task bar),
// through the launcher-entry signal many Linux desktops listen to
// (com.canonical.Unity.LauncherEntry.Update). Where nobody listens the signal
// goes nowhere, which is harmless.
class LauncherBadge : public QObject
{
    Q_OBJECT

public:
    // The object the signal comes from, and the entry it names.
    static constexpr const char* kPath = "/org/kestrune/Kestrune/launcherentry";
    static constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
    static constexpr const char* kAppUri = "application://org.kestrune.Kestrune.desktop";

    explicit LauncherBadge(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // Shows `count` on the entry; 0 hides the number. Nothing is sent when it is unchanged.
    void setCount(int count);
    int count() const { return shown_; }

private:
    QDBusConnection bus_;
    int shown_ = -1; // nothing sent yet
};
