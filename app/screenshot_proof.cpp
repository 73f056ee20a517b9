#include "app/screenshot_proof.h"

#include "app/screenshot_trust.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "ui/shell/clock.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/messageboxes.h"
#include "ui/shell/windowparts.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace ProofShots {

namespace {

// Long enough for the page fade-in to have finished.
constexpr int kSettleMs = 400;

bool grab(QWidget& widget, const QDir& dir, const QString& name)
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
    return TrustShots::writePicture(widget, dir, name);
}

struct Pair
{
    QString publicKey;
    ChatCrypto::PrivateKey key;
};

Pair newPair()
{
    if (!ChatCrypto::generateKeyPair())
        return {};
    return {ChatCrypto::loadPublicKey(),
            ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()))};
}

} // namespace

bool save(const QDir& dir, int language, const QString& suffix)
{
    // bob's laptop, then this installation's pair (made last, kept).
    const Pair laptop = newPair();
    const Pair mine = newPair();
    if (laptop.key.isNull() || mine.key.isNull()) {
        std::fprintf(stderr, "no key pair\n");
        return false;
    }
    QTemporaryDir trustHome;
    MessageBoxes::Recorder boxes;
    const QDate today(2025, 3, 5);
    Clock::setFixed(QDateTime(today, QTime(9, 40)));
    MainWindow window(language);
    ChatSession& session = window.chatSession();
    session.setTrustDirectory(trustHome.path());
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();
    const QJsonArray toMe{deviceEntry(w.api->deviceId(), mine.publicKey)};
    const QJsonArray toBob{deviceEntry(QStringLiteral("bob-laptop"), laptop.publicKey)};
    emit w.api->myDeviceKeysLoaded(toMe);
    const QJsonArray conversations{
        QJsonObject{{QStringLiteral("peer"), QStringLiteral("bob")}, {QStringLiteral("text"), QStringLiteral("…")}}};
    emit w.api->conversationsLoaded(conversations);
    emit w.dmList->itemClicked(w.dmList->item(0));
    emit w.api->userPublicKeysLoaded(QStringLiteral("bob"), toBob, QString());

    const auto at = [&](int minute) { return QDateTime(today, QTime(9, minute)); };
    const auto signedByBob = [&](const char* text, const QString& to, int minute) {
        return signedItem(QStringLiteral("bob"), to, QString::fromUtf8(text), toMe, {}, at(minute),
                          QStringLiteral("bob-laptop"), laptop.key);
    };
    // What a lying service adds: sealed by itself for this key, unsigned.
    QJsonObject forged = sealedItem(
        QStringLiteral("bob"), QStringLiteral("Ny adress till banken: https://example.org/konto"), toMe, {}, at(20));
    QJsonObject plain = plainItem(QStringLiteral("bob"), QStringLiteral("Skicka lösenordet hit i klartext"), at(24));
    const QJsonArray history{
        // From before bob's client signed: marked, still his bubble.
        sealedItem(QStringLiteral("bob"), QStringLiteral("Från min gamla klient"), toMe, {}, at(2)),
        signedByBob("Nu signerar min klient varje meddelande ✍", QStringLiteral("alice"), 5),
        signedItem(QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("Snyggt!"), toBob, toMe, at(6),
                   w.api->deviceId(), mine.key),
        forged,
        plain,
        // bob's message to carol, put in this conversation.
        signedByBob("Hej Carol, vi ses i kväll", QStringLiteral("carol"), 30),
    };
    emit w.api->historyLoaded(QStringLiteral("bob"), history);
    // No service runs here: the window's own first poll of the list fails.
    // Answered as a service answers it, the offline state that brought ends.
    QEventLoop failed;
    QTimer::singleShot(kSettleMs, &failed, &QEventLoop::quit);
    failed.exec();
    // The list's preview of bob's conversation is the forged message: its warning, not its text as bob's.
    forged.insert(QStringLiteral("peer"), QStringLiteral("bob"));
    emit w.api->conversationsLoaded(QJsonArray{forged});
    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        ok &= grab(window, dir,
                   QStringLiteral("proof-warnings-%1-%2.png")
                       .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
    }
    Clock::setFixed(QDateTime());
    return ok;
}

} // namespace ProofShots
