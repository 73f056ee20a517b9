/*
 * Decides in two steps: the switches, the author and the window's state can each call a
 * notification off, then the body is chosen by count and proof. Names are compared without regard
 * to case.
 */
#include "chat/notificationpolicy.h"

#include "chat/bidisafe.h"
#include "chat/chatcore.h"

namespace NotificationPolicy {

std::optional<Notification> decide(const Settings& settings, const WindowState& window, const Arrival& arrival,
                                   Language language)
{
    if (!settings.enabled || settings.doNotDisturb || !settings.directMessages || arrival.count < 1)
        return std::nullopt;
    // Written by this account, on this device or another of its own.
    if (arrival.from.compare(arrival.ownName, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    // The reader sees it already.
    if (window.active && window.shown && window.openPeer.compare(arrival.peer, Qt::CaseInsensitive) == 0)
        return std::nullopt;
    if (!window.shown && !settings.background)
        return std::nullopt;
    Notification notification;
    notification.peer = arrival.peer;
    // Only the summary is made fit for display; peer keeps the exact name, which says what
    // conversation to open.
    notification.summary = BidiSafe::shown(arrival.peer);
    notification.sound = settings.sound;
    // The order matters: several messages give a count and no text, and an unproven message is
    // dealt with before showText can let its text through.
    if (arrival.count > 1)
        notification.body = pick(Texts::notifyNewMessages, language).arg(arrival.count);
    else if (arrival.proof == MessageProof::State::Unverified || arrival.proof == MessageProof::State::NotEncrypted)
        notification.body = ChatCore::provenPreview(arrival.text, arrival.from, arrival.proof, language);
    else if (settings.showText && !arrival.text.isEmpty() && arrival.proof != MessageProof::State::Unchecked)
        notification.body = arrival.text;
    else
        notification.body = pick(Texts::notifyNewMessage, language);
    return notification;
}

} // namespace NotificationPolicy
