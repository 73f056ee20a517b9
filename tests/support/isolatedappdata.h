#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Points the application data directory (device identifier, key files) at a
// throw-away place: QStandardPaths' test mode under the application identity
// the client uses. On Unix the test mode lives below $HOME, so a home of its
// own keeps test programs that ctest runs side by side out of each other's
// files. The directory goes, and HOME comes back, with the fixture.
class IsolatedAppData
{
public:
    IsolatedAppData()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
        QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
        QStandardPaths::setTestModeEnabled(true);
#ifdef Q_OS_UNIX
        savedHome = qgetenv("HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
#endif
    }
    IsolatedAppData(const IsolatedAppData&) = delete;
    IsolatedAppData& operator=(const IsolatedAppData&) = delete;
    ~IsolatedAppData()
    {
        wipe();
#ifdef Q_OS_UNIX
        qputenv("HOME", savedHome);
#endif
    }

    bool isValid() const { return home.isValid(); }
    static QString directory() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }
    static QString deviceIdFile() { return directory() + QStringLiteral("/device_id.txt"); }
    static void wipe() { QDir(directory()).removeRecursively(); }

private:
    QTemporaryDir home;
    QByteArray savedHome;
};
