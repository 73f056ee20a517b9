#pragma once

#include <QString>

// Every Swedish/English pair the client shows, keyed by place. Swedish first.
// A component picks one of the two for the language in force at the moment
// the text is set.
struct TextPair
{
    const char* sv;
    const char* en;
};

// The two languages of the client, in the order of the language selector.
enum class Language { Swedish = 0, English = 1 };

// The language of a selector index: 1 is English, anything else Swedish.
inline Language languageFromIndex(int index) { return index == 1 ? Language::English : Language::Swedish; }
inline int languageIndex(Language language) { return language == Language::English ? 1 : 0; }

// The pair's text in `language`.
inline QString pick(const TextPair& pair, Language language)
{
    return QString::fromUtf8(language == Language::English ? pair.en : pair.sv);
}

namespace Texts {

// --- chat: conversation list, chat view, sending, search ---------------------

// conversation list: an encrypted preview this device cannot open
inline constexpr TextPair chatLockedPreview{"🔒 Krypterat meddelande", "🔒 Encrypted message"};
// chat view: an encrypted message this device cannot open, and why
inline constexpr TextPair chatLockedBeforeDevice{
    "🔒 Skickat innan den här enheten registrerades – det kan inte öppnas här",
    "🔒 Sent before this device was registered – it cannot be opened here"};
inline constexpr TextPair chatLockedNotForDevice{
    "🔒 Inte krypterat för den här enheten (skickat med en äldre klient eller ett annat program)",
    "🔒 Not sealed for this device (sent by an older client or another program)"};
inline constexpr TextPair chatLockedDamaged{"🔒 Meddelandet är skadat och kan inte öppnas",
                                            "🔒 This message is damaged and cannot be opened"};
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

// --- settings: Privacy, Notifications, Chat, Security, Advanced, Appearance, About ---

inline constexpr TextPair aboutEncryption{"Kryptering", "Encryption"};
inline constexpr TextPair aboutProtocol{"Protokoll", "Protocol"};
inline constexpr TextPair aboutQt{"Qt", "Qt"};
inline constexpr TextPair aboutOpenSsl{"OpenSSL", "OpenSSL"};
inline constexpr TextPair aboutServiceAddress{"Tjänstens adress", "Service address"};
// the service's name and version, as it gives them
inline constexpr TextPair aboutService{"Tjänst", "Service"};
// %1 is the HTTP version
inline constexpr TextPair aboutProtocolTls{"TLS 1.3 · %1", "TLS 1.3 · %1"};
inline constexpr TextPair aboutProtocolLocal{"%1 utan TLS · lokal anslutning", "%1 without TLS · local connection"};
inline constexpr TextPair aboutClient{"Klient", "Client"};
inline constexpr TextPair aboutLicense{"Licens", "License"};

// --- trust: known device keys, safety numbers, verified contacts --------------

// Notice rows in a conversation; %1 is the account, %2 the device's name, %3
// (and %4) short fingerprints.
inline constexpr TextPair trustNoticeNewDevice{"%1 har en ny enhet: %2 · %3", "%1 has a new device: %2 · %3"};
inline constexpr TextPair trustNoticeKeyChanged{"Nyckeln för %1s enhet %2 har ändrats: %3 → %4",
                                                "%1's key for device %2 changed: %3 → %4"};
inline constexpr TextPair trustNoticeRemoved{"%1 tog bort en enhet: %2", "%1 removed a device: %2"};
// Who wrote a message: the rows of messages that are not shown as their
// author's (%1 the account the message claims to be from, %2 its text).
inline constexpr TextPair proofUnverified{"Det här meddelandet kunde inte bekräftas och kanske inte kommer från %1",
                                          "This message could not be verified and may not be from %1"};
inline constexpr TextPair proofNotEncrypted{
    "Inte krypterat: det här meddelandet kom okrypterat och kanske inte kommer från %1",
    "Not encrypted: this message came unencrypted and may not be from %1"};
inline constexpr TextPair proofHiddenText{"Dess text: %1", "Its text: %1"};
// The mark beside the time of a message without a signature, from an author who never signed.
inline constexpr TextPair proofNotSigned{"Inte signerat", "Not signed"};
inline constexpr TextPair proofNotSignedExplained{
    "Inte signerat: meddelandet saknar signatur (ett äldre program skickade det), så det går inte att bekräfta vem som "
    "skrev det",
    "Not signed: the message has no signature (an older program sent it), so who wrote it cannot be confirmed"};
// The author's devices are still being fetched.
inline constexpr TextPair proofChecking{"Kontrolleras…", "Checking…"};
// The account's own devices; %1 the device's name, %2 its short fingerprint, %3 when first seen.
inline constexpr TextPair trustOwnNewDevice{"Ny enhet på ditt konto: %1 · %2, sedd första gången %3",
                                            "New device on your account: %1 · %2, first seen %3"};
inline constexpr TextPair trustOwnKeyChanged{"Nyckeln för din enhet %1 har ändrats: %2 → %3, sedd %4",
                                             "The key of your device %1 changed: %2 → %3, seen %4"};
inline constexpr TextPair trustOwnRemoved{"En enhet togs bort från ditt konto: %1",
                                          "A device was removed from your account: %1"};
// A device the user removed is listed again; %1 its name, %2 its short fingerprint, %3 when seen.
inline constexpr TextPair trustOwnReturned{"En enhet du tog bort är tillbaka på ditt konto: %1 · %2, sedd %3",
                                           "A device you removed is back on your account: %1 · %2, seen %3"};
// A device the service names without a name.
inline constexpr TextPair trustUnnamedDevice{"Namnlös enhet", "Unnamed device"};
// Lines of the held-send bar about the account's own devices; %1 the device's
// name, %2 (and %3) short fingerprints.
inline constexpr TextPair trustHeldOwnNewDevice{"Ditt konto har en ny enhet: %1 · %2",
                                                "Your account has a new device: %1 · %2"};
inline constexpr TextPair trustHeldOwnKeyChanged{"Nyckeln för din enhet %1 har ändrats: %2 → %3",
                                                 "The key of your device %1 changed: %2 → %3"};
inline constexpr TextPair securityRemoveUnavailable{"Inte tillgängligt på den här tjänsten",
                                                    "Not available on this service"};
// %1 the service's reason.
inline constexpr TextPair securityRemoveFailed{"Enheten kunde inte tas bort: %1",
                                               "The device could not be removed: %1"};

// --- accessibility: names read aloud, refreshed on every language switch -------

// The polite announcement of new messages in the open conversation: one, or how many.
inline constexpr TextPair a11yNewMessage{"Nytt meddelande från %1: %2", "New message from %1: %2"};
inline constexpr TextPair a11yNewMessages{"%1 nya meddelanden från %2", "%1 new messages from %2"};

// --- desktop notifications: the body when the text is not shown ---------------

inline constexpr TextPair notifyNewMessage{"Nytt meddelande", "New message"};
// %1 is how many arrived since the last notification of the conversation
inline constexpr TextPair notifyNewMessages{"%1 nya meddelanden", "%1 new messages"};

// --- outbox: a send the service refused -----------------------------------------

// %1 is the HTTP status, when the service gave no message of its own
inline constexpr TextPair outboxRefused{"Tjänsten tog inte emot meddelandet (HTTP %1).",
                                        "The service did not accept the message (HTTP %1)."};
// before sending; %1 is the limit, %2 the message's length, both in characters
inline constexpr TextPair messageTooLong{
    "Meddelandet är för långt: högst %1 tecken går att skicka, det här har %2. Texten finns kvar i fältet.",
    "The message is too long: at most %1 characters can be sent, this one has %2. The text stays in the field."};

// --- the service's own messages, in the window's language -------------------------

inline constexpr TextPair serviceWrongLogin{"Fel användarnamn eller lösenord.", "Wrong user name or password."};
inline constexpr TextPair serviceNameTaken{"Användarnamnet är upptaget.", "That user name is taken."};
inline constexpr TextPair serviceNameRules{"Användarnamn har 3 till 32 tecken: a–z, 0–9, \".\", \"_\" och \"-\".",
                                           "User names have 3 to 32 characters: a–z, 0–9, \".\", \"_\" and \"-\"."};
inline constexpr TextPair servicePasswordRules{"Lösenord har minst 8 tecken.", "Passwords have at least 8 characters."};
inline constexpr TextPair serviceMessageTooLarge{"Meddelandet är större än tjänsten tar emot.",
                                                 "The message is larger than the service accepts."};
inline constexpr TextPair serviceNoSuchUser{"Det finns ingen sådan användare.", "There is no such user."};
inline constexpr TextPair serviceTooManyMessages{"För många meddelanden på en gång. Försök igen om en stund.",
                                                 "Too many messages at once. Try again in a moment."};
inline constexpr TextPair serviceDatabaseAway{"Tjänstens databas svarar inte just nu. Försök igen om en stund.",
                                              "The service's database is not answering. Try again in a moment."};
inline constexpr TextPair serviceTooManyDevices{"Ett konto kan ha högst 20 enheter.",
                                                "An account can have at most 20 devices."};
// any other message of the service, quoted as its own words; %1 is the message
inline constexpr TextPair serviceOwnWords{"Tjänsten svarade: ”%1”", "The service said: “%1”"};

// --- 12-hour clock: the marks after the hour ------------------------------------

// Swedish writes "fm"/"em" (förmiddag, eftermiddag) where English writes AM/PM.
inline constexpr TextPair clockBeforeNoon{"fm", "AM"};
inline constexpr TextPair clockAfterNoon{"em", "PM"};

// --- outbox: messages on their way ----------------------------------------------

inline constexpr TextPair outboxSending{"Skickar…", "Sending…"};
inline constexpr TextPair outboxNotSent{"Inte skickat", "Not sent"};
// The reason of a message held for a verified contact whose devices changed.
inline constexpr TextPair outboxHeld{"Enheterna har ändrats sedan verifieringen",
                                     "The devices changed since the verification"};
// The service kept answering that the devices had changed while the message was sealed again.
inline constexpr TextPair outboxDevicesChanged{"Enheterna ändrades medan meddelandet skickades",
                                               "The devices changed while the message was being sent"};

// the preview of a conversation with a draft; %1 is the draft
inline constexpr TextPair conversationDraft{"Utkast: %1", "Draft: %1"};

} // namespace Texts
