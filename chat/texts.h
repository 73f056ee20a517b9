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

// --- settings view: navigation, Account page, privacy dialog -----------------
// Chosen once, when the view is built; the view keeps the language it was built in.

// navigation rows in order; each item reads icon, two spaces, label
inline constexpr TextPair settingsNavAccount{"Konto", "Account"};
inline constexpr TextPair settingsNavPrivacy{"Privacy", "Privacy"};
inline constexpr TextPair settingsNavSecurity{"Säkerhet", "Security"};
inline constexpr TextPair settingsNavNotifications{"Notiser", "Notifications"};
inline constexpr TextPair settingsNavChat{"Chatt", "Chat"};
inline constexpr TextPair settingsNavAppearance{"Utseende", "Appearance"};
inline constexpr TextPair settingsNavAdvanced{"Avancerat", "Advanced"};
inline constexpr TextPair settingsNavAbout{"Om Kestrune", "About Kestrune"};
inline constexpr TextPair settingsTitle{"Inställningar", "Settings"};
// followed after "←  "
inline constexpr TextPair settingsBack{"Tillbaka till chatten", "Back to chat"};
// a control whose work is not there yet
inline constexpr TextPair settingsNotAvailable{"Inte tillgängligt ännu", "Not available yet"};

// Account page
inline constexpr TextPair accountAvatarTooltip{"Klicka för att byta profilbild", "Click to change profile picture"};
inline constexpr TextPair accountAvatarHint{"Klicka på bilden för att byta profilbild",
                                            "Click the image to change your profile picture"};
inline constexpr TextPair accountDisplayName{"Visningsnamn", "Display name"};
inline constexpr TextPair accountBio{"Bio", "Bio"};
inline constexpr TextPair accountBioPlaceholder{"Skriv något om dig själv...", "Write something about yourself..."};
inline constexpr TextPair accountSave{"Spara ändringar", "Save changes"};
inline constexpr TextPair accountSaving{"Sparar...", "Saving..."};
inline constexpr TextPair accountSaved{"✓ Sparad", "✓ Saved"};
// followed by the service's own text
inline constexpr TextPair accountSaveFailed{"Kunde inte spara: ", "Could not save: "};
inline constexpr TextPair accountInfoHeader{"KONTOINFORMATION", "ACCOUNT INFO"};
inline constexpr TextPair accountUsername{"Användarnamn", "Username"};
inline constexpr TextPair accountPasswordHeader{"LÖSENORD", "PASSWORD"};
inline constexpr TextPair accountChangePassword{"Ändra lösenord", "Change password"};
inline constexpr TextPair accountChange{"Ändra", "Change"};
inline constexpr TextPair accountHeader{"KONTO", "ACCOUNT"};
inline constexpr TextPair accountLogoutAll{"Logga ut från alla enheter", "Log out from all devices"};
inline constexpr TextPair accountLogoutAllButton{"Logga ut alla", "Log out all"};

// privacy dialog (the footer's Tailvane button)
inline constexpr TextPair privacyWindowTitle{"Tailvane — Integritet", "Tailvane — Privacy"};
inline constexpr TextPair privacyTitle{"Integritetsinställningar", "Privacy Settings"};
inline constexpr TextPair privacySubtitle{"Styr vem som kan se din profil och dina uppgifter.",
                                          "Control who can see your profile and details."};
inline constexpr TextPair privacyUnavailable{"Dessa val går inte att ändra ännu; inget sparas här.",
                                             "These choices cannot be changed yet; nothing is saved here."};
inline constexpr TextPair privacyPublicProfile{"Offentlig profil", "Public profile"};
inline constexpr TextPair privacyPublicProfileDetail{"Alla kan se din profil", "Anyone can view your profile"};
inline constexpr TextPair privacyPictureForAll{"Visa profilbild för alla", "Show profile picture to everyone"};
inline constexpr TextPair privacyPictureForAllDetail{"Annars bara för kontakter", "Otherwise only for contacts"};
inline constexpr TextPair privacyOnlineStatus{"Visa online-status", "Show online status"};
inline constexpr TextPair privacyOnlineStatusDetail{"Andra ser när du är aktiv", "Others see when you are active"};
inline constexpr TextPair privacyDmFromAll{"Tillåt DM från alla", "Allow DMs from everyone"};
inline constexpr TextPair privacyDmFromAllDetail{"Ta emot meddelanden från okända",
                                                 "Receive messages from unknown users"};
inline constexpr TextPair privacyClose{"Stäng", "Close"};

// --- servers: rail, create-server dialog, server page -------------------------
// Chosen each time the menu, the dialog or the page is built.
inline constexpr TextPair serverMenuUploadIcon{"Ladda upp server-ikon", "Upload server icon"};
inline constexpr TextPair serverMenuOpen{"Öppna server", "Open server"};
inline constexpr TextPair serverIconCaption{"Välj server-ikon", "Choose server icon"};
inline constexpr TextPair serverIconFilter{"Bilder (*.png *.jpg *.jpeg *.gif *.webp)",
                                           "Images (*.png *.jpg *.jpeg *.gif *.webp)"};
inline constexpr TextPair createServerWindowTitle{"Skapa server", "Create server"};
inline constexpr TextPair createServerTitle{"Skapa en ny server", "Create a new server"};
inline constexpr TextPair createServerHint{"Ge din server ett namn och en beskrivning.",
                                           "Give your server a name and description."};
inline constexpr TextPair createServerNameLabel{"Servernamn", "Server name"};
inline constexpr TextPair createServerNamePlaceholder{"t.ex. Mitt Community", "e.g. My Community"};
inline constexpr TextPair createServerDescriptionLabel{"Beskrivning (valfritt)", "Description (optional)"};
inline constexpr TextPair createServerDescriptionPlaceholder{"Beskriv din server...", "Describe your server..."};
inline constexpr TextPair createServerCancel{"Avbryt", "Cancel"};
inline constexpr TextPair createServerButton{"Skapa server", "Create server"};
// the chat header's subtitle on a server page: the same word in both languages
inline constexpr TextPair serverSubtitle{"Server", "Server"};
inline constexpr TextPair serverPagePlaceholder{"Server-chatt kommer snart. Välj en kanal från webklienten.",
                                                "Server chat coming soon. Select a channel from the web client."};
// refusals and failures; %1 is the service's (or the toolkit's) text
inline constexpr TextPair serverCreateFailed{"Servern kunde inte skapas: %1", "The server could not be created: %1"};
inline constexpr TextPair serverIconUploadFailed{"Server-ikonen kunde inte laddas upp: %1",
                                                 "The server icon could not be uploaded: %1"};
inline constexpr TextPair serverIconTooLarge{"Server-ikonen får vara högst 2 MB.",
                                             "The server icon may be at most 2 MB."};
inline constexpr TextPair serverIconNotImage{"Filen är ingen PNG-, JPEG-, GIF- eller WebP-bild.",
                                             "The file is not a PNG, JPEG, GIF or WebP image."};
inline constexpr TextPair serverIconUnreadable{"Filen kunde inte läsas.", "The file could not be read."};

} // namespace Texts
