#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QWidget>

// The servers part of the rail: one button per server the user belongs to, and
// the create-server dialog. The bodies come with the servers work; a
// single-server reply is ignored on purpose.
class ServersRail : public QWidget
{
    Q_OBJECT

public:
    explicit ServersRail(QWidget* parent = nullptr);
    ~ServersRail() override;

    void onServersLoaded(const QJsonArray& servers);
    void onServerLoaded(const QJsonObject& server);
    void onServerCreated(const QJsonObject& server);
    void onServerIconUploaded(const QString& groupId, const QString& iconUrl);
    void showCreateServerDialog();

private:
    QJsonArray servers;
    QString currentServerId;
};
