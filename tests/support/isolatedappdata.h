#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Keeps a test program's files away from the real user's and from other test
// programs: the application identity the client uses, QStandardPaths' test
// mode, a home of its own (on Unix the test mode lives below $HOME, so
// programs ctest runs side by side never share a key file or a device
// identifier) and the preference store as ini files in a folder of its own.
// The data directory goes, and HOME comes back, with the fixture.
class IsolatedAppData
{
public:
    IsolatedAppData()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
        QStandardPaths::setTestModeEnabled(true);
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_.path());
#ifdef Q_OS_UNIX
        savedHome_ = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home_.path()));
#endif
    }
    IsolatedAppData(const IsolatedAppData&) = delete;
    IsolatedAppData& operator=(const IsolatedAppData&) = delete;
    ~IsolatedAppData()
    {
        wipe();
#ifdef Q_OS_UNIX
        qputenv("HOME", savedHome_);
#endif
    }

    bool isValid() const { return home_.isValid() && settings_.isValid(); }
    QString homePath() const { return home_.path(); }
    QString settingsPath() const { return settings_.path(); }
    static QString directory() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    static QString deviceIdFile() { return directory() + QStringLiteral("/device_id.txt"); }
    static void wipe() { QDir(directory()).removeRecursively(); }

private:
    QTemporaryDir home_;
    QTemporaryDir settings_;
    QByteArray savedHome_;
};
