/*
 * Moves unsent texts between the message field and a map keyed by peer. switchTo stores the text
 * being left and takes out the one being opened, whose text then lives in the field. sendStarted
 * and sent form a pair that remembers one send at a time; a new send replaces the one before it.
 */
#include "chat/drafts.h"

#include <utility>

QString Drafts::switchTo(const QString& left, const QString& typed, const QString& opened)
{
    if (left == opened)
        return typed;
    if (!left.isEmpty()) {
        if (typed.trimmed().isEmpty())
            texts_.remove(left);
        else
            texts_.insert(left, typed);
    }
    return opened.isEmpty() ? QString() : texts_.take(opened);
}

void Drafts::sendStarted(const QString& peer, const QString& typed)
{
    sentPeer_ = peer;
    sentText_ = typed;
}

bool Drafts::sent(const QString& openPeer, const QString& shown)
{
    if (sentPeer_.isEmpty())
        return false;
    // Clearing the pending send here makes a second call for it return false.
    const QString peer = std::exchange(sentPeer_, QString());
    const QString text = std::exchange(sentText_, QString());
    if (peer == openPeer)
        return shown == text;
    const auto kept = texts_.constFind(peer);
    // A draft edited since the send no longer equals the sent text and is kept.
    if (kept != texts_.constEnd() && *kept == text)
        texts_.erase(kept);
    return false;
}

QHash<QString, QString> Drafts::all(const QString& openPeer, const QString& shown) const
{
    QHash<QString, QString> texts = texts_;
    if (!openPeer.isEmpty()) {
        if (shown.trimmed().isEmpty())
            texts.remove(openPeer);
        else
            texts.insert(openPeer, shown);
    }
    return texts;
}

void Drafts::restore(const QHash<QString, QString>& kept)
{
    for (auto it = kept.constBegin(); it != kept.constEnd(); ++it) {
        if (!texts_.contains(it.key()) && !it.value().trimmed().isEmpty())
            texts_.insert(it.key(), it.value());
    }
}

void Drafts::clear()
{
    texts_.clear();
    sentPeer_.clear();
    sentText_.clear();
}
