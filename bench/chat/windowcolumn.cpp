/*
 * Measures the memory a whole signed-in chat window takes to open a large conversation after a
 * small one. The window talks to a fake HTTP server whose answerers page the two given histories
 * and add up the items handed over, while list fetches and row clicks drive it and the event loop
 * is turned by hand. The figures depend on order: the small conversation settles, the baseline is
 * read, the peak is reset, and only then does the large one grow and open.
 */
#include "bench/chat/windowcolumn.h"

#include "bench/chat/benchloop.h"
#include "chat/historywindow.h"
#include "tests/ui/chatwindowfixture.h"
#include "tests/ui/pagedhistory.h"

#include <QUrlQuery>

#include <algorithm>

using namespace BenchLoop;

namespace WindowColumn {

namespace {

constexpr int kEnglish = 1;
constexpr int kSettleMs = 1500;
const QString kMe = QStringLiteral("alice");

// The highest resident memory since the last reset, in MiB.
double peakMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The value follows the six characters of the label, in kB: "VmHWM:  204800 kB" gives 204800 /
    // 1024 = 200 MiB. Without such a line the result is 0.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// From here on the peak counts (Linux: "5" to clear_refs resets it).
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

FakeHttpServer::Reply historyReply(const QJsonArray& items, const FakeHttpServer::Request& request, qint64* handed)
{
    qsizetype page = 0;
    FakeHttpServer::Reply reply = PagedHistory::reply(items, request, &page);
    *handed += page;
    return reply;
}

// The list entry for a conversation is a copy of its last message with the peer added, so `items`
// must not be empty.
QJsonObject listed(const QString& peer, const QJsonArray& items)
{
    QJsonObject newest = items.last().toObject();
    newest.insert(QStringLiteral("peer"), peer);
    return newest;
}

} // namespace

Figures measure(const QString& smallPeer, const QJsonArray& small, const QString& largePeer, const QJsonArray& large)
{
    Figures figures;
    figures.rssMade = residentMiB();
    ChatWindowTest::SignedInWindow fixture;
    // A failed start returns with only rssMade filled in; the other figures stay 0.
    if (!fixture.start(kEnglish, kMe, ChatCrypto::loadPublicKey()))
        return figures;
    qint64 handedSmall = 0;
    fixture.server.setAnswerer(
        "GET", "/api/chat/history/" + smallPeer.toUtf8(),
        [&](const FakeHttpServer::Request& request) { return historyReply(small, request, &handedSmall); });
    fixture.server.setAnswerer(
        "GET", "/api/chat/history/" + largePeer.toUtf8(),
        [&](const FakeHttpServer::Request& request) { return historyReply(large, request, &figures.itemsAnswered); });
    // The list as the sidebar's poll asks for it, the large conversation at `largeNewest`.
    const auto showList = [&](qsizetype largeNewest) {
        QJsonObject newest = large.at(largeNewest).toObject();
        newest.insert(QStringLiteral("peer"), largePeer);
        fixture.server.setRoute(
            "GET", "/api/chat/conversations",
            FakeHttpServer::Reply::json(200, QJsonDocument(QJsonArray{listed(smallPeer, small), newest})));
        // The count is read before the fetch because on the second call the list already has its
        // two rows, and the row test alone would end the wait at once.
        const int asked = fixture.server.requestCount();
        fixture.w.api->fetchConversations();
        runUntil([&] { return fixture.w.dmList->count() >= 2 && fixture.server.requestCount() > asked; });
        fixture.settle();
        runFor(kSettleMs);
        fixture.settle();
    };
    const auto open = [&](const QString& peer) {
        QListWidget* list = fixture.w.dmList;
        for (int row = 0; row < list->count(); ++row) {
            if (list->item(row)->data(Qt::AccessibleTextRole).toString().contains(peer)) {
                fixture.clickItem(list, row);
                break;
            }
        }
        runUntil([&] { return fixture.window->state().currentPeer == peer; });
        fixture.settle();
        fixture.rowsSettled();
        runFor(kSettleMs);
    };
    // At the sign-in the large conversation had its first message only.
    showList(0);
    open(smallPeer);
    figures.rssBefore = residentMiB();
    resetPeak();
    // The rest came since, unread: the tracker counts it up to the newest of
    // the other's messages, then the conversation is opened.
    qsizetype theirNewest = large.size() - 1;
    // With five messages of which the last two are the user's own, this goes from index 4 to 2. It
    // stops at 0 whoever sent that one.
    while (theirNewest > 0 && large.at(theirNewest).toObject().value(QStringLiteral("from")).toString() != largePeer)
        --theirNewest;
    showList(theirNewest);
    open(largePeer);
    figures.rss = residentMiB();
    figures.rssPeak = peakMiB();
    return figures;
}

} // namespace WindowColumn
