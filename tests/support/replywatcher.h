#pragma once

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

// Watches every network reply started while it exists, seen on the client's
// side at the moment the call is made: a test can tell that a call was not
// made without waiting for anything. The client hands each reply to deferred
// deletion right after its handler ran (and a handler that starts a follow-up
// call does so before that), so a reply handed over counts as handled, also
// for calls whose outcome is that no signal is emitted. A reply of an earlier
// call that is still in flight is not watched.
class ReplyWatcher : public QObject
{
public:
    static constexpr const char* kEventChannelPath = "/api/events";

    ReplyWatcher() { QCoreApplication::instance()->installEventFilter(this); }
    ~ReplyWatcher() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Every request, as "METHOD /path?query", in the order they were started.
    QStringList requests() const
    {
        QStringList list;
        for (const Tracked& tracked : replies_) {
            if (!tracked.described.isEmpty())
                list.append(tracked.described);
            else if (const auto* reply = qobject_cast<const QNetworkReply*>(tracked.object.data()))
                list.append(describe(reply));
        }
        return list;
    }
    QStringList requestsTo(const QString& methodAndPathPrefix) const
    {
        return requests().filter(
            QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(methodAndPathPrefix)));
    }
    // How many replies have been handled.
    int count() const
    {
        int handled = 0;
        for (const Tracked& tracked : replies_)
            handled += tracked.described.isEmpty() ? 0 : 1;
        return handled;
    }
    // Whether every reply has been handled; the event channel, held open
    // while signed in, is never waited for.
    bool idle() const
    {
        for (const Tracked& tracked : replies_) {
            const auto* reply = qobject_cast<const QNetworkReply*>(tracked.object.data());
            if (tracked.described.isEmpty() && reply && reply->url().path() != QLatin1String(kEventChannelPath))
                return false;
        }
        return true;
    }
    void clear() { replies_.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded && qobject_cast<QNetworkAccessManager*>(watched)) {
            // Still under construction here: look at it later.
            replies_.append(Tracked{static_cast<QChildEvent*>(event)->child(), QString()});
        } else if (event->type() == QEvent::DeferredDelete) {
            if (const auto* reply = qobject_cast<const QNetworkReply*>(watched)) {
                for (Tracked& tracked : replies_) {
                    if (tracked.object == watched && tracked.described.isEmpty())
                        tracked.described = describe(reply);
                }
            }
        }
        return false;
    }

private:
    struct Tracked
    {
        QPointer<QObject> object;
        QString described;
    };
    static QString describe(const QNetworkReply* reply)
    {
        static const char* const names[] = {"", "HEAD", "GET", "PUT", "POST", "DELETE", "CUSTOM"};
        const int operation = reply->operation();
        const QString method = operation >= 0 && operation < 7 ? QString::fromLatin1(names[operation]) : QString();
        // Never empty, so that a handled reply is told from a pending one.
        return method + QLatin1Char(' ') + reply->url().path(QUrl::FullyEncoded)
               + (reply->url().hasQuery() ? QLatin1Char('?') + reply->url().query(QUrl::FullyEncoded) : QString());
    }
    QList<Tracked> replies_;
};
