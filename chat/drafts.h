#pragma once

#include <QHash>
#include <QString>

// The texts typed but not sent, one per conversation, in memory: the message
// field belongs to the conversation it was typed in. The field shows the text
// of the open conversation; the others wait here.
class Drafts
{
public:
    // The field held `typed` for `left` (empty: no conversation) when the
    // user went to `opened`: keeps it, and returns what the field is to show
    // for `opened` (empty when nothing was typed there).
    QString switchTo(const QString& left, const QString& typed, const QString& opened);
    // A send of `typed` to `peer` started.
    void sendStarted(const QString& peer, const QString& typed);
    // The service has the message of the last send. True when the field, which
    // holds `shown` for `openPeer`, is to be emptied: that send's text is
    // still there. Kept elsewhere, it is forgotten; edited since, it stays.
    bool sent(const QString& openPeer, const QString& shown);
    // What waits for `peer` while another conversation is open.
    QString waiting(const QString& peer) const { return texts_.value(peer); }
    // Every draft, the field's `shown` text for `openPeer` among them: what a
    // restart is to find again.
    QHash<QString, QString> all(const QString& openPeer, const QString& shown) const;
    // The drafts kept from before (a restart); what was typed since stays.
    void restore(const QHash<QString, QString>& kept);
    // Nobody is signed in.
    void clear();

private:
    QHash<QString, QString> texts_;
    QString sentPeer_;
    QString sentText_;
};
