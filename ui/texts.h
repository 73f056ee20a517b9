/*
 * Gives the widgets their wording as a flat set of compile-time pairs. Nothing here runs or holds
 * state: the code that shows a text picks one half, then fills its numbered markers (%1, %2) or
 * joins more text on where a half begins or ends with a space. Both halves of a pair carry the
 * same markers, because whoever fills them does so without regard to the language. A widget that
 * has taken its text keeps it, so a language switch reaches it only if the text is set again.
 * Several places that read alike have entries of their own, so a change of wording is made place
 * by place.
 */
#pragma once

#include "chat/texts.h"

// The Swedish/English pairs of the widgets, keyed by place (the chat layer's
// own pairs, TextPair, Language and pick are in chat/texts.h). Swedish first.
namespace Texts {

// --- shell: sign-in page, rail, sidebar, empty state ------------------------

// Refreshed by MainWindow::applyLanguage, in this order.
// "Welcome back!" once this installation has been signed in to, "Welcome!" before
inline constexpr TextPair authTitle{"Välkommen tillbaka!", "Welcome back!"};
// Swapped with authTitle rather than shown beside it: "back" is true only after an earlier sign-in
// here. The title therefore depends on two things, that condition and the language, and has to be
// chosen again when either changes.
inline constexpr TextPair authTitleFirst{"Välkommen!", "Welcome!"};
// The braces fill the pair by position, so the comma between the literals decides what is Swedish
// and what is English. Without that comma the compiler would join both literals into the first
// half and leave the second a null pointer, and it need not report an error.
inline constexpr TextPair authSubtitle{"Logga in eller skapa konto för att fortsätta.",
                                       "Sign in or create an account to continue."};
// %1 is the accounts, separated by commas.
inline constexpr TextPair authKnownAccounts{"Konton med nycklar på den här datorn: %1",
                                            "Accounts with keys on this computer: %1"};
// Qt shows a placeholder only while the field is empty, so it cannot hold anything the user still
// needs while typing. What is said about a field left empty is in signInMissingFields and
// registerMissingFields.
inline constexpr TextPair usernamePlaceholder{"Användarnamn", "Username"};
inline constexpr TextPair passwordPlaceholder{"Lösenord", "Password"};
inline constexpr TextPair signInButton{"Logga in", "Sign in"};
inline constexpr TextPair createAccountButton{"Skapa konto", "Create account"};
// Reads the same as railMessagesTooltip but is a separate entry, because the rail's text also has
// a form with a count, railMessagesUnread, and the two places can be reworded independently.
inline constexpr TextPair sidebarTitle{"Meddelanden", "Messages"};
inline constexpr TextPair searchPlaceholder{"Sök eller starta konversation...", "Search or start conversation..."};
inline constexpr TextPair railMessagesTooltip{"Meddelanden", "Messages"};
inline constexpr TextPair railSettingsTooltip{"Inställningar", "Settings"};
// Both halves are equal, yet it stays a pair so that it is picked in the same way as its
// neighbours. The dot is a character of the text, so it takes the colour and size of the label's
// font rather than being drawn on its own.
inline constexpr TextPair statusOnline{"● Online", "● Online"};
// The icon and the two spaces after it belong to the literal. Letters and symbols outside ASCII
// take several bytes in UTF-8 (ä takes two, this plus sign three), so the text has to be decoded
// as UTF-8; read as Latin-1, each of those bytes would become a character of its own.
inline constexpr TextPair emptyAction{"➕  Starta ny konversation", "➕  Start new conversation"};
inline constexpr TextPair emptyTitle{"Välkommen till Kestrune", "Welcome to Kestrune"};
inline constexpr TextPair emptySubtitle{"Välj en konversation eller starta en ny för att chatta säkert.",
                                        "Select a conversation or start a new one to chat securely."};

// The period is written out in both halves and not passed in through a marker. If the time a
// session is kept changes, both numbers have to be changed with it, or the box promises something
// else.
inline constexpr TextPair rememberMe{"Kom ihåg mig i 30 dagar", "Remember me for 30 days"};
inline constexpr TextPair authDividerWord{"eller", "or"};
// Chosen once while the window is built; they keep the start language.
inline constexpr TextPair addServerTooltip{"Skapa server", "Create server"};
// The Account page says the same through accountAvatarTooltip. The English halves are equal but
// the Swedish ones use different verbs, so neither entry can replace the other without changing
// what is shown.
inline constexpr TextPair footerAvatarTooltip{"Klicka för att ändra profilbild", "Click to change profile picture"};
// the footer's button that opens the privacy dialog: what it opens, and a tooltip
inline constexpr TextPair footerPrivacyButton{"Integritet", "Privacy"};
inline constexpr TextPair footerPrivacyTooltip{"Visa integritetsinställningarna", "Show the privacy settings"};
inline constexpr TextPair hintEncrypted{"End-to-end krypterade meddelanden", "End-to-end encrypted messages"};
inline constexpr TextPair hintFast{"Snabb och säker kommunikation", "Fast and secure communication"};
inline constexpr TextPair hintEverywhere{"Fungerar överallt", "Works everywhere"};
inline constexpr TextPair messagePlaceholder{"Skriv ett meddelande...", "Write a message..."};
// the row at the top of the history while an older page is on its way
inline constexpr TextPair loadingOlderMessages{"Hämtar äldre meddelanden…", "Loading older messages…"};
// the find bar over the history; %1 is the match shown, %2 how many there are
inline constexpr TextPair findPlaceholder{"Sök i konversationen", "Find in the conversation"};
// Numbered markers let each language put the values in its own order, while the caller passes them
// in one order: match 3 of 12 gives "3 av 12" and "3 of 12". Swapping the arguments would compile
// and read "12 of 3".
inline constexpr TextPair findCount{"%1 av %2", "%1 of %2"};
// Takes the place of findCount when nothing is found, since there is then no current match to
// number and the count would read "0 of 0".
inline constexpr TextPair findNoMatches{"Inga träffar", "No matches"};
// the menu of a message's text
inline constexpr TextPair messageTextCopy{"Kopiera", "Copy"};
inline constexpr TextPair messageTextSelectAll{"Markera allt", "Select all"};

// --- sign-in flow -------------------------------------------------------------

inline constexpr TextPair signInMissingFields{"Fyll i användarnamn och lösenord.",
                                              "Please enter your username and password."};
// The Swedish half equals that of signInMissingFields; only the English differs, "a username" for
// an account about to be made against "your username" for one that exists. Merging the two would
// lose that difference.
inline constexpr TextPair registerMissingFields{"Fyll i användarnamn och lösenord.",
                                                "Please enter a username and password."};
// Progress wording for the time between the press and the service's answer. The dots here are
// three full stops, while loadingOlderMessages ends in the single ellipsis character, so code that
// compares or searches these texts has to use the exact form.
inline constexpr TextPair signingIn{"Loggar in...", "Signing in..."};
inline constexpr TextPair creatingAccount{"Skapar konto...", "Creating account..."};

// --- service client: answers the client refuses -------------------------------

// %1 is the HTTP status
inline constexpr TextPair serviceRedirectRefused{"Tjänsten svarade med en omdirigering (HTTP %1); den följs inte.",
                                                 "The service answered with a redirect (HTTP %1); it is not followed."};
// Names no size, unlike avatarTooLarge and serverIconTooLarge, so the limit on an answer can be
// changed without touching this text.
inline constexpr TextPair serviceAnswerTooLarge{"Tjänstens svar är för stort.", "The service's answer is too large."};
inline constexpr TextPair serviceAnswerUnreadable{"Tjänstens svar kunde inte läsas.",
                                                  "The service's answer could not be read."};
// %1 is the toolkit's own reason
inline constexpr TextPair serviceTlsRefused{
    "Ingen säker anslutning till tjänsten: den måste erbjuda TLS 1.3 med ett betrott certifikat (%1).",
    "No secure connection to the service: it must offer TLS 1.3 with a trusted certificate (%1)."};

// --- settings view: navigation, Account page, privacy dialog -----------------

// Chosen once, when the view is built; the view keeps the language it was built in.
// navigation rows in order; each item reads icon, two spaces, label
inline constexpr TextPair settingsNavAccount{"Konto", "Account"};
inline constexpr TextPair settingsNavPrivacy{"Integritet", "Privacy"};
inline constexpr TextPair settingsNavSecurity{"Säkerhet", "Security"};
inline constexpr TextPair settingsNavNotifications{"Notiser", "Notifications"};
inline constexpr TextPair settingsNavChat{"Chatt", "Chat"};
inline constexpr TextPair settingsNavAppearance{"Utseende", "Appearance"};
inline constexpr TextPair settingsNavAdvanced{"Avancerat", "Advanced"};
inline constexpr TextPair settingsNavAbout{"Om Kestrune", "About Kestrune"};
// The rail's tooltip and the user menu have the same word in entries of their own,
// railSettingsTooltip and menuSettings. Renaming the view means changing all three.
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
// Gives the reason why the field cannot be edited, and rests on the service having no display
// names. Once it keeps them, this sentence is untrue and has to go together with the fixed field.
inline constexpr TextPair accountDisplayNameFixed{
    "Andra ser ditt användarnamn. Tjänsten har inga visningsnamn, så det kan inte ändras här.",
    "Others see your user name. The service keeps no display names, so it cannot be changed here."};
inline constexpr TextPair accountBio{"Om mig", "Bio"};
inline constexpr TextPair accountBioPlaceholder{"Skriv något om dig själv...", "Write something about yourself..."};
inline constexpr TextPair accountSave{"Spara ändringar", "Save changes"};
// One save moves through these texts: accountSave invites it, this one stands while the answer is
// awaited, then comes accountSaved or accountSaveFailed. The last ends in a colon and a space
// because the reason is joined on: "Could not save: " and "timeout" give "Could not save:
// timeout". Trimming that space would run the two together.
inline constexpr TextPair accountSaving{"Sparar...", "Saving..."};
inline constexpr TextPair accountSaved{"✓ Sparad", "✓ Saved"};
// followed by the service's own text
inline constexpr TextPair accountSaveFailed{"Kunde inte spara: ", "Could not save: "};
// Section headings are written in capitals in the literal itself, in both languages, as LÖSENORD
// and TVÅFAKTORSAUTENTISERING also show. A new heading typed in mixed case would stand out from
// the others.
inline constexpr TextPair accountInfoHeader{"KONTOINFORMATION", "ACCOUNT INFO"};
inline constexpr TextPair accountUsername{"Användarnamn", "Username"};
inline constexpr TextPair accountPasswordHeader{"LÖSENORD", "PASSWORD"};
inline constexpr TextPair accountChangePassword{"Ändra lösenord", "Change password"};
// A short word for a button that leans on the longer label accountChangePassword for its meaning.
// accountLogoutAllButton stands to accountLogoutAll in the same way, so a label and its button
// text should be reworded together.
inline constexpr TextPair accountChange{"Ändra", "Change"};
inline constexpr TextPair accountHeader{"KONTO", "ACCOUNT"};
inline constexpr TextPair accountLogoutAll{"Logga ut från alla enheter", "Log out from all devices"};
inline constexpr TextPair accountLogoutAllButton{"Logga ut alla", "Log out all"};

// privacy dialog (the footer's Tailvane button)
inline constexpr TextPair privacyWindowTitle{"Tailvane — Integritet", "Tailvane — Privacy"};
inline constexpr TextPair privacyTitle{"Integritetsinställningar", "Privacy Settings"};
inline constexpr TextPair privacySubtitle{"Styr vem som kan se din profil och dina uppgifter.",
                                          "Control who can see your profile and details."};
// Says openly that the choices below have no effect, since a switch that looks live would
// otherwise suggest that a privacy setting had been stored. It has to be removed when the choices
// begin to be saved.
inline constexpr TextPair privacyUnavailable{"Dessa val går inte att ändra ännu; inget sparas här.",
                                             "These choices cannot be changed yet; nothing is saved here."};
inline constexpr TextPair privacyPublicProfile{"Offentlig profil", "Public profile"};
inline constexpr TextPair privacyPublicProfileDetail{"Alla kan se din profil", "Anyone can view your profile"};
inline constexpr TextPair privacyPictureForAll{"Visa profilbild för alla", "Show profile picture to everyone"};
// Describes what holds when the choice is off, while the details beside it, such as
// privacyPublicProfileDetail, describe what holds when it is on. Reworded to match them, it would
// no longer tell the user what switching it off does.
inline constexpr TextPair privacyPictureForAllDetail{"Annars bara för kontakter", "Otherwise only for contacts"};
inline constexpr TextPair privacyOnlineStatus{"Visa online-status", "Show online status"};
inline constexpr TextPair privacyOnlineStatusDetail{"Andra ser när du är aktiv", "Others see when you are active"};
inline constexpr TextPair privacyDmFromAll{"Tillåt direktmeddelanden från alla", "Allow DMs from everyone"};
inline constexpr TextPair privacyDmFromAllDetail{"Ta emot meddelanden från okända",
                                                 "Receive messages from unknown users"};
inline constexpr TextPair privacyClose{"Stäng", "Close"};

// --- settings: Privacy, Notifications, Chat, Security, Advanced, Appearance, About ---

// Chosen once, when the view is built.
// Privacy page (its title reads "Privacy" in both languages: settingsNavPrivacy)
inline constexpr TextPair privacyVisibilityHeader{"SYNLIGHET", "VISIBILITY"};
// The Privacy page and the privacy dialog cover some of the same choices with separate entries.
// This label equals privacyOnlineStatus, and privacyPublic equals privacyPublicProfile, but the
// lines under them differ. A change of meaning therefore has to be made in both sets, or the two
// places describe one choice differently.
inline constexpr TextPair privacyShowOnline{"Visa online-status", "Show online status"};
inline constexpr TextPair privacyShowOnlineSub{"Låt andra se när du är online", "Let others see when you are online"};
inline constexpr TextPair privacyLastActivity{"Visa senaste aktivitet", "Show last activity"};
inline constexpr TextPair privacyLastActivitySub{"Visa när du senast var aktiv", "Show when you were last active"};
inline constexpr TextPair privacyPublic{"Offentlig profil", "Public profile"};
inline constexpr TextPair privacyPublicSub{"Låt vem som helst se din profil", "Let anyone view your profile"};
inline constexpr TextPair privacyMessagesHeader{"MEDDELANDEN", "MESSAGES"};
inline constexpr TextPair privacyDms{"Tillåt direktmeddelanden från alla", "Allow DMs from everyone"};
inline constexpr TextPair privacyDmsSub{"Ta emot direktmeddelanden från okända användare",
                                        "Receive DMs from unknown users"};
inline constexpr TextPair privacyReadReceipts{"Läskvitton", "Read receipts"};
inline constexpr TextPair privacyReadReceiptsSub{"Visa när du har läst ett meddelande",
                                                 "Show when you have read a message"};
inline constexpr TextPair privacyTyping{"Skrivindikator", "Typing indicator"};
inline constexpr TextPair privacyTypingSub{"Visa när du skriver ett meddelande", "Show when you are typing"};
inline constexpr TextPair privacyContactsHeader{"KONTAKTER", "CONTACTS"};
inline constexpr TextPair privacyFriendRequests{"Tillåt vänförfrågningar", "Allow friend requests"};
inline constexpr TextPair privacyFriendRequestsSub{"Ta emot förfrågningar från alla", "Receive requests from anyone"};

// Notifications page
inline constexpr TextPair notifyDesktopHeader{"SKRIVBORDSNOTISER", "DESKTOP NOTIFICATIONS"};
inline constexpr TextPair notifyEnable{"Aktivera notiser", "Enable notifications"};
inline constexpr TextPair notifyEnableSub{"Visa notiser på skrivbordet", "Show notifications on desktop"};
inline constexpr TextPair notifySound{"Ljud", "Sound"};
inline constexpr TextPair notifySoundSub{"Spela upp ljud vid notiser", "Play sound for notifications"};
inline constexpr TextPair notifyDnd{"Stör ej", "Do not disturb"};
// This switch works the opposite way from notifyEnable: on means that notifications are silenced.
// Code that treats the rows of the page alike has to keep that in mind, because the two can be on
// at once and then ask for opposite things.
inline constexpr TextPair notifyDndSub{"Tysta alla notiser", "Mute all notifications"};
inline constexpr TextPair notifyTypesHeader{"NOTISTYPER", "NOTIFICATION TYPES"};
inline constexpr TextPair notifyDms{"Direktmeddelanden", "Direct messages"};
inline constexpr TextPair notifyDmsSub{"Notiser för nya direktmeddelanden", "Notifications for new DMs"};
inline constexpr TextPair notifyGroups{"Grupper", "Groups"};
inline constexpr TextPair notifyGroupsSub{"Notiser för gruppchattar", "Notifications for group chats"};
inline constexpr TextPair notifyMentions{"Omnämnanden", "Mentions"};
inline constexpr TextPair notifyMentionsSub{"Notiser när någon nämner dig", "Notifications when someone mentions you"};
inline constexpr TextPair notifyBehaviorHeader{"BETEENDE", "BEHAVIOR"};
inline constexpr TextPair notifyBackground{"Notiser i bakgrunden", "Background notifications"};
inline constexpr TextPair notifyBackgroundSub{"Visa notiser när appen är minimerad",
                                              "Show notifications when app is minimized"};
// Concerns how the program starts. Two neighbours sound similar but concern closing: advancedTray
// and notifyKeepRunning speak of going on in the background instead of ending. All three depend on
// a system tray, and settingsNoTray is the wording for a desktop without one.
inline constexpr TextPair notifyTray{"Starta i systemfältet", "Start in system tray"};
inline constexpr TextPair notifyTraySub{"Kör appen i bakgrunden vid start", "Run app in background on startup"};

// Chat page
inline constexpr TextPair chatMessagesHeader{"MEDDELANDEN", "MESSAGES"};
inline constexpr TextPair chatSendEnter{"Skicka med Enter", "Send with Enter"};
// Describes the keys while the switch is on: Enter then sends, so a line break needs another key.
// The combination is spelled out here, which ties the text to the key handling of the message
// field.
inline constexpr TextPair chatSendEnterSub{"Radbryt med Shift+Enter", "New line with Shift+Enter"};
inline constexpr TextPair chatLinkPreviews{"Förhandsvisning av länkar", "Link previews"};
inline constexpr TextPair chatLinkPreviewsSub{"Visa förhandsgranskning av länkar", "Show preview of links"};
inline constexpr TextPair chatImages{"Visa bilder automatiskt", "Show images automatically"};
inline constexpr TextPair chatImagesSub{"Ladda och visa bilder i chatten", "Load and display images in chat"};
inline constexpr TextPair chatDrafts{"Spara utkast", "Save drafts"};
inline constexpr TextPair chatDraftsSub{"Spara oavsända meddelanden", "Save unsent messages"};
inline constexpr TextPair chatDisplayHeader{"VISNING", "DISPLAY"};
inline constexpr TextPair chatCompact{"Kompakt läge", "Compact mode"};
inline constexpr TextPair chatCompactSub{"Visa fler meddelanden på skärmen", "Show more messages on screen"};
inline constexpr TextPair chat24h{"24-timmarsformat", "24-hour format"};
inline constexpr TextPair chat24hSub{"Visa tiden med 24 timmar", "Display time in 24h format"};
inline constexpr TextPair chatUserId{"Visa användar-ID", "Show user ID"};
inline constexpr TextPair chatUserIdSub{"Visa tekniska id:n i profiler", "Show technical IDs in profiles"};

// Security page
inline constexpr TextPair securityTrustTitle{"Tillit och säkerhet", "Trust & Safety"};
// nothing verifies the account: the card says so instead of claiming it
inline constexpr TextPair securityTrustText{"Kontot är inte verifierat. Jämför enheternas fingeravtryck nedan.",
                                            "Your account is not verified. Compare your devices' fingerprints below."};
inline constexpr TextPair securityTwoFactorHeader{"TVÅFAKTORSAUTENTISERING", "TWO-FACTOR AUTH"};
inline constexpr TextPair securityTwoFactor{"2FA aktiverad", "2FA enabled"};
inline constexpr TextPair securityTwoFactorSub{"Skydda ditt konto med en autentiseringsapp",
                                               "Protect your account with an authenticator app"};
inline constexpr TextPair securityDevicesHeader{"ENHETER", "DEVICES"};
inline constexpr TextPair securityActiveDevices{"Aktiva enheter", "Active devices"};
inline constexpr TextPair securityViewAll{"Visa alla", "View all"};
inline constexpr TextPair securityLogoutOthers{"Logga ut alla andra sessioner", "Log out all other sessions"};
// Here the words concern the account's other sessions, as securityLogoutOthers says. menuLogout
// and confirmLogoutButton read exactly the same but concern the session in use, so the entries
// must not be exchanged because their text matches.
inline constexpr TextPair securityLogoutButton{"Logga ut", "Log out"};
// follows a device's name
inline constexpr TextPair securityThisDevice{" (den här enheten)", " (this device)"};
inline constexpr TextPair securityNoDevices{"Inga registrerade enheter hittades.", "No registered devices found."};
// Stands where a device's fingerprint would be, which is why it is a lower-case phrase and not a
// sentence. It keeps a device whose key gives no fingerprint apart from one whose fingerprint was
// simply left blank.
inline constexpr TextPair securityNoFingerprint{"ogiltig nyckel", "invalid key"};
inline constexpr TextPair securityActivityHeader{"SENASTE AKTIVITET", "RECENT ACTIVITY"};
inline constexpr TextPair securityActivityText{"Senaste inloggningar visas här", "Recent logins will appear here"};

// Advanced page
inline constexpr TextPair advancedPerformanceHeader{"PRESTANDA", "PERFORMANCE"};
inline constexpr TextPair advancedGpu{"Hårdvaruacceleration", "Hardware acceleration"};
inline constexpr TextPair advancedGpuSub{"Använd grafikprocessorn för ritningen", "Use GPU for rendering"};
#ifdef Q_OS_WIN
// Q_OS_WIN comes from Qt's own headers, so one of them has to be included before this point. If
// none were, the test would fail without a message and a Windows build would get the other
// wording.
inline constexpr TextPair advancedAutostart{"Starta med Windows", "Start with Windows"};
#else
// Has the same name as the entry in the other branch, so the code using it needs no platform test.
// Renaming or removing one alone breaks the build on the other platform only, where it is easily
// overlooked.
inline constexpr TextPair advancedAutostart{"Starta vid inloggning", "Start at login"};
#endif
// Stands outside the platform test and is shared by both labels above, so it speaks of "the
// computer" and names no system. A wording that fits only one platform would have to move into the
// branches.
inline constexpr TextPair advancedAutostartSub{"Öppnar Kestrune när du loggar in på datorn",
                                               "Opens Kestrune when you log in to the computer"};
inline constexpr TextPair advancedTray{"Minimera till systemfältet", "Minimize to system tray"};
inline constexpr TextPair advancedTraySub{"Kör i bakgrunden istället för att stängas",
                                          "Run in background instead of closing"};
inline constexpr TextPair advancedDeveloperHeader{"UTVECKLARE", "DEVELOPER"};
inline constexpr TextPair advancedDevMode{"Utvecklarläge", "Developer mode"};
inline constexpr TextPair advancedDevModeSub{"Aktivera tekniska inställningar och felsökningsinformation",
                                             "Enable technical settings and debug info"};
inline constexpr TextPair advancedClearCache{"Rensa lokal cache", "Clear local cache"};
inline constexpr TextPair advancedClear{"Rensa", "Clear"};
inline constexpr TextPair advancedCacheCleared{"Cache rensad.", "Cache cleared."};
// The reset uses texts from two places: this label with advancedResetButton, the question
// confirmReset with the sign-in confirmations further down, and advancedResetting while the work
// runs. The question speaks of every switch of the settings, so a reset that covers more or less
// needs new words there too.
inline constexpr TextPair advancedReset{"Återställ inställningar", "Reset settings"};
inline constexpr TextPair advancedResetButton{"Återställ", "Reset"};
inline constexpr TextPair advancedResetting{"Återställer...", "Resetting..."};

// Appearance page
inline constexpr TextPair appearanceThemeHeader{"TEMA", "THEME"};
inline constexpr TextPair appearanceDark{"Mörkt", "Dark"};
inline constexpr TextPair appearanceLight{"Ljust", "Light"};
// A third choice beside dark and light, but not a third theme: Theme::styleSheet takes a bool, and
// a palette role has just a dark and a light value. This choice therefore has to be resolved to
// one of the two before a sheet can be made.
inline constexpr TextPair appearanceSystem{"System", "System"};
inline constexpr TextPair appearanceAccentHeader{"ACCENTFÄRG", "ACCENT COLOR"};
// %1 is the colour, as "#25a868"
inline constexpr TextPair appearanceSwatchName{"Accentfärg %1", "Accent colour %1"};
inline constexpr TextPair appearanceEffectsHeader{"EFFEKTER", "EFFECTS"};
inline constexpr TextPair appearanceAnimations{"Animeringar", "Animations"};
inline constexpr TextPair appearanceAnimationsSub{"Aktivera animeringar i gränssnittet", "Enable UI animations"};
inline constexpr TextPair appearanceTransparency{"Transparenseffekter", "Transparency effects"};
inline constexpr TextPair appearanceTransparencySub{"Aktivera genomskinlighetseffekter", "Enable transparency effects"};
inline constexpr TextPair appearanceRounded{"Rundade hörn", "Rounded corners"};
inline constexpr TextPair appearanceRoundedSub{"Använd rundade hörn i gränssnittet", "Use rounded corners in UI"};

// About page
inline constexpr TextPair aboutName{"Kestrune", "Kestrune"};
// followed by the project version
inline constexpr TextPair aboutVersion{"Version ", "Version "};
inline constexpr TextPair aboutTagline{"Privat. Säker. Snabb.", "Private. Secure. Fast."};
// The year is part of the literal and is not worked out from the clock or the build, so it stays
// as written until both halves are edited.
inline constexpr TextPair aboutNotice{"© 2026 Kestrunes utvecklare · Fri programvara under MIT-licensen.",
                                      "© 2026 The Kestrune developers · Free software under the MIT License."};

// --- profile: picture and user menu (ProfileFooter) --------------------------

// the picture's "open file" dialog
inline constexpr TextPair avatarDialogCaption{"Välj profilbild", "Choose profile picture"};
inline constexpr TextPair avatarDialogFilter{"Bilder (*.png *.jpg *.jpeg *.gif *.webp)",
                                             "Images (*.png *.jpg *.jpeg *.gif *.webp)"};
// a picture refused before it is sent
inline constexpr TextPair avatarCannotOpen{"Kunde inte öppna filen.", "Could not open file."};
// A folder or a named pipe is an item of this kind. It has its own wording because opening is not
// the problem: a pipe can exist and be permitted, and opening it may still wait for a writer, so
// the kind of item is a different question from avatarCannotOpen.
inline constexpr TextPair avatarNotARegularFile{"Det valda är ingen vanlig fil.",
                                                "The chosen item is not a regular file."};
// The limit is repeated here as plain text. Whatever check refuses the file has to use the same
// figure, and a new limit means editing both halves. Server icons have a lower one, given in
// serverIconTooLarge.
inline constexpr TextPair avatarTooLarge{"Filen är för stor (max 5 MB).", "File too large (max 5 MB)."};
inline constexpr TextPair avatarInvalidFormat{"Ogiltigt format.", "Invalid format."};
inline constexpr TextPair avatarNotAnImage{"Filen är ingen bild i formatet PNG, JPEG, GIF eller WebP.",
                                           "The file is not a PNG, JPEG, GIF or WebP image."};
// A limit apart from the file size, because a small compressed file can unpack to a very large
// picture: 8000 × 8000 pixels at 4 bytes each come to 256,000,000 bytes, however few the file has.
// The sign between the numbers is the multiplication sign, not the letter x.
inline constexpr TextPair avatarTooManyPixels{"Bilden är för stor (högst 8000 × 8000 pixlar).",
                                              "The picture is too large (at most 8000 × 8000 pixels)."};
// followed by the service's own text
inline constexpr TextPair avatarUploadFailed{"Profilbilden kunde inte laddas upp: ",
                                             "The profile picture could not be uploaded: "};
inline constexpr TextPair avatarUpdated{"✓ Bild uppdaterad", "✓ Picture updated"};
// the user menu, in its order
inline constexpr TextPair menuProfile{"Profil", "Profile"};
// Qt reads an ampersand in a menu entry as the mark of a shortcut letter and does not show it.
// None of the three entries contains one; a wording that needs the sign has to double it.
inline constexpr TextPair menuSettings{"Inställningar", "Settings"};
inline constexpr TextPair menuLogout{"Logga ut", "Log out"};
// the footer's keyboard hint, for screen readers and the tooltip
inline constexpr TextPair footerAccessibleName{"Användarmeny", "User menu"};

// --- servers: rail, create-server dialog, server page -------------------------

// Chosen each time the menu, the dialog or the page is built.
inline constexpr TextPair serverMenuUploadIcon{"Ladda upp server-ikon", "Upload server icon"};
inline constexpr TextPair serverMenuOpen{"Öppna server", "Open server"};
inline constexpr TextPair serverIconCaption{"Välj server-ikon", "Choose server icon"};
// Lists the same patterns as avatarDialogFilter but is a separate entry, so accepting a further
// image format means changing both filters and also the refusals that name the formats,
// avatarNotAnImage and serverIconNotImage.
inline constexpr TextPair serverIconFilter{"Bilder (*.png *.jpg *.jpeg *.gif *.webp)",
                                           "Images (*.png *.jpg *.jpeg *.gif *.webp)"};
inline constexpr TextPair createServerWindowTitle{"Skapa server", "Create server"};
inline constexpr TextPair createServerTitle{"Skapa en ny server", "Create a new server"};
inline constexpr TextPair createServerHint{"Ge din server ett namn och en beskrivning.",
                                           "Give your server a name and description."};
inline constexpr TextPair createServerNameLabel{"Servernamn", "Server name"};
inline constexpr TextPair createServerNamePlaceholder{"t.ex. Mitt Community", "e.g. My Community"};
// The label itself tells the user that this field may be left empty, while createServerNameLabel
// makes no such remark. If the description became required, the words in parentheses would have to
// go from both halves.
inline constexpr TextPair createServerDescriptionLabel{"Beskrivning (valfritt)", "Description (optional)"};
inline constexpr TextPair createServerDescriptionPlaceholder{"Beskriv din server...", "Describe your server..."};
inline constexpr TextPair createServerCancel{"Avbryt", "Cancel"};
inline constexpr TextPair createServerButton{"Skapa server", "Create server"};
// the chat header's subtitle on a server page: the same word in both languages
inline constexpr TextPair serverSubtitle{"Server", "Server"};
inline constexpr TextPair serverPagePlaceholder{"Serverkonversationer finns inte i den här versionen av Kestrune.",
                                                "Server conversations are not available in this version of Kestrune."};
// refusals and failures; %1 is the service's (or the toolkit's) text
inline constexpr TextPair serverCreateFailed{"Servern kunde inte skapas: %1", "The server could not be created: %1"};
// The reason comes last and no full stop follows the marker, so a reason that is a whole sentence
// keeps its own punctuation. An empty reason would leave the line ending in a colon.
inline constexpr TextPair serverIconUploadFailed{"Server-ikonen kunde inte laddas upp: %1",
                                                 "The server icon could not be uploaded: %1"};
inline constexpr TextPair serverIconTooLarge{"Server-ikonen får vara högst 2 MB.",
                                             "The server icon may be at most 2 MB."};
inline constexpr TextPair serverIconNotImage{"Filen är ingen PNG-, JPEG-, GIF- eller WebP-bild.",
                                             "The file is not a PNG, JPEG, GIF or WebP image."};
// Kept apart from serverIconNotImage because the two failures call for different remedies: here
// the contents were never obtained and the same file may work later, there they were read and are
// of the wrong kind.
inline constexpr TextPair serverIconUnreadable{"Filen kunde inte läsas.", "The file could not be read."};

// --- trust: known device keys, safety numbers, verified contacts --------------

inline constexpr TextPair trustOwnFooter{"⚠ Ny enhet", "⚠ New device"};
// The chat header's trust button and the subtitle of a verified contact.
inline constexpr TextPair trustVerifiedButton{"✓ Verifierad", "✓ Verified"};
inline constexpr TextPair trustNotVerifiedButton{"Inte verifierad", "Not verified"};
// The button has three states, not two. This one belongs to a contact who was verified and whose
// device list has changed since; showing trustNotVerifiedButton instead would hide that there was
// an earlier verification to compare with.
inline constexpr TextPair trustChangedButton{"⚠ Enheter ändrade", "⚠ Devices changed"};
inline constexpr TextPair trustVerifiedSubtitle{"End-to-end krypterad · Verifierad ✓",
                                                "End-to-end encrypted · Verified ✓"};
// The button's visible words name a state, such as "Not verified", which does not tell someone
// listening what pressing it does. This name gives the action, and a11yTrustButtonDescription adds
// what opens.
inline constexpr TextPair a11yTrustButton{"Verifiera kontakten", "Verify the contact"};
inline constexpr TextPair a11yTrustButtonDescription{"Öppnar säkerhetsnumret och enheternas fingeravtryck",
                                                     "Opens the safety number and the devices' fingerprints"};
// The verify dialog; %1 is the contact.
inline constexpr TextPair verifyTitle{"Verifiera %1", "Verify %1"};
// Long texts are split into adjacent literals that the compiler joins as they stand, so the space
// at the end of a piece is what separates two words: without it "samma " and "nycklar" would
// become "sammanycklar". Only the comma after the second piece divides Swedish from English.
inline constexpr TextPair verifyIntro{
    "Jämför säkerhetsnumret med %1, personligen eller i ett samtal. Är det samma på båda skärmarna har ni samma "
    "nycklar och ingen sitter emellan.",
    "Compare the safety number with %1, in person or on a call. When both screens show the same number you hold "
    "each other's keys and nobody sits in between."};
inline constexpr TextPair verifyNumberLabel{"Säkerhetsnummer", "Safety number"};
// An expected state and not a failure: the number comes from both sides' keys, so there is nothing
// to compare until they have arrived. Showing an empty or partial number instead could lead two
// people to compare something meaningless.
inline constexpr TextPair verifyNoNumber{"Inget nummer ännu: nycklarna är inte hämtade.",
                                         "No number yet: the keys have not been fetched."};
inline constexpr TextPair verifyOwnDevices{"Dina enheter", "Your devices"};
// The genitive ending is attached directly to the marker: for Anna this gives "Annas enheter" and
// "Anna's devices". The letter after %1 ends the marker's number; a digit there would be read as
// part of it, since QString::arg accepts two-digit markers.
inline constexpr TextPair verifyPeerDevices{"%1s enheter", "%1's devices"};
// Makes a promise that other entries complete: after a change, messages are kept back under one of
// the heldTitle texts until the user picks heldSendAnyway or heldVerifyAgain. If messages were no
// longer held, this sentence would mislead.
inline constexpr TextPair verifyStateVerified{
    "Du har verifierat %1. Ändras enheterna hålls dina meddelanden tills du bekräftar.",
    "You verified %1. If the devices change, your messages wait until you confirm."};
inline constexpr TextPair verifyStateNotVerified{"%1 är inte verifierad.", "%1 is not verified."};
// The first of three wordings for a change after verification, chosen by whose devices changed:
// the contact's, the user's own, or both. heldTitle, heldTitleOwn and heldTitleBoth make the same
// distinction for a message that was held, so both sets should be chosen by the same test, or the
// dialog and the notice could blame different sides.
inline constexpr TextPair verifyStateChanged{"%1s enheter har ändrats sedan du verifierade dem.",
                                             "%1's devices changed since you verified them."};
inline constexpr TextPair verifyStateOwnChanged{"Dina egna enheter har ändrats sedan du verifierade %1.",
                                                "Your own devices changed since you verified %1."};
// The marker %1 occurs twice in each half and needs a single argument, because QString::arg
// replaces every occurrence of the lowest-numbered marker. For Anna the English reads "Your
// devices and Anna's changed since you verified Anna." A second argument would find no marker
// left, and Qt would print a warning.
inline constexpr TextPair verifyStateBothChanged{"Dina och %1s enheter har ändrats sedan du verifierade %1.",
                                                 "Your devices and %1's changed since you verified %1."};
// Beside a device whose key came since the last verification.
inline constexpr TextPair verifyDeviceNew{"Ny sedan du verifierade", "New since you verified"};
// Forms a pair of opposites with verifyUnmark. Marking says that the numbers have been compared,
// so it makes sense only when there is a number to compare and not while verifyNoNumber is shown.
inline constexpr TextPair verifyMark{"Markera som verifierad", "Mark as verified"};
inline constexpr TextPair verifyUnmark{"Ta bort verifieringen", "Remove verification"};
inline constexpr TextPair verifyClose{"Stäng", "Close"};
// A message held for a verified contact whose devices changed; %1 is the contact.
inline constexpr TextPair heldTitle{"Inte skickat: %1s enheter har ändrats sedan du verifierade dem.",
                                    "Not sent: %1's devices changed since you verified them."};
// The same, for a change among this account's own devices, and on both sides.
inline constexpr TextPair heldTitleOwn{"Inte skickat: dina egna enheter har ändrats sedan du verifierade %1.",
                                       "Not sent: your own devices changed since you verified %1."};
inline constexpr TextPair heldTitleBoth{"Inte skickat: dina och %1s enheter har ändrats sedan du verifierade %1.",
                                        "Not sent: your devices and %1's changed since you verified %1."};
// %1 the number of messages held (two or more).
inline constexpr TextPair heldCount{"%1 meddelanden väntar.", "%1 messages are waiting."};
// The two ways on from a held message differ in what they settle: this one sends in spite of the
// change, while heldVerifyAgain leads back to comparing the numbers first. The word "anyway"
// carries the warning, so a plain "Send" would lose it.
inline constexpr TextPair heldSendAnyway{"Skicka ändå", "Send anyway"};
inline constexpr TextPair heldVerifyAgain{"Verifiera igen", "Verify again"};
// The trust store could not be used; %1 is its file.
inline constexpr TextPair trustStoreDamaged{
    "Listan över kända enheter (%1) är skadad. Kestrune fortsätter med det som gick att läsa och lämnar filen "
    "orörd; ändringar sparas inte förrän filen är lagad eller borttagen.",
    "The list of known devices (%1) is damaged. Kestrune goes on with what it could read and leaves the file as "
    "it is; changes are not saved until the file is mended or removed."};
// Differs from trustStoreDamaged in how much is used: a damaged list is read as far as possible,
// while a link or an item that is not a regular file is not used at all. In both cases changes are
// not saved, so what is learned about devices in the meantime does not reach the file.
inline constexpr TextPair trustStoreRefused{
    "Listan över kända enheter (%1) är en länk eller ingen vanlig fil och används inte. Ändringar sparas inte "
    "förrän den är borttagen.",
    "The list of known devices (%1) is a link or not a regular file and is not used. Changes are not saved "
    "until it is removed."};
// Speaks of a single failed save, whereas the two texts before it describe a condition that lasts
// until the user mends or removes the file. It therefore asks for no action and names only the
// file.
inline constexpr TextPair trustStoreWriteFailed{"Listan över kända enheter (%1) kunde inte sparas.",
                                                "The list of known devices (%1) could not be saved."};
// The Security page's trust card; %1 is how many contacts are verified.
inline constexpr TextPair securityTrustSummary{
    "Verifierade kontakter: %1. Kestrune minns varje kontakts enheter och visar i konversationen när de ändras. "
    "Jämför säkerhetsnummer via knappen i en konversations rubrik.",
    "Verified contacts: %1. Kestrune remembers each contact's devices and shows in the conversation when they "
    "change. Compare safety numbers with the button in a conversation's header."};
inline constexpr TextPair securityOwnNoticesHeader{"NYA ENHETER PÅ KONTOT", "NEW DEVICES ON THE ACCOUNT"};
// Removing one of the account's other devices from the Security page.
inline constexpr TextPair securityRemoveDevice{"Ta bort", "Remove"};
// %1 the device's name, %2 its key's fingerprint.
inline constexpr TextPair confirmRemoveDevice{
    "Ta bort enheten %1 (fingeravtryck %2) från kontot? Nya meddelanden krypteras inte längre för den. "
    "Den kan läggas till igen genom att logga in på den.",
    "Remove the device %1 (fingerprint %2) from the account? New messages will no longer be sealed for it. "
    "Signing in on it adds it again."};
// The empty state of a new installation of an account that had other devices.
inline constexpr TextPair emptyNewDeviceNote{
    "Den här enheten är ny på kontot. Äldre meddelanden krypterades för de enheter som fanns då och kan inte "
    "öppnas här; nya meddelanden kan det.",
    "This device is new to the account. Older messages were sealed for the devices of that time and cannot be "
    "opened here; new ones will be."};

// --- accessibility: names read aloud, refreshed on every language switch -------

inline constexpr TextPair a11yLanguageSelector{"Språk", "Language"};
// Names for assistive technology, needed where a control shows only an icon or nothing readable.
// They are not seen on the screen, so one left in the old language after a switch is easily missed
// when testing by eye.
inline constexpr TextPair a11yNewConversation{"Ny konversation", "New conversation"};
inline constexpr TextPair a11ySearchField{"Sök användare", "Search users"};
inline constexpr TextPair a11ySearchResults{"Sökresultat", "Search results"};
inline constexpr TextPair a11yConversationList{"Konversationer", "Conversations"};
// Has the same words as findPlaceholder but a different task: the placeholder disappears once
// something is typed, while the accessible name stays with the field.
inline constexpr TextPair a11yFindInput{"Sök i konversationen", "Find in the conversation"};
// "Next" goes back in time, towards older messages, the reverse of reading order. The word in
// parentheses tells a listener which way the step goes, so the two button names must be swapped if
// the search direction ever is.
inline constexpr TextPair a11yFindNext{"Nästa (äldre) träff", "Next (older) match"};
inline constexpr TextPair a11yFindPrevious{"Föregående (nyare) träff", "Previous (newer) match"};
inline constexpr TextPair a11yFindClose{"Stäng sökningen", "Close find"};
inline constexpr TextPair a11yMessageList{"Meddelanden i konversationen", "Messages in the conversation"};
inline constexpr TextPair a11yMessageField{"Meddelande", "Message"};
inline constexpr TextPair a11ySendButton{"Skicka meddelande", "Send message"};
inline constexpr TextPair a11yServerDescription{"Server, öppnas med Retur", "Server, opens with Return"};

// --- sign-in: the service, the kept session, confirmations --------------------

// the badge names what is true of the chosen service
inline constexpr TextPair authBadgeTls{"End-to-end-krypterat · TLS 1.3", "End-to-end encrypted · TLS 1.3"};
// Claims no TLS version, unlike authBadgeTls, because a service on this same computer may be
// reached over plain http, as serviceAddressPlainRemote says. The part about end-to-end encryption
// does not depend on the connection and stays in both.
inline constexpr TextPair authBadgeLocal{"End-to-end-krypterat · lokal anslutning",
                                         "End-to-end encrypted · local connection"};
inline constexpr TextPair authAdvanced{"Avancerat", "Advanced"};
inline constexpr TextPair authServiceAddress{"Tjänstens adress", "Service address"};
// The general refusal, for input that does not read as an address at all. The three after it each
// name one specific fault: a path such as /app after the host, a scheme such as ftp, and http to
// another machine. The specific ones have to be tried where they apply, or the user is told less
// than is known.
inline constexpr TextPair serviceAddressInvalid{"Ange tjänstens adress, till exempel https://chat.example.org.",
                                                "Enter the service address, for example https://chat.example.org."};
inline constexpr TextPair serviceAddressNotOrigin{"Ange bara schema, värd och port, utan sökväg.",
                                                  "Enter only the scheme, host and port, without a path."};
inline constexpr TextPair serviceAddressNotHttps{"Adressen måste börja med https://.",
                                                 "The address must begin with https://."};
inline constexpr TextPair serviceAddressPlainRemote{
    "Okrypterad http tillåts bara till den här datorn (127.0.0.1 eller localhost). Använd https.",
    "Plain http is allowed only to this computer (127.0.0.1 or localhost). Use https."};
// %1 is the address, %2 the toolkit's reason (on the line below)
inline constexpr TextPair serviceUnreachable{"Tjänsten på %1 går inte att nå\n%2", "Can't reach the service at %1\n%2"};
// A notice and not a refused sign-in: the present session goes on, and what is lost is being
// remembered at the next start. The wording has to keep that clear, or the user may think that
// signing in failed.
inline constexpr TextPair sessionNotRememberable{
    "Inloggningen kan inte kommas ihåg på det här skrivbordet: det har ingen lagring för hemligheter. "
    "Nästa gång frågar Kestrune efter lösenordet igen.",
    "The session cannot be remembered on this desktop: it has no secret store. "
    "Kestrune will ask for the password again next time."};
inline constexpr TextPair sessionEnded{"Sessionen har upphört. Logga in igen.",
                                       "The session has ended. Please sign in again."};
// Ends in the bare reason with no full stop, while sessionResumeRetrying puts a full stop after
// its marker and goes on with another sentence. A reason that brings its own full stop suits this
// one but would give two in a row there.
inline constexpr TextPair sessionResumeFailed{"Sessionen kunde inte återupptas: %1",
                                              "The session could not be resumed: %1"};
// The service did not answer the resume: it is asked again, and the session opens when it answers.
inline constexpr TextPair sessionResumeRetrying{
    "Sessionen kunde inte återupptas ännu: %1. Kestrune försöker igen och loggar in när tjänsten svarar.",
    "The session could not be resumed yet: %1. Kestrune keeps trying and signs in when the service answers."};
// Fits the `cancel` field of MessageBoxes::Question, whose button also answers Escape. Questions
// can share it because it says nothing about the action, whereas the confirming button names it,
// as confirmLogoutButton does.
inline constexpr TextPair confirmCancel{"Avbryt", "Cancel"};
inline constexpr TextPair confirmLogout{"Vill du logga ut?", "Do you want to log out?"};
inline constexpr TextPair confirmLogoutButton{"Logga ut", "Log out"};
// Offered where the service removes a device that signs out; the default where more than one account used this computer.
inline constexpr TextPair confirmLogoutRemoveDevice{"Logga ut och ta bort den här enheten",
                                                    "Sign out and remove this device"};
inline constexpr TextPair confirmReset{"Återställa alla reglage i inställningarna?",
                                       "Reset every switch of the settings?"};
// The reason stands in parentheses inside the sentence, so it should be a short phrase without
// closing punctuation. An empty one would leave "()" on the screen; serviceTlsRefused is built in
// the same way.
inline constexpr TextPair autostartFailed{"Start vid inloggning kunde inte ändras (%1).",
                                          "Starting at login could not be changed (%1)."};

// --- settings that do what they say: the new rows and why one is disabled ------

inline constexpr TextPair notifyShowText{"Visa meddelandetext i notiser", "Show message text in notifications"};
// Describes the state with the switch off: a notification then still appears but leaves the
// message's words out. That matters on a screen others can see, and it makes this a different
// choice from notifyEnable, which decides whether notifications appear at all.
inline constexpr TextPair notifyShowTextSub{"Annars visas bara avsändaren och att något kom",
                                            "Otherwise only the sender and that something came"};
inline constexpr TextPair notifyKeepRunning{"Fortsätt köra i bakgrunden när fönstret stängs",
                                            "Keep running in the background when the window is closed"};
inline constexpr TextPair notifyKeepRunningSub{"Kestrune stannar i systemfältet", "Kestrune stays in the system tray"};
// An explanation for a control that cannot be used, not a message about a failure.
// TrayCheck::available gives the matching answer, which depends on the desktop, so the same
// control may be usable on one machine and not on another.
inline constexpr TextPair settingsNoTray{"Skrivbordet har inget systemfält", "The desktop has no system tray"};

// --- unread counts, notifications, tray --------------------------------------

// Spoken in a conversation row's text and on the rail's messages button.
inline constexpr TextPair conversationUnread{"%1 olästa", "%1 unread"};
// Takes the place of railMessagesTooltip when there is something unread: 4 gives "Messages, 4
// unread". The comma makes a short pause when the text is read aloud.
inline constexpr TextPair railMessagesUnread{"Meddelanden, %1 olästa", "Messages, %1 unread"};
// The default action of a desktop notification: opens its conversation.
inline constexpr TextPair notifyOpenAction{"Öppna", "Open"};
inline constexpr TextPair trayOpen{"Öppna", "Open"};
inline constexpr TextPair trayQuit{"Avsluta", "Quit"};
// Quitting with messages the service does not have yet; %1 is how many.
inline constexpr TextPair quitWaitingOne{
    "Ett meddelande väntar på att skickas. Det skickas nästa gång Kestrune startar.",
    "One message is waiting to be sent. It will go the next time Kestrune starts."};
// Singular and plural are separate entries because the verb and the pronoun change too, not just
// the number. quitWaitingOne has no marker, so passing it the count would leave the text as it is
// and make Qt print a warning; the choice has to be made before the number is filled in.
inline constexpr TextPair quitWaitingMany{
    "%1 meddelanden väntar på att skickas. De skickas nästa gång Kestrune startar.",
    "%1 messages are waiting to be sent. They will go the next time Kestrune starts."};
// There is no form for nothing unread: 0 would give "0 unread" after the program's name. The dash
// is the longer typographic one and not a hyphen, which matters to code that compares the text.
inline constexpr TextPair trayTooltipUnread{"Kestrune – %1 olästa", "Kestrune – %1 unread"};

// --- outbox: a message not sent, and its ways on ---------------------------------

// %1 is the reason
inline constexpr TextPair notSentTitle{"Inte skickat: %1", "Not sent: %1"};
// Makes sense where the same message may succeed later. A message refused for what it contains
// would be refused again, and notSentEdit is the way on for that case.
inline constexpr TextPair notSentRetry{"Försök igen", "Retry"};
// a message the service refused as it is: its text back into the field
inline constexpr TextPair notSentEdit{"Redigera", "Edit"};
inline constexpr TextPair notSentDelete{"Ta bort", "Delete"};
// %1 is the whole seconds until the next try
inline constexpr TextPair offlineRetrying{"Offline — försöker igen om %1 s", "Offline — retrying in %1 s"};
// The attempt itself, as against offlineRetrying, which counts down to it: with 5 seconds left
// that one reads "Offline — retrying in 5 s". offlineRetryNow is the button text for skipping the
// rest of the wait.
inline constexpr TextPair offlineReconnecting{"Återansluter…", "Reconnecting…"};
inline constexpr TextPair offlineRetryNow{"Försök nu", "Retry now"};
// Close to sessionEnded, but it names the service as the one who ended the session and adds what
// happens to waiting messages. That addition is a promise: messages in the queue have to survive
// until the next sign-in for it to hold.
inline constexpr TextPair sessionEndedByService{
    "Du har loggats ut av tjänsten. Logga in igen; meddelanden som väntar skickas då.",
    "The service signed you out. Sign in again; waiting messages are sent then."};
// Goes further than being signed out, since the device itself is no longer among the account's
// devices. Signing in adds it anew, and as emptyNewDeviceNote explains, a device that is new to
// the account cannot open messages sealed before it was added.
inline constexpr TextPair deviceRemovedHere{
    "Den här enheten har tagits bort från kontot och kan inte läsa eller skicka dess meddelanden. "
    "Logga in igen för att lägga till den på nytt.",
    "This device was removed from the account and can no longer read or send its messages. "
    "Sign in again to add it anew."};

} // namespace Texts
