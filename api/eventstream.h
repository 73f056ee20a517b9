#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

class ApiClient;

// The service's event channel (GET /api/events, an event stream held open):
// reads its hints as they come. The hints only say that something changed;
// what changed is read through the usual calls.
class EventStream : public QObject
{
    Q_OBJECT

public:
    // Without a byte for this long (the service sends a keep-alive every 25 s)
    // the connection counts as dead.
    static constexpr int kSilenceLimitMs = 70000;
    // One hint is a few dozen bytes; a stream that sends more without an end is refused.
    static constexpr qsizetype kPendingLimit = 64 * 1024;

    explicit EventStream(ApiClient& api, QObject* parent = nullptr);
    ~EventStream() override;

    // Opens the channel; an open one is closed first (without `closed`).
    void open();
    // Closes it without `closed`.
    void close();
    bool isOpen() const { return reply_ != nullptr; }

    // The hints of a piece of stream; `pending` keeps an unfinished one.
    static QList<QJsonObject> parse(QByteArray& pending);

signals:
    // The service holds the channel: everything changed since can come as a hint.
    void opened();
    void hint(QJsonObject event);
    // The channel ended: status 0 when no answer came or the connection broke,
    // else the service's status (404 from a service without the channel,
    // 401 when the session ended).
    void closed(int status);

private:
    void onReadyRead();
    void onFinished();

    ApiClient& api_;
    QPointer<QNetworkReply> reply_;
    QByteArray pending_;
    bool opened_ = false;
};
