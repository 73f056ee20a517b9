#pragma once

#include "api/historyquery.h"

#include <QJsonArray>
#include <QString>

#include <optional>

// What the client holds of the open conversation's history, and what to ask
// the service next. A service that pages is asked for the newest page at
// opening, for what came after the newest message at each poll and for the
// page before the oldest as the reader scrolls up; the rows held are always
// every message from the oldest held one up. Each answer carries the
// conversation's count: when the rows held and the older ones the service
// spoke of do not add up to it, a message committed late below the newest
// id, and the held range is read again. A service that does not page is
// asked for the whole history every time, as always. No widget, no network.
class HistoryWindow
{
public:
    static constexpr int kPageSize = 50;

    // Starts over for `peer`, holding nothing; whether the service pages is asked again.
    void reset(const QString& peer);
    const QString& peer() const { return openPeer_; }

    // What to ask at the next poll (the first: the newest page).
    HistoryQuery nextPoll() const;
    // The page before the oldest held message; none when nothing older exists
    // or the service does not page.
    std::optional<HistoryQuery> olderPage() const;

    enum class Change {
        None, // nothing held changed (also: an answer that came too late to matter)
        Rows, // the rows held changed
        Gap,  // a message is missing below the newest: ask nextPoll() again now
    };
    Change take(const HistoryAnswer& answer);

    // Every message held, oldest first.
    const QJsonArray& items() const { return held_; }
    bool isPaged() const { return paged_ == Paging::Yes; }
    // The messages older than those held, as the service last counted them.
    qint64 olderCount() const { return older_; }
    bool hasOlder() const { return isPaged() && older_ > 0; }

    // A message's id as the service wrote it (a string, or a number); 0 when it has none.
    static qint64 idOf(const QJsonValue& item);

private:
    qint64 oldestId() const;
    qint64 newestId() const;

    enum class Paging { Unknown, Yes, No };
    QString openPeer_;
    QJsonArray held_;
    Paging paged_ = Paging::Unknown;
    qint64 older_ = 0;
    bool gap_ = false;
};
