// Renders the sign-in page, the main page (empty state), a chat page with a
// short conversation, the Account settings page and the privacy dialog, and the
// servers (rail, a server's page, the create-server dialog), unread counts, the footer with a
// profile picture and the open user menu, a notice and the file dialog, in both
// themes, to PNG files, without a display and without a service:
//   kestrune-screenshot OUTDIR
#include "app/languageselectdialog.h"
#include "app/screenshot_devices.h"
#include "app/screenshot_proof.h"
#include "app/screenshot_trust.h"
#include "app/screenshot_unread.h"
#include "app/startup.h"
#include "chat/chatsession.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "ui/auth/authpage.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/findbar.h"
#include "ui/chat/offlinebar.h"
#include "ui/profile/profilefooter.h"
#include "ui/servers/createserverdialog.h"
#include "ui/servers/serversrail.h"
#include "ui/settings/accountpage.h"
#include "ui/settings/preferencepages.h"
#include "ui/settings/settingsview.h"
#include "ui/shell/clock.h"
#include "ui/shell/filedialogs.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {
bool save(QWidget& widget, const QDir& dir, const QString& name)
{
    QCoreApplication::processEvents();
    return TrustShots::writePicture(widget, dir, name);
}

// The window's minimum width.
constexpr int kNarrowWidth = 800;

// The file dialog at a size that shows its list and both fields.
constexpr QSize kFileDialogSize(640, 420);

// Long enough for the page fade-in to have finished.
constexpr int kSettleMs = 400;

void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray iconPicture();

// The chat page of a signed-in "alice" talking to "bob": both sides, a date
// separator and a group of three, every message a real envelope opened with
// this installation's key, the same as a reply of the service would be.
bool saveChat(const QDir& dir, int language, const QString& suffix)
{
    QString error;
    if (!ChatCrypto::generateKeyPair(&error)) { // bob's laptop
        std::fprintf(stderr, "key pair: %s\n", qPrintable(error));
        return false;
    }
    const QString peerKey = ChatCrypto::loadPublicKey();
    const ChatCrypto::PrivateKey peerSigner =
        ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    if (!ChatCrypto::generateKeyPair(&error)) { // this installation's pair, kept in the key store
        std::fprintf(stderr, "key pair: %s\n", qPrintable(error));
        return false;
    }
    const QString myKey = ChatCrypto::loadPublicKey();
    const ChatCrypto::PrivateKey mySigner =
        ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));

    const QDateTime now(QDate(2025, 3, 5), QTime(9, 30));
    constexpr int kTypedLater = 60; // the outbox's messages, a minute after the clock's now
    Clock::setFixed(now);
    // The devices are pinned in a store of this picture's own: no run sees another's keys.
    QTemporaryDir trustHome;
    MainWindow window(language);
    window.chatSession().setTrustDirectory(trustHome.path());
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();

    const QJsonArray toMe{deviceEntry(w.api->deviceId(), myKey)};
    const QJsonArray toBob{deviceEntry(QStringLiteral("bob-laptop"), peerKey)};
    const QDate today = now.date();
    const QDate yesterday = today.addDays(-1);
    // Both sides sign, as this client does: the devices are known, so every message shows as its author's.
    emit w.api->myDeviceKeysLoaded(toMe);
    emit w.api->userPublicKeysLoaded(QStringLiteral("bob"), toBob, QString());
    const auto fromBob = [&](const char* text, const QDateTime& at) {
        return signedItem(QStringLiteral("bob"), QStringLiteral("alice"), QString::fromUtf8(text), toMe, {}, at,
                          QStringLiteral("bob-laptop"), peerSigner);
    };
    const auto fromMe = [&](const char* text, const QDateTime& at) {
        return signedItem(QStringLiteral("alice"), QStringLiteral("bob"), QString::fromUtf8(text), toBob, toMe, at,
                          w.api->deviceId(), mySigner);
    };

    const auto listedAs = [](QJsonObject item, const QString& peer) {
        item.insert(QStringLiteral("peer"), peer);
        return item;
    };
    QJsonObject lastFromBob = fromBob("Det ligger i vår delade mapp 📁", QDateTime(today, QTime(9, 16)));
    lastFromBob.insert(QStringLiteral("peer"), QStringLiteral("bob"));
    const QJsonArray conversations{
        lastFromBob,
        // Carola's client does not sign yet; Dag's message was sealed before this device was.
        listedAs(sealedItem(QStringLiteral("Carola"),
                            QStringLiteral("See you at the standup tomorrow, I will bring the notes"), toMe, {},
                            QDateTime(QDate(2025, 3, 3), QTime(17, 5))),
                 QStringLiteral("Carola")),
        QJsonObject{{QStringLiteral("peer"), QStringLiteral("Dag")},
                    {QStringLiteral("from"), QStringLiteral("Dag")},
                    {QStringLiteral("encrypted"), true},
                    {QStringLiteral("text"), QStringLiteral("c2VhbGVk")},
                    {QStringLiteral("iv"), QStringLiteral("aXY=")},
                    {QStringLiteral("createdAt"), QDateTime(yesterday, QTime(21, 40)).toUTC().toString(Qt::ISODate)}},
    };
    emit w.api->conversationsLoaded(conversations);
    // bob's picture, as the service would answer the row's question for it; Carola has none.
    emit w.api->avatarLoaded(QStringLiteral("bob"), iconPicture(), QByteArrayLiteral("\"bob\""));
    w.dmList->setCurrentRow(0);
    emit w.dmList->itemClicked(w.dmList->item(0));

    const QJsonArray history{
        fromBob("Hej Alice! Är du med på fredag? 🎉", QDateTime(yesterday, QTime(18, 40))),
        fromMe("Absolut, jag tar med kaffe ☕", QDateTime(yesterday, QTime(18, 42))),
        fromBob("God morgon!", QDateTime(today, QTime(9, 14))),
        fromBob("Har du hunnit titta på det nya utkastet?", QDateTime(today, QTime(9, 15))),
        fromBob("Det ligger i vår delade mapp 📁", QDateTime(today, QTime(9, 16))),
        fromMe("Ja, ser bra ut 👍 Jag skickar kommentarer i eftermiddag, när mötet med kunden är över.",
               QDateTime(today, QTime(9, 20))),
        fromMe("Hej Bob 👋 — 1", QDateTime(today, QTime(9, 21))),
    };
    emit w.api->historyLoaded(QStringLiteral("bob"), history);
    settle();
    // No service runs here: the window's own first poll of the list failed
    // meanwhile. Answered as a service answers it, the offline state that
    // brought ends (the chat-offline pictures show that bar on purpose).
    emit w.api->conversationsLoaded(conversations);
    bool ok = save(window, dir, QStringLiteral("chat-dark-%1.png").arg(suffix));
    // The same rows, recoloured where they are by the theme switch.
    window.setDarkTheme(false);
    ok &= save(window, dir, QStringLiteral("chat-light-%1.png").arg(suffix));

    // Compact rows and times on the 12-hour clock, as the Chat page's switches set them.
    window.preferences().set(Preferences::Switch::CompactMode, true);
    window.preferences().set(Preferences::Switch::Use24HourClock, false);
    settle();
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("chat-compact-12h-%1-%2.png").arg(theme, suffix));
    }
    window.preferences().set(Preferences::Switch::CompactMode, false);
    window.preferences().set(Preferences::Switch::Use24HourClock, true);
    settle();

    // Finding "hej" (case aside): both matches marked, the newest gone to;
    // above the rows the label shown while an older page is on its way.
    auto* page = qobject_cast<ChatPage*>(w.chatPage);
    page->openFind();
    page->findBar->findInput->setText(QStringLiteral("hej"));
    QWidget* viewport = w.messageList->viewport();
    page->loadingOlderRow->setGeometry(0, 0, viewport->width(), page->loadingOlderRow->sizeHint().height());
    page->loadingOlderRow->show();
    page->loadingOlderRow->raise();
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        settle();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("chat-find-%1-%2.png").arg(theme, suffix));
    }
    page->loadingOlderRow->hide();
    page->closeFind();

    // The outbox: one message not sent (refused as it is: its bar with Edit / Delete), one on its way.
    Outbox& outbox = window.chatSession().outbox();
    outbox.setClock([now] { return now.addSecs(kTypedLater).toUTC(); });
    const QString refused = outbox.add(QStringLiteral("bob"), QStringLiteral("Ses vid tåget 🚆"));
    outbox.refuse(refused, QStringLiteral("The service did not accept the message (HTTP 413)."), false);
    outbox.add(QStringLiteral("bob"), QStringLiteral("Jag är där 10 över"));
    // A draft waiting in another conversation: its row says so.
    page->restoreDrafts({{QStringLiteral("Carola"), QStringLiteral("Tar du med anteckningarna?")}});
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        settle();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("chat-outbox-%1-%2.png").arg(theme, suffix));
    }
    // The service not answering the polls: the bar over the conversation.
    constexpr int kNextTryS = 8;
    page->offlineBar->showUntil(Clock::now().addSecs(kNextTryS), window.language());
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        settle();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("chat-offline-%1-%2.png").arg(theme, suffix));
    }
    page->offlineBar->hide();

    // At the narrowest the window goes: a link and a long word wrap inside
    // their bubbles, a message of several lines keeps them, and so does the field.
    const QJsonArray narrowHistory{
        fromBob("Har du sett https://example.org/projects/kestrune/releases/2025-03-05/notes?section=wrapping&lang=sv",
                QDateTime(today, QTime(9, 14))),
        fromMe("Ja! Rad ett\nRad två\n\nOch en fjärde rad efter en tom", QDateTime(today, QTime(9, 18))),
        fromBob("Donaudampfschifffahrtselektrizitätenhauptbetriebswerkbauunterbeamtengesellschaftsvorsitzender",
                QDateTime(today, QTime(9, 25))),
    };
    emit w.api->historyLoaded(QStringLiteral("bob"), narrowHistory);
    w.msgInput->setText(QStringLiteral("Första raden\nandra raden\ntredje"));
    window.resize(kNarrowWidth, window.height());
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        settle();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("chat-narrow-%1-%2.png").arg(theme, suffix));
    }
    Clock::setFixed(QDateTime());
    return ok;
}

// The Account page of a signed-in "alice" with a bio, and the privacy dialog
// over the window, each in both themes.
bool saveSettings(const QDir& dir, int language, const QString& suffix)
{
    MainWindow window(language);
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")},
                                     {QStringLiteral("bio"), QStringLiteral("Kaffe, kod och långa promenader ☕")}});
    w.refreshTimer->stop();
    w.railSettingsButton->click();
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        settle();
        ok &= save(window, dir, QStringLiteral("settings-account-%1-%2.png").arg(theme, suffix));
        // The foot of the page: the password and sign-out rows.
        QScrollBar* scroll = window.settings()->accountPage->verticalScrollBar();
        scroll->setValue(scroll->maximum());
        ok &= save(window, dir, QStringLiteral("settings-account-foot-%1-%2.png").arg(theme, suffix));
        scroll->setValue(0);
        QDialog* dialog = window.settings()->buildPrivacyDialog(window.language());
        dialog->show();
        ok &= save(*dialog, dir, QStringLiteral("privacy-dialog-%1-%2.png").arg(theme, suffix));
        dialog->close();
    }
    return ok;
}
// A small picture for a server's icon, as the service would hand it back.
QByteArray iconPicture()
{
    QImage image(96, 96, QImage::Format_ARGB32);
    image.fill(QColor(0x1f, 0x9d, 0x6a));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xf4, 0xd0, 0x3f));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(24, 24, 48, 48));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The rail with a few servers (one with its icon), a server's page open, and the
// create-server dialog, in both themes.
bool saveServers(const QDir& dir, int language, const QString& suffix)
{
    MainWindow window(language);
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    const auto server = [](const char* id, const char* name, const char* owner, bool icon) {
        return QJsonObject{{QStringLiteral("groupId"), QString::fromLatin1(id)},
                           {QStringLiteral("name"), QString::fromUtf8(name)},
                           {QStringLiteral("owner"), QString::fromLatin1(owner)},
                           {QStringLiteral("iconUrl"),
                            icon ? QStringLiteral("/api/groups/%1/icon").arg(QLatin1String(id)) : QString()}};
    };
    emit w.api->serversLoaded(
        QJsonArray{server("g1", "kodklubben", "alice", false), server("g2", "Trädgården", "bob", true),
                   server("g3", "🎲 Spelkväll", "carola", false), server("g4", "bokcirkeln", "alice", false)});
    emit w.api->serverIconLoaded(QStringLiteral("g2"), iconPicture());
    auto* rail = window.findChild<ServersRail*>();
    if (!rail || rail->serverButtons().size() != 4) {
        std::fprintf(stderr, "the servers rail is not there\n");
        return false;
    }
    // The server with an icon: its header shows it as the rail does.
    emit rail->serverButtons().at(1)->clicked();
    settle();
    // No service runs here: the window's first list poll failed meanwhile;
    // an empty list answered as a service answers it ends the offline state.
    emit w.api->conversationsLoaded(QJsonArray());
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= save(window, dir, QStringLiteral("server-%1-%2.png").arg(theme, suffix));
        CreateServerDialog dialog(languageFromIndex(language), &window);
        dialog.show();
        ok &= save(dialog, dir, QStringLiteral("create-server-%1-%2.png").arg(theme, suffix));
    }
    return ok;
}

// The sign-in page in English, both themes, at the initial and the minimum
// width: as it opens, with the service address unfolded, and with an error
// of the address; the About page at the minimum width.
bool saveSignInAndAbout(const QDir& dir)
{
    MainWindow window(1);
    window.show();
    const WindowParts w(window);
    auto* page = qobject_cast<AuthPage*>(w.authPage);
    bool ok = true;
    for (int width : {1100, 800}) {
        window.resize(width, 720);
        for (bool dark : {true, false}) {
            window.setDarkTheme(dark);
            const QString name = QStringLiteral("signin-%1-%2-%3.png").arg(dark ? "dark" : "light").arg(width);
            page->setAdvancedShown(false);
            page->clearError();
            settle();
            ok &= save(window, dir, name.arg(QStringLiteral("start")));
            page->setAdvancedShown(true);
            settle();
            ok &= save(window, dir, name.arg(QStringLiteral("service")));
            page->serviceInput->setText(QStringLiteral("http://chat.example.org"));
            w.usernameInput->setText(QStringLiteral("alice"));
            w.passwordInput->setText(QStringLiteral("secret"));
            page->onLoginClicked();
            settle();
            ok &= save(window, dir, name.arg(QStringLiteral("error")));
            page->serviceInput->setText(QStringLiteral("http://127.0.0.1:1"));
            w.usernameInput->clear();
            w.passwordInput->clear();
            // A computer two accounts used: the page names them.
            page->clearError();
            page->setAdvancedShown(false);
            page->setKnownAccounts({QStringLiteral("alice"), QStringLiteral("bob")});
            settle();
            ok &= save(window, dir, name.arg(QStringLiteral("accounts")));
            page->setKnownAccounts({});
        }
    }
    window.resize(800, 600);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    w.railSettingsButton->click();
    // The About page, and the Account page, wider than the room it has here: it scrolls sideways.
    for (const auto& [section, shot] :
         {std::pair{SettingsView::kSectionCount - 1, "about"}, std::pair{int(SettingsView::kAccountRow), "account"}}) {
        window.settings()->selectSection(section);
        for (bool dark : {true, false}) {
            window.setDarkTheme(dark);
            settle();
            ok &=
                save(window, dir, QStringLiteral("%1-%2-800-en.png").arg(QLatin1String(shot), dark ? "dark" : "light"));
        }
    }
    return ok;
}

// The other settings pages, each in one language (they alternate) and both
// themes; the Security page with the account's devices listed.
bool saveSettingsPages(const QDir& dir, int language, const QString& suffix)
{
    static const char* const kPageNames[SettingsView::kSectionCount] = {
        "account", "privacy", "security", "notifications", "chat", "appearance", "advanced", "about"};
    MainWindow window(language);
    // Devices known from nothing before; seen at a fixed time.
    QTemporaryDir trustHome;
    window.chatSession().setTrustDirectory(trustHome.path());
    window.chatSession().setClock([] { return QDateTime(QDate(2025, 3, 5), QTime(8, 15)); });
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    // Two registered devices, this one among them.
    const auto device = [](const QString& id, const QString& name, const QByteArray& key) {
        return QJsonObject{{QStringLiteral("deviceId"), id},
                           {QStringLiteral("deviceName"), name},
                           {QStringLiteral("publicKeyBase64"), QString::fromLatin1(key.toBase64())}};
    };
    const QString laptopKey = ChatCrypto::generateKeyPair() ? ChatCrypto::loadPublicKey() : QString();
    const QString desktopKey = ChatCrypto::generateKeyPair() ? ChatCrypto::loadPublicKey() : QString();
    // This device first; the laptop comes later, so the page shows it as new to the account.
    emit w.api->myDeviceKeysLoaded(QJsonArray{
        device(w.api->deviceId(), QStringLiteral("Kestrune Desktop"), ChatCrypto::decodeBase64(desktopKey))});
    emit w.api->myDeviceKeysLoaded(QJsonArray{
        device(QStringLiteral("laptop"), QStringLiteral("Laptop"), ChatCrypto::decodeBase64(laptopKey)),
        device(w.api->deviceId(), QStringLiteral("Kestrune Desktop"), ChatCrypto::decodeBase64(desktopKey))});
    w.railSettingsButton->click();
    window.settings()->securityPage->showDevices();
    bool ok = true;
    // Swedish shows the odd rows, English the even ones (the Account page has its own pictures).
    for (int row = 1; row < SettingsView::kSectionCount; ++row) {
        if ((row % 2 == 1) != (language == 0))
            continue;
        window.settings()->selectSection(row);
        for (bool dark : {true, false}) {
            window.setDarkTheme(dark);
            settle();
            ok &= save(window, dir,
                       QStringLiteral("settings-%1-%2-%3.png")
                           .arg(QString::fromLatin1(kPageNames[row]),
                                dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
        }
    }
    return ok;
}

// A picture to upload: a sunset of two colours with a round sun, wider than high
// (the circle stretches it).
QString writePicture(const QDir& dir)
{
    QImage image(240, 160, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(0xff, 0x9a, 0x3c));
    sky.setColorAt(1, QColor(0x6a, 0x2c, 0x91));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xff, 0xe0, 0x70));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(120, 95), 42, 42);
    painter.end();
    const QString path = dir.filePath(QStringLiteral("picture.png"));
    return image.save(path) ? path : QString();
}

// The footer of a signed-in "alice" right after a picture upload, and the user
// menu opened from it, each in both themes.
bool saveProfile(const QDir& dir, int language, const QString& suffix)
{
    QTemporaryDir work;
    const QString picture = writePicture(QDir(work.path()));
    if (picture.isEmpty())
        return false;
    MainWindow window(language);
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    emit w.api->avatarUploaded(true, picture);
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        settle();
        ok &= save(*w.sideFooter, dir, QStringLiteral("profile-footer-%1-%2.png").arg(theme, suffix));
        // The menu is a window of its own: it is painted over the window's picture where it opened.
        QImage shot;
        QTimer::singleShot(kSettleMs, &window, [&] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                shot = window.grab().toImage();
                QPainter painter(&shot);
                painter.drawPixmap(window.mapFromGlobal(menu->pos()), menu->grab());
                painter.end();
                menu->close();
            }
        });
        const QPointF freeSpace(w.myName->geometry().right() + 8, w.sideFooter->height() / 2.0);
        QMouseEvent press(QEvent::MouseButtonPress, freeSpace, w.sideFooter->mapToGlobal(freeSpace), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.sideFooter, &press); // returns once the menu is closed
        const QString path = dir.filePath(QStringLiteral("user-menu-%1-%2.png").arg(theme, suffix));
        if (shot.isNull() || !shot.save(path)) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(path));
            ok = false;
        } else {
            std::printf("%s\n", qPrintable(path));
        }
    }
    return ok;
}

// A notice and the file dialog of the profile picture over the window, in both
// themes; the dialog looks into a folder of two files.
bool saveDialogs(const QDir& dir, int language, const QString& suffix)
{
    MainWindow window(language);
    window.show();
    QTemporaryDir folder;
    for (const char* name : {"notes.txt", "sunset.png"}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        // A fixed date, so that the same build takes the same pictures.
        if (!file.open(QIODevice::WriteOnly)
            || !file.setFileTime(QDateTime(QDate(2026, 5, 4), QTime(9, 30)), QFileDevice::FileModificationTime))
            return false;
    }
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        QMessageBox* notice =
            MessageBoxes::build(&window, MessageBoxes::Kind::Warning, pick(Texts::avatarTooLarge, window.language()));
        notice->show();
        ok &= save(*notice, dir, QStringLiteral("notice-%1-%2.png").arg(theme, suffix));
        notice->close();
        // Signing out on a computer more than one account used.
        QMessageBox* signOut =
            MessageBoxes::buildChoices(&window, {{pick(Texts::confirmLogout, window.language()),
                                                  pick(Texts::confirmLogoutButton, window.language()),
                                                  pick(Texts::confirmCancel, window.language())},
                                                 pick(Texts::confirmLogoutRemoveDevice, window.language()),
                                                 true});
        signOut->show();
        ok &= save(*signOut, dir, QStringLiteral("signout-choice-%1-%2.png").arg(theme, suffix));
        signOut->close();
        QFileDialog* files = FileDialogs::build(&window, pick(Texts::avatarDialogCaption, window.language()),
                                                pick(Texts::avatarDialogFilter, window.language()));
        files->setOption(QFileDialog::DontUseNativeDialog);
        files->setDirectory(folder.path());
        files->resize(kFileDialogSize);
        files->show();
        settle();
        ok &= save(*files, dir, QStringLiteral("file-dialog-%1-%2.png").arg(theme, suffix));
        delete files;
    }
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    Startup::setApplicationIdentity();
    // A caret that blinks would be caught on or off by chance: it stays on, so
    // the same build takes the same pictures.
    QApplication::setCursorFlashTime(0);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrune-screenshot OUTDIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.exists() && !QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "could not create %s\n", argv[1]);
        return 1;
    }
    // Keep the real user's data and preferences out of it: the key files and
    // the device identifier go to a throw-away home, and nothing is contacted
    // (a closed loopback port; the calls the window makes by itself fail at once).
    QTemporaryDir homeDir;
#ifdef Q_OS_UNIX
    qputenv("HOME", QFile::encodeName(homeDir.path()));
#endif
    qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:1");
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir settingsDir;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());

    bool ok = true;
    {
        LanguageSelectDialog dialog;
        dialog.show();
        ok &= save(dialog, dir, QStringLiteral("language-dialog.png"));
    }

    const struct
    {
        int language;
        const char* suffix;
    } languages[] = {{0, "sv"}, {1, "en"}};
    for (const auto& lang : languages) {
        MainWindow window(lang.language);
        window.show();
        const WindowParts w(window);
        for (bool dark : {true, false}) {
            window.setDarkTheme(dark);
            const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
            const QString suffix = QString::fromLatin1(lang.suffix);
            w.pageStack->setCurrentWidget(w.authPage);
            ok &= save(window, dir, QStringLiteral("signin-%1-%2.png").arg(theme, suffix));
            w.pageStack->setCurrentWidget(w.mainPage);
            ok &= save(window, dir, QStringLiteral("main-%1-%2.png").arg(theme, suffix));
        }
    }
    ok &= saveSignInAndAbout(dir);
    for (const auto& lang : languages)
        ok &= saveChat(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= saveSettings(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= saveSettingsPages(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= saveServers(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= saveProfile(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= TrustShots::save(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= ProofShots::save(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= DeviceShots::save(dir, lang.language, QString::fromLatin1(lang.suffix));
    for (const auto& lang : languages)
        ok &= UnreadShots::save(dir, lang.language, QString::fromLatin1(lang.suffix));
    ok &= saveDialogs(dir, 1, QStringLiteral("en"));
    return ok ? 0 : 1;
}
