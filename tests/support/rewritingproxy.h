#pragma once

#include "tests/support/fakehttpserver.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>

#include <functional>

class QTcpServer;
class QTcpSocket;

// An HTTP/1.1 proxy on 127.0.0.1 in front of a real service, for tests that
// play a service which lies: every request goes on to the service as it
// came (cookies and device headers included), every answer comes back, after
// the rewrite hook has had its say. It records the requests it forwarded.
//
//   RewritingProxy proxy(service.baseUrl());
//   QVERIFY(proxy.listen());
//   qputenv("KESTRUNE_SERVICE_URL", proxy.origin().toUtf8());
//   proxy.setRewrite([](const FakeHttpServer::Request& request, FakeHttpServer::Reply& reply) { ... });
class RewritingProxy : public QObject
{
    Q_OBJECT

public:
    using Rewrite = std::function<void(const FakeHttpServer::Request&, FakeHttpServer::Reply&)>;

    explicit RewritingProxy(const QUrl& upstream, QObject* parent = nullptr);
    ~RewritingProxy() override;

    bool listen();
    QString origin() const;
    void setRewrite(Rewrite hook) { rewrite_ = std::move(hook); }
    // The answers of the requests `drop` picks never come back: the service
    // has done the work, the client sees its connection close.
    using Drop = std::function<bool(const FakeHttpServer::Request&)>;
    void setDrop(Drop drop) { drop_ = std::move(drop); }

    QList<FakeHttpServer::Request> requests() const { return recorded_; }
    // The recorded requests of one method and path (without the query).
    QList<FakeHttpServer::Request> requestsTo(const QByteArray& method, const QByteArray& path) const;
    void clearRequests() { recorded_.clear(); }

private:
    void onReadyRead(QTcpSocket* socket);
    void forward(QTcpSocket* socket, const FakeHttpServer::Request& request);

    QUrl upstream_;
    QTcpServer* server_ = nullptr;
    QNetworkAccessManager network_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QList<FakeHttpServer::Request> recorded_;
    Rewrite rewrite_;
    Drop drop_;
};
