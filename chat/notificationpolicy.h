#pragma once

#include "chat/messageproof.h"
#include "chat/texts.h"

#include <QString>

#include <optional>

// Whether a message that arrived deserves a desktop notification, and what it
// says. No widget and no bus here: the shell gathers the facts, the notifier
// shows the answer.
namespace NotificationPolicy {

// The switches of the Notifications page that decide it.
struct Settings
{
    bool enabled = true;
    bool sound = true;
    bool doNotDisturb = false;
    bool directMessages = true;
    bool background = true; // while the window is hidden or minimised
    bool showText = true;   // the message text, or only "New message"
};

// What the window shows at the moment the message is seen.
struct WindowState
{
    bool active = false; // the window has the focus
    bool shown = true;   // neither hidden nor minimised
    QString openPeer;    // the conversation on screen, empty when none
};

// New messages of one conversation since its last notification.
struct Arrival
{
    QString peer;
    QString from;    // who wrote the newest one
    QString ownName; // the signed-in account
    int count = 1;   // how many arrived together
    QString text;    // the newest one's text, opened; empty when it could not be opened
    // Who wrote the newest one, as its history row shows it: a text that is
    // not shown as its author's is never the notification's.
    MessageProof::State proof = MessageProof::State::Verified;
};

struct Notification
{
    QString peer; // which conversation it opens
    QString summary;
    QString body;
    bool sound = true;
};

// The notification for `arrival`, or nothing.
std::optional<Notification> decide(const Settings& settings, const WindowState& window, const Arrival& arrival,
                                   Language language);

} // namespace NotificationPolicy
