#pragma once

// Every Swedish/English pair the window shows, keyed by place. Swedish first.
// The window picks one of the two through MainWindow::localized at the moment
// the text is set.
struct TextPair
{
    const char* sv;
    const char* en;
};

namespace Texts {

// --- shell: sign-in page, rail, sidebar, empty state ------------------------

// --- sign-in flow -------------------------------------------------------------

// --- chat: conversation list, chat view, sending, search ---------------------

// conversation list: an encrypted preview this device cannot open
inline constexpr TextPair chatLockedPreview{"🔒 Krypterat meddelande", "🔒 Encrypted message"};
// chat view: an encrypted message this device cannot open
inline constexpr TextPair chatLockedMessage{"🔒 Meddelandet kunde inte visas", "🔒 Message could not be displayed"};
// chat header subtitle, shown after "🔒 "
inline constexpr TextPair chatEncryptedBadge{"End-to-end krypterad", "End-to-end encrypted"};
// date separators in the chat view
inline constexpr TextPair chatToday{"Idag", "Today"};
inline constexpr TextPair chatYesterday{"Igår", "Yesterday"};
// sending: warnings
inline constexpr TextPair chatNoRecipientKeys{"Mottagaren har inga registrerade nycklar.",
                                              "Recipient has no registered keys."};
// followed by the (English) error text of the envelope
inline constexpr TextPair chatEncryptionFailed{"Kryptering misslyckades: ", "Encryption failed: "};

} // namespace Texts
