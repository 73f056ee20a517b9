#pragma once

// The whole signed-in window (conversation list, unread tracking,
// notifications, the chat page) against a local fixture that answers
// histories as the service does, for bench_pages.

#include <QJsonArray>
#include <QString>

namespace WindowColumn {

struct Figures
{
    double rssMade = 0;       // the bench's own items made, before the window
    double rssBefore = 0;     // the small conversation open, before the large one
    double rss = 0;           // the large one open and settled
    double rssPeak = 0;       // the highest seen while it opened
    qint64 itemsAnswered = 0; // history items handed over for the large one (unread count, page)
};

// Opens the conversation with `smallPeer`, then the one with `largePeer` in
// the window, as the user does (a click on its row of the list), after a
// list showed the large one grown since the sign-in from its first message
// to its last: what came since is unread and counted.
Figures measure(const QString& smallPeer, const QJsonArray& small, const QString& largePeer, const QJsonArray& large);

} // namespace WindowColumn
