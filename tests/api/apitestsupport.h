#pragma once

// Helpers shared by the service client tests.

#include "api/apiclient.h"
#include "tests/support/fakehttpserver.h"
#include "tests/support/isolatedappdata.h"
#include "tests/support/replywatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

// A fixture server on loopback, the client's data directory kept apart, and
// KESTRUNE_SERVICE_URL pointing at the server while it lives, so that every
// ApiClient made meanwhile talks to it.
class ServerUnderTest
{
public:
    ~ServerUnderTest() { qunsetenv("KESTRUNE_SERVICE_URL"); }

    bool start()
    {
        if (!appData.isValid() || !server.listen())
            return false;
        qputenv("KESTRUNE_SERVICE_URL", server.origin().toUtf8());
        return true;
    }

    IsolatedAppData appData;
    FakeHttpServer server;
};

// One spy per signal of the client, to check that exactly the expected one fired.
class SignalRecorder
{
public:
    explicit SignalRecorder(const ApiClient* client)
    {
        const QMetaObject& meta = ApiClient::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies_.emplace(method.name(), std::make_unique<QSignalSpy>(client, method));
        }
    }
    QSignalSpy& spy(const QByteArray& name) { return *spies_.at(name); }
    bool has(const QByteArray& name) const { return spies_.count(name) != 0; }
    int total() const
    {
        int sum = 0;
        for (const auto& entry : spies_)
            sum += int(entry.second->count());
        return sum;
    }

private:
    std::map<QByteArray, std::unique_ptr<QSignalSpy>> spies_;
};

// The toolkit's own error text for a request with `method` to `path` on the
// fixture with its current routes, made without the client.
inline QString toolkitErrorText(const FakeHttpServer& server, const QByteArray& method, const QString& path,
                                int transferTimeoutMs = 0)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(server.origin() + path));
    if (transferTimeoutMs > 0)
        request.setTransferTimeout(transferTimeoutMs);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, QByteArray());
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(10000))
        return QStringLiteral("<no answer>");
    const QString text = reply->errorString();
    delete reply;
    return text;
}

using Call = std::function<void(ApiClient&)>;
Q_DECLARE_METATYPE(Call)
Q_DECLARE_METATYPE(FakeHttpServer::Reply)
