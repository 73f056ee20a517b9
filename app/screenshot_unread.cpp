#include "app/screenshot_unread.h"

#include "app/screenshot_trust.h"
#include "chat/chatsession.h"
#include "devsupport/serviceitems.h"
#include "ui/notify/trayicon.h"
#include "ui/shell/clock.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/windowparts.h"

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace {

// Long enough for the page fade-in to have finished.
constexpr int kSettleMs = 400;

// Keeps events flowing while it waits, so the fade can finish before the picture.
void settle()
{
    QEventLoop loop;
    QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
    loop.exec();
}

// Both the fixed clock and the message times use this value, so the ages shown do not depend on
// when the pictures are made.
const QDateTime kNow(QDate(2025, 3, 5), QTime(9, 30));
const QList<int> kTrayCounts{0, 3, 120};

// The time is counted back from kNow: 12 minutes ago gives 9:18. The ids used below rise with time
// across all three conversations, so an id also tells which message is newer.
QJsonObject message(int id, const QString& from, const QString& text, int minutesAgo)
{
    QJsonObject item = plainItem(from, text, kNow.addSecs(-60 * minutesAgo));
    item.insert(QStringLiteral("id"), QString::number(id));
    return item;
}

// Works on its own copy, so the message can also be used without a peer. The peer cannot be taken
// from the sender: the last message in Dag's conversation is from alice.
QJsonObject listed(QJsonObject item, const QString& peer)
{
    item.insert(QStringLiteral("peer"), peer);
    return item;
}

} // namespace

namespace UnreadShots {

bool save(const QDir& dir, int language, const QString& suffix)
{
    Clock::setFixed(kNow);
    // The messages are plain ones, a short way of writing them: who wrote
    // them is not what these pictures show (the proof pictures do).
    ChatSession::setProofCheckForTests(false);
    MainWindow window(language);
    window.show();
    const WindowParts w(window);
    emit w.api->meLoaded(QJsonObject{{QStringLiteral("username"), QStringLiteral("alice")}});
    w.refreshTimer->stop();

    // What the conversations held at the sign-in, then what came since: three
    // messages of bob's, one of Carola's; Dag's conversation is read.
    const QJsonArray bob{message(1, QStringLiteral("bob"), QStringLiteral("Hej!"), 90),
                         message(4, QStringLiteral("bob"), QStringLiteral("Är du där?"), 20),
                         message(5, QStringLiteral("bob"), QStringLiteral("Mötet flyttas till tio"), 12),
                         message(7, QStringLiteral("bob"), QStringLiteral("Ring mig när du kan 📞"), 3)};
    const QJsonArray carola{message(2, QStringLiteral("Carola"), QStringLiteral("See you tomorrow"), 80),
                            message(6, QStringLiteral("Carola"), QStringLiteral("I brought the notes"), 8)};
    const QJsonObject dag = message(3, QStringLiteral("alice"), QStringLiteral("Tack för i går!"), 60);
    emit w.api->conversationsLoaded({listed(bob.first().toObject(), QStringLiteral("bob")),
                                     listed(carola.first().toObject(), QStringLiteral("Carola")),
                                     listed(dag, QStringLiteral("Dag"))});
    emit w.api->conversationsLoaded({listed(bob.last().toObject(), QStringLiteral("bob")),
                                     listed(carola.last().toObject(), QStringLiteral("Carola")),
                                     listed(dag, QStringLiteral("Dag"))});
    // The answers to the counts' questions, as a service gives them (nothing is contacted here).
    emit w.api->newMessagesLoaded(QStringLiteral("bob"), {bob.at(1), bob.at(2), bob.at(3)}, false);
    emit w.api->newMessagesLoaded(QStringLiteral("Carola"), {carola.last()}, false);
    std::printf("window title (%s): %s\n", qPrintable(suffix), qPrintable(window.windowTitle()));

    bool ok = true;
    for (bool dark : {true, false}) {
        window.setDarkTheme(dark);
        settle();
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok &= TrustShots::writePicture(window, dir, QStringLiteral("unread-%1-%2.png").arg(theme, suffix));
    }
    // The tray icon without a count, with one and with more than it shows, side by side.
    TrayIcon tray(languageFromIndex(language));
    for (bool dark : {true, false}) {
        QPixmap strip(TrayIcon::kIconSize * kTrayCounts.size(), TrayIcon::kIconSize);
        strip.fill(Qt::transparent);
        QPainter painter(&strip);
        for (qsizetype i = 0; i < kTrayCounts.size(); ++i) {
            tray.setCount(kTrayCounts.at(i), dark);
            painter.drawPixmap(int(i) * TrayIcon::kIconSize, 0,
                               tray.icon().pixmap(TrayIcon::kIconSize, TrayIcon::kIconSize));
        }
        painter.end();
        const QString path = dir.filePath(
            QStringLiteral("tray-%1-%2.png").arg(dark ? QStringLiteral("dark") : QStringLiteral("light"), suffix));
        ok &= strip.save(path);
        std::printf("%s\n", qPrintable(path));
    }
    Clock::setFixed(QDateTime());
    ChatSession::setProofCheckForTests(true);
    return ok;
}

} // namespace UnreadShots
