#include "api/eventstream.h"

#include "api/apiclient.h"

#include <QJsonDocument>
#include <QNetworkReply>

namespace {

constexpr int kOk = 200;
const QByteArray kEventEnd = QByteArrayLiteral("\n\n");
const QByteArray kDataField = QByteArrayLiteral("data:");

} // namespace

EventStream::EventStream(ApiClient& api, QObject* parent) : QObject(parent), api_(api) { }

EventStream::~EventStream() { close(); }

void EventStream::open()
{
    close();
    pending_.clear();
    opened_ = false;
    QNetworkReply* reply = api_.openEventStream(kSilenceLimitMs);
    reply_ = reply;
    connect(reply, &QNetworkReply::readyRead, this, &EventStream::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &EventStream::onFinished);
}

void EventStream::close()
{
    if (!reply_)
        return;
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

QList<QJsonObject> EventStream::parse(QByteArray& pending)
{
    QList<QJsonObject> hints;
    // Lines end with "\n"; "\r\n" is read the same way.
    pending.replace("\r\n", "\n");
    for (qsizetype end = pending.indexOf(kEventEnd); end >= 0; end = pending.indexOf(kEventEnd)) {
        const QByteArray block = pending.left(end);
        pending.remove(0, end + kEventEnd.size());
        QByteArray data;
        for (const QByteArray& line : block.split('\n')) {
            if (!line.startsWith(kDataField))
                continue; // comments (keep-alives) and fields the client does not use
            if (!data.isEmpty())
                data += '\n';
            data += line.mid(kDataField.size()).trimmed();
        }
        const QJsonDocument document = QJsonDocument::fromJson(data);
        if (document.isObject())
            hints.append(document.object());
    }
    return hints;
}

void EventStream::onReadyRead()
{
    if (!reply_)
        return;
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != kOk)
        return; // the whole answer is read as an error at the end
    pending_ += reply_->readAll();
    if (pending_.size() > kPendingLimit) {
        close();
        emit closed(0);
        return;
    }
    for (const QJsonObject& event : parse(pending_)) {
        if (!opened_) {
            opened_ = true;
            emit opened();
        }
        emit hint(event);
        if (!reply_)
            return; // closed by a receiver
    }
}

void EventStream::onFinished()
{
    QNetworkReply* reply = reply_;
    if (!reply)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply_ = nullptr;
    reply->deleteLater();
    // A stream that ends after a good start is a lost connection, like one that never answered.
    emit closed(status == kOk ? 0 : status);
}
