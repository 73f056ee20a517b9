#include "chat/drafts.h"

#include <utility>

QString Drafts::switchTo(const QString& left, const QString& typed, const QString& opened)
{
    if (left == opened)
        return typed;
    if (!left.isEmpty()) {
        if (typed.trimmed().isEmpty())
            texts.remove(left);
        else
            texts.insert(left, typed);
    }
    return opened.isEmpty() ? QString() : texts.take(opened);
}

void Drafts::sendStarted(const QString& peer, const QString& typed)
{
    sentPeer = peer;
    sentText = typed;
}

bool Drafts::sent(const QString& openPeer, const QString& shown)
{
    if (sentPeer.isEmpty())
        return false;
    const QString peer = std::exchange(sentPeer, QString());
    const QString text = std::exchange(sentText, QString());
    if (peer == openPeer)
        return shown == text;
    const auto kept = texts.constFind(peer);
    if (kept != texts.constEnd() && *kept == text)
        texts.erase(kept);
    return false;
}

void Drafts::clear()
{
    texts.clear();
    sentPeer.clear();
    sentText.clear();
}
