#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The freedesktop notification service, as far as a test needs it: it takes
// the name org.freedesktop.Notifications on a bus of the test's own (its own
// connection, so the code under test calls it like any other service),
// records every Notify and CloseNotification call, and emits ActionInvoked.
class FakeNotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString appName;
        uint replacesId = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        uint id = 0; // the id it answered
    };

    explicit FakeNotificationService(QObject* parent = nullptr);
    ~FakeNotificationService() override;

    // Connects to the session bus at `address` and takes the service's name.
    bool start(const QString& address, QString* why);

    const QList<Shown>& notifications() const { return calls_; }
    const QList<uint>& closed() const { return closedIds_; }
    // As if the user chose `action` of notification `id`.
    void invoke(uint id, const QString& action);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();

private:
    QString connectionName_;
    QList<Shown> calls_;
    QList<uint> closedIds_;
    uint lastId_ = 0;
};
