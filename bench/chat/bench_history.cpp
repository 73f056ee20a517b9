// Prints what opening and following a long conversation costs the window, with
// real envelopes for this device: the chat page as it is (background opening,
// remembered texts, rows changed in place, widgets near the view only) beside
// the full rebuild every reply used to do (every envelope opened again with
// the key file read and parsed, every row widget built and installed), and
// beside the floor of one RSA-2048 private-key operation per message. It
// asserts nothing.
//
// Blocking is measured the way a person feels it: a zero-interval timer notes
// every turn of the event loop, and the longest gap between two turns is the
// longest freeze. Offscreen unless QT_QPA_PLATFORM says otherwise; the key
// files live in a throw-away home and the service address is a closed port,
// except for the polls at the end: the same conversation sent through the
// local service (build/bin/kestrune-service), then polled in full and
// unchanged (a 304 answered to If-None-Match).

#include "api/apiclient.h"
#include "bench/chat/benchloop.h"
#include "chat/chatcore.h"
#include "chat/chatsession.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "devsupport/serviceprocess.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/historyview.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

using namespace BenchLoop;

namespace {

constexpr int kMessages = 1000;
constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 700;
constexpr int kIdleSeconds = 6;
constexpr int kRefreshMs = 3000;
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
// One text in four carries an emoji.
const QString kText = QStringLiteral("A message of ordinary length, about as long as a chat line.");
const QString kEmojiText = QStringLiteral("A message of ordinary length, about as long as a chat line. 👋");
// Messages of one author this far apart never group; a mix of groups and singles.
constexpr qint64 kSecondsApart = 170;

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The frames of scrolling `list` from top to bottom a page at a time, each
// painted at once.
std::vector<double> pageFrames(QAbstractItemView* list)
{
    QScrollBar* bar = list->verticalScrollBar();
    bar->setValue(0);
    QCoreApplication::processEvents();
    std::vector<double> frames;
    while (true) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(bar->value() + bar->pageStep());
        QCoreApplication::processEvents();
        list->viewport()->repaint();
        // Widgets let go of are deleted as the window's event loop would, not
        // left to pile up under the view.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        frames.push_back(msSince(frame));
        if (bar->value() >= bar->maximum())
            break;
    }
    return frames;
}

// What every history reply cost before: each envelope opened with the key
// file read and parsed again, and the whole list rebuilt widget by widget.
void fullRebuild(QListWidget* list, const QJsonArray& items, const QString& deviceId)
{
    list->clear();
    const ChatCore::Decryptor decrypt = ChatCore::deviceDecryptor(kMe, deviceId);
    const QDateTime now = QDateTime::currentDateTime();
    const QList<ChatCore::HistoryEntry> entries = ChatCore::historyEntries(items, kMe, decrypt, now, Language::English);
    for (const ChatCore::HistoryRow& row : ChatCore::historyRows(entries, now.date(), Language::English)) {
        QWidget* widget = ChatRows::historyRow(row, list);
        auto* item = new QListWidgetItem;
        item->setFlags(Qt::NoItemFlags);
        item->setSizeHint(widget->sizeHint());
        list->addItem(item);
        list->setItemWidget(item, widget);
    }
    list->scrollToBottom();
}

// What polls of one history cost against the local service: the answer's
// status and body size, the round trip, and the time the page took with it.
struct Poll
{
    int status = 0;
    qint64 bodyBytes = 0;
    double roundTripMs = 0;
    double handledMs = 0;
};

// The same conversation, sent through the local service by its two authors;
// then polled twice by this device's account: in full, and unchanged.
bool pollTheService(ChatPage* page, const QJsonArray& items, Poll* full, Poll* unchanged)
{
    const QString password = QStringLiteral("benchmark password");
    ServiceProcess service;
    service.setExtraArguments({QStringLiteral("--test-send-burst"), QStringLiteral("100000000")});
    if (!service.start())
        return false;
    qputenv("KESTRUNE_SERVICE_URL", service.baseUrlString().toUtf8());
    QNetworkAccessManager myNetwork;
    QNetworkAccessManager peerNetwork;
    ApiClient me(&myNetwork);
    ApiClient peer(&peerNetwork);
    for (auto [client, name] : {std::pair{&me, kMe}, std::pair{&peer, kPeer}}) {
        QSignalSpy registered(client, &ApiClient::registerSucceeded);
        client->registerAccount(name, password);
        QSignalSpy signedIn(client, &ApiClient::loginSucceeded);
        if (!registered.wait(10000))
            return false;
        client->login(name, password, false);
        if (!signedIn.wait(10000))
            return false;
    }
    for (const QJsonValue& value : items) {
        const QJsonObject item = value.toObject();
        const bool mine = item.value(QStringLiteral("from")).toString() == kMe;
        ApiClient& author = mine ? me : peer;
        QSignalSpy sent(&author, &ApiClient::messageSent);
        const auto text = [&item](const char* name) { return item.value(QLatin1String(name)).toString(); };
        author.sendMessage(mine ? kPeer : kMe, text("text"), text("iv"), text("encryptedKey"),
                           text("senderEncryptedKey"), item.value(QStringLiteral("recipientKeys")).toArray(),
                           item.value(QStringLiteral("senderKeys")).toArray());
        if (!sent.wait(10000))
            return false;
    }
    Poll* current = nullptr;
    QObject::connect(&myNetwork, &QNetworkAccessManager::finished, [&current](QNetworkReply* reply) {
        current->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        current->bodyBytes = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    });
    QElapsedTimer timer;
    bool handled = false;
    QObject::connect(&me, &ApiClient::historyLoaded, [&](const QString& from, const QJsonArray& reply) {
        QElapsedTimer handling;
        handling.start();
        page->onHistoryLoaded(from, reply);
        current->handledMs = msSince(handling);
        current->roundTripMs = msSince(timer);
        handled = true;
    });
    for (Poll* poll : {full, unchanged}) {
        current = poll;
        handled = false;
        timer.start();
        me.fetchHistory(kPeer);
        runUntil([&] { return handled; });
        // The rows of the full answer are built before the next poll.
        QElapsedTimer settle;
        settle.start();
        runUntil([&] { return settle.elapsed() > 1000; });
    }
    service.stop();
    return true;
}

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms"); }

void row(const QString& measure, const QString& floor, const QString& before, const QString& now)
{
    out() << qSetFieldWidth(44) << Qt::left << measure << qSetFieldWidth(16) << floor << qSetFieldWidth(22) << before
          << qSetFieldWidth(0) << now << "\n";
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    QTemporaryDir settings;
    if (!home.isValid() || !settings.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("KESTRUNE_SERVICE_URL", "http://127.0.0.1:1");

    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kestrune"));
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrune"));
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    // The peer's pair first, then this device's, which stays in the key store.
    QString error;
    const bool peerMade = ChatCrypto::generateKeyPair(&error);
    const QString peerPublic = ChatCrypto::loadPublicKey();
    if (!peerMade || !ChatCrypto::generateKeyPair(&error)) {
        out() << "key pair: " << error << Qt::endl;
        return 1;
    }
    const QString myPublic = ChatCrypto::loadPublicKey();
    const ChatCrypto::PrivateKey myKey =
        ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));

    ApiClient api;
    ChatSession session(api);
    session.signIn(QJsonObject{{QStringLiteral("username"), kMe}});

    // The chat page and the list of the old path side by side, under the dark sheet.
    QWidget host;
    host.setStyleSheet(Theme::styleSheet(true));
    host.resize(kWindowWidth * 2, kWindowHeight);
    auto* columns = new QHBoxLayout(&host);
    auto* page = new ChatPage(api, session, &host);
    page->retranslate(Language::English);
    columns->addWidget(page);
    auto* oldList = new QListWidget(&host);
    oldList->setObjectName(QStringLiteral("messageList"));
    oldList->setSpacing(0);
    oldList->setWordWrap(true);
    oldList->setSelectionMode(QAbstractItemView::NoSelection);
    columns->addWidget(oldList);
    host.show();
    page->showChat(kPeer);
    QCoreApplication::processEvents();

    const QString thisDevice = api.deviceId();
    const QJsonArray toMe{deviceEntry(thisDevice, myPublic)};
    const QJsonArray toPeer{deviceEntry(QStringLiteral("bob-laptop"), peerPublic)};
    const QDateTime start = QDateTime::currentDateTime().addDays(-2);
    QJsonArray items;
    QList<QByteArray> wrapped;
    for (int i = 0; i < kMessages + 1; ++i) {
        const bool mine = (i / 3) % 2 == 1; // runs of three from each side
        const QString& text = i % 4 == 0 ? kEmojiText : kText;
        const QDateTime at = start.addSecs(i * kSecondsApart);
        QJsonObject item = mine ? sealedItem(kMe, text, toPeer, toMe, at) : sealedItem(kPeer, text, toMe, {}, at);
        item.insert(QStringLiteral("id"), QString::number(i + 1)); // as the service numbers them
        items.append(item);
        const QJsonArray copies =
            item.value(mine ? QStringLiteral("senderKeys") : QStringLiteral("recipientKeys")).toArray();
        wrapped.append(
            ChatCrypto::decodeBase64(copies.at(0).toObject().value(QStringLiteral("encryptedKey")).toString()));
    }
    const QJsonArray plusOne = items;
    items.removeLast();
    const auto reparsed = [](const QJsonArray& array) {
        return QJsonDocument::fromJson(QJsonDocument(array).toJson()).array();
    };

    // The floor: one RSA-2048 private-key operation per message, key parsed once.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < kMessages; ++i)
        myKey.decrypt(wrapped.at(i));
    const double rsaSerial = msSince(timer);
    const int cores = QThread::idealThreadCount();
    const double rsaParallelGoal = 2 * rsaSerial / cores + 50;

    StallMeter stall;

    // --- the chat page ---------------------------------------------------------
    const double rssBefore = residentMiB();
    const quint64 opened0 = session.decryptionCount();
    bool painted = false;
    struct PaintSpy : QObject
    {
        bool* flag;
        explicit PaintSpy(bool* f) : flag(f) { }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                *flag = true;
            return false;
        }
    } paintSpy(&painted);
    page->messageList->viewport()->installEventFilter(&paintSpy);
    const QJsonArray firstReply = reparsed(items);
    double openedAt = 0;
    QObject::connect(&session, &ChatSession::envelopesOpened, [&] { openedAt = msSince(timer); });
    stall.start();
    timer.restart();
    QTimer::singleShot(0, [&] { page->onHistoryLoaded(kPeer, firstReply); });
    runUntil([&] { return page->messageList->count() > 0; });
    const double decryptedAt = msSince(timer);
    painted = false;
    runUntil([&] { return painted; });
    const double paintedAt = msSince(timer);
    // A long list measures its rows in turns after the newest are shown.
    runUntil([&] { return msSince(timer) > 3000; });
    const double openStall = stall.stop();
    page->messageList->viewport()->removeEventFilter(&paintSpy);
    const quint64 openDecryptions = session.decryptionCount() - opened0;
    QCoreApplication::processEvents();
    const double rssAfter = residentMiB();

    const QJsonArray same = reparsed(items);
    timer.restart();
    page->onHistoryLoaded(kPeer, same);
    const double unchangedNow = msSince(timer);

    const QJsonArray grown = reparsed(plusOne);
    const quint64 opened1 = session.decryptionCount();
    stall.start();
    timer.restart();
    QTimer::singleShot(0, [&] { page->onHistoryLoaded(kPeer, grown); });
    // The reply is handled at once; the turns after it show what follows (layout, painting).
    runUntil([&] { return msSince(timer) > 200; });
    const double newMessageNow = stall.stop();
    const quint64 newMessageDecryptions = session.decryptionCount() - opened1;

    const std::vector<double> framesNow = pageFrames(page->messageList);

    // Idle: the conversation open, a refresh every three seconds that brings nothing new.
    QTimer refresh;
    refresh.setInterval(kRefreshMs);
    QObject::connect(&refresh, &QTimer::timeout, [&] {
        api.fetchConversations();
        api.fetchHistory(kPeer);
    });
    refresh.start();
    const double cpuBefore = cpuSeconds();
    timer.restart();
    QEventLoop idle;
    QTimer::singleShot(kIdleSeconds * 1000, &idle, &QEventLoop::quit);
    idle.exec();
    const double idleCpu = 100.0 * (cpuSeconds() - cpuBefore) / (double(timer.nsecsElapsed()) / 1e9);
    refresh.stop();

    // --- the full rebuild of every reply ------------------------------------------
    const double rssBeforeOld = residentMiB();
    stall.start();
    timer.restart();
    QTimer::singleShot(0, [&] { fullRebuild(oldList, items, thisDevice); });
    runUntil([&] { return oldList->count() > 0; });
    const double openOld = msSince(timer);
    painted = false;
    oldList->viewport()->installEventFilter(&paintSpy);
    runUntil([&] { return painted; });
    const double paintedOld = msSince(timer);
    const double openStallOld = stall.stop();
    oldList->viewport()->removeEventFilter(&paintSpy);
    QCoreApplication::processEvents();
    const double rssAfterOld = residentMiB();
    stall.start();
    timer.restart();
    bool rebuilt = false;
    QTimer::singleShot(0, [&] {
        fullRebuild(oldList, plusOne, thisDevice);
        rebuilt = true;
    });
    runUntil([&] { return rebuilt && msSince(timer) > 200; });
    const double newMessageOld = stall.stop();
    const std::vector<double> framesOld = pageFrames(oldList);

    Poll fullPoll;
    Poll unchangedPoll;
    const bool polled = pollTheService(page, items, &fullPoll, &unchangedPoll);

    out() << "a conversation of " << kMessages << " messages (one in four with an emoji), offscreen, " << cores
          << " cores\n";
    out() << "RSA-2048 private-key operation: " << QString::number(rsaSerial * 1000 / kMessages, 'f', 0)
          << " us; the parallel floor goal is " << ms(rsaParallelGoal) << "\n\n";
    row("measure", "floor", "full rebuild (before)", "chat page (now)");
    row("open: GUI thread blocked, longest stretch", "-", ms(openStallOld),
        ms(openStall) + QStringLiteral(" (first 3 s, rows measured meanwhile)"));
    row("open: newest rows painted", "-", ms(paintedOld), ms(paintedAt));
    row("open: every envelope opened", ms(rsaSerial) + QStringLiteral(" x1"), ms(openOld), ms(openedAt));
    row("open: every row in the list", ms(rsaParallelGoal) + QStringLiteral(" goal"), ms(openOld), ms(decryptedAt));
    row("open: envelopes opened", QString::number(kMessages), QString::number(kMessages),
        QString::number(openDecryptions));
    row("one new message: GUI thread, longest stretch", "-", ms(newMessageOld), ms(newMessageNow));
    row("one new message: envelopes opened", "1", QString::number(kMessages + 1),
        QString::number(newMessageDecryptions));
    row("unchanged reply, client side", "-", "-", ms(unchangedNow));
    if (polled) {
        const auto bytes = [](const Poll& poll) {
            return QStringLiteral("%1 (%2 bytes)").arg(poll.status).arg(poll.bodyBytes);
        };
        row("unchanged poll, local service: answer", "-", bytes(fullPoll), bytes(unchangedPoll));
        row("unchanged poll: round trip", "-", ms(fullPoll.roundTripMs), ms(unchangedPoll.roundTripMs));
        row("unchanged poll: the page's time with it", "-", ms(unchangedNow), ms(unchangedPoll.handledMs));
    } else {
        row("unchanged poll, local service", "-", "-", QStringLiteral("the service did not start"));
    }
    row("scrolling by pages: median frame", "-", ms(median(framesOld)), ms(median(framesNow)));
    row("scrolling by pages: longest frame", "-", ms(*std::max_element(framesOld.begin(), framesOld.end())),
        ms(*std::max_element(framesNow.begin(), framesNow.end())));
    row("RSS growth of the open", "-", QString::number(rssAfterOld - rssBeforeOld, 'f', 1) + QStringLiteral(" MiB"),
        QString::number(rssAfter - rssBefore, 'f', 1) + QStringLiteral(" MiB"));
    row("RSS after the open (process)", "-", QString::number(rssAfterOld, 'f', 1) + QStringLiteral(" MiB"),
        QString::number(rssAfter, 'f', 1) + QStringLiteral(" MiB"));
    row("idle CPU, conversation open", "-", "-", QString::number(idleCpu, 'f', 2) + QStringLiteral(" %"));
    out() << Qt::flush;
    return 0;
}
