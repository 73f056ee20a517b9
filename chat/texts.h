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

// --- shell: sign-in page, rail, sidebar, empty state ------------------------

// Refreshed by MainWindow::applyLanguage, in this order.
inline constexpr TextPair authTitle{"Välkommen tillbaka!", "Welcome back!"};
inline constexpr TextPair authSubtitle{"Logga in eller skapa konto för att fortsätta.",
                                       "Sign in or create an account to continue."};
inline constexpr TextPair usernamePlaceholder{"Användarnamn", "Username"};
inline constexpr TextPair passwordPlaceholder{"Lösenord", "Password"};
inline constexpr TextPair signInButton{"Logga in", "Sign in"};
inline constexpr TextPair createAccountButton{"Skapa konto", "Create account"};
inline constexpr TextPair sidebarTitle{"Meddelanden", "Messages"};
inline constexpr TextPair searchPlaceholder{"Sök eller starta konversation...", "Search or start conversation..."};
inline constexpr TextPair railMessagesTooltip{"Meddelanden", "Messages"};
inline constexpr TextPair railSettingsTooltip{"Inställningar", "Settings"};
inline constexpr TextPair statusOnline{"● Online", "● Online"};
inline constexpr TextPair emptyAction{"➕  Starta ny konversation", "➕  Start new conversation"};
inline constexpr TextPair emptyTitle{"Välkommen till Kestrune", "Welcome to Kestrune"};
inline constexpr TextPair emptySubtitle{"Välj en konversation eller starta en ny för att chatta säkert.",
                                        "Select a conversation or start a new one to chat securely."};

// Chosen once while the window is built; they keep the start language.
inline constexpr TextPair rememberMe{"Kom ihåg mig i 30 dagar", "Remember me for 30 days"};
inline constexpr TextPair authDividerWord{"eller", "or"};
inline constexpr TextPair addServerTooltip{"Skapa server", "Create server"};
inline constexpr TextPair footerAvatarTooltip{"Klicka för att ändra profilbild", "Click to change profile picture"};
inline constexpr TextPair tailvaneButton{"Tailvane", "Tailvane"};
inline constexpr TextPair hintEncrypted{"End-to-end krypterade meddelanden", "End-to-end encrypted messages"};
inline constexpr TextPair hintFast{"Snabb och säker kommunikation", "Fast and secure communication"};
inline constexpr TextPair hintEverywhere{"Fungerar överallt", "Works everywhere"};
inline constexpr TextPair messagePlaceholder{"Skriv ett meddelande...", "Write a message..."};

// --- sign-in flow -------------------------------------------------------------
inline constexpr TextPair signInMissingFields{"Fyll i användarnamn och lösenord.",
                                              "Please enter your username and password."};
inline constexpr TextPair registerMissingFields{"Fyll i användarnamn och lösenord.",
                                                "Please enter a username and password."};
inline constexpr TextPair signingIn{"Loggar in...", "Signing in..."};
inline constexpr TextPair creatingAccount{"Skapar konto...", "Creating account..."};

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

// --- service client: answers the client refuses -------------------------------
// %1 is the HTTP status
inline constexpr TextPair serviceRedirectRefused{"Tjänsten svarade med en omdirigering (HTTP %1); den följs inte.",
                                                 "The service answered with a redirect (HTTP %1); it is not followed."};
inline constexpr TextPair serviceAnswerTooLarge{"Tjänstens svar är för stort.", "The service's answer is too large."};
inline constexpr TextPair serviceAnswerUnreadable{"Tjänstens svar kunde inte läsas.",
                                                  "The service's answer could not be read."};

} // namespace Texts
