// Prints what opening and following a conversation of 1,000 and of 10,000
// messages costs the chat page, on the path of a service that pages (the
// newest page at opening, the new message alone at a poll) beside the path
// of the whole history (every reply the whole conversation), with real
// envelopes for this device; and how long finding a word in every text of
// 10,000 takes. Offscreen unless QT_QPA_PLATFORM says otherwise. It asserts
// nothing.
//
// Blocking is measured as the longest gap between two turns of the event
// loop (a zero-interval timer notes every turn). Each column runs in a
// process of its own (the program runs itself with --column SIZE PAGED), so
// that no text opened by one is remembered for another and the resident
// memory is that column's alone. Scrolling to the top goes up by three
// quarters of the view at a time, each step's handling and paint one frame;
// on the paged path the page before is handed over, as the service would,
// whenever the top is reached.
//
// Then the whole signed-in window (conversation list, unread tracking,
// notifications, the page) against the tests' HTTP fixture answering
// histories as the service does: a conversation of 1,000 opened from the
// list, then one of 1,000 or of 10,000, each in a process of its own; the
// resident memory the window adds beside what the bench's own items take.

#include "api/apiclient.h"
#include "bench/chat/benchloop.h"
#include "bench/chat/windowcolumn.h"
#include "chat/chatsession.h"
#include "chat/findtext.h"
#include "crypto/chatcrypto.h"
#include "devsupport/serviceitems.h"
#include "ui/chat/chatpage.h"
#include "ui/chat/historyview.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace BenchLoop;

namespace {

constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 700;
// After the last envelope is open, rows are still measured a few per turn for a while.
constexpr int kSettleMs = 1500;
constexpr int kAfterNewMessageMs = 200;
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");
const QString kText = QStringLiteral("A message of ordinary length, about as long as a chat line.");
const QString kEmojiText = QStringLiteral("A message of ordinary length, about as long as a chat line. 👋");
constexpr qint64 kSecondsApart = 170;
constexpr int kNewest = 10000; // the ids of a column are the newest `size` of 1 to this
constexpr int kScrollStepPercent = 75;
constexpr int kMaxScrollSteps = 100000;
const QString kColumnFlag = QStringLiteral("--column");
const QString kWindowFlag = QStringLiteral("--window");
const QString kSmallPeer = QStringLiteral("carol");
constexpr int kSmall = 1000;

struct PaintSpy : QObject
{
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

struct Figures
{
    double openStall = 0;
    double painted = 0;
    double openCpu = 0;
    quint64 openDecryptions = 0;
    double rssBefore = 0; // with the messages made, before the open
    double rss = 0;
    double newStall = 0;
    quint64 newDecryptions = 0;
    double scrollMedian = 0;
    double scrollWorst = 0;
    int scrollFrames = 0;

    // One line of the figures, as a column's process prints them.
    QString line() const
    {
        QStringList parts;
        for (const double value : {openStall, painted, openCpu, double(openDecryptions), rssBefore, rss, newStall,
                                   double(newDecryptions), scrollMedian, scrollWorst, double(scrollFrames)})
            parts << QString::number(value, 'g', 10);
        return parts.join(QLatin1Char(' '));
    }
    static Figures fromLine(const QString& text)
    {
        const QStringList parts = text.trimmed().split(QLatin1Char(' '));
        const auto at = [&](int i) { return parts.value(i).toDouble(); };
        Figures f;
        f.openStall = at(0);
        f.painted = at(1);
        f.openCpu = at(2);
        f.openDecryptions = quint64(at(3));
        f.rssBefore = at(4);
        f.rss = at(5);
        f.newStall = at(6);
        f.newDecryptions = quint64(at(7));
        f.scrollMedian = at(8);
        f.scrollWorst = at(9);
        f.scrollFrames = int(at(10));
        return f;
    }
};

// Up from the newest rows to the first message, each step a frame.
void scrollToTheTop(ChatPage* page, ChatSession& session, const QJsonArray& items, Figures& figures)
{
    HistoryView* list = page->messageList;
    QScrollBar* bar = list->verticalScrollBar();
    const qint64 firstId = HistoryWindow::idOf(items.first());
    std::vector<double> frames;
    QElapsedTimer frame;
    for (int guard = 0; guard < kMaxScrollSteps; ++guard) {
        if (bar->value() == 0) {
            const std::optional<HistoryQuery> older = page->historyWindow().olderPage();
            if (!older)
                break;
            const qsizetype end = older->before - firstId;
            QJsonArray slice;
            for (qsizetype i = std::max<qsizetype>(0, end - older->limit); i < end; ++i)
                slice.append(items.at(i));
            HistoryAnswer answer;
            answer.query = *older;
            answer.items = slice;
            answer.paged = true;
            answer.count = items.size();
            page->onHistoryAnswered(kPeer, answer);
            runUntil([&] { return !session.isOpening(); });
            QCoreApplication::processEvents();
            deleteWhatWasLeft();
            if (bar->value() == 0 && page->historyWindow().olderPage() == older)
                break; // nothing came
            continue;
        }
        frame.start();
        bar->setValue(std::max(0, bar->value() - list->viewport()->height() * kScrollStepPercent / 100));
        list->viewport()->repaint();
        QCoreApplication::processEvents();
        deleteWhatWasLeft();
        frames.push_back(msSince(frame));
    }
    if (frames.empty())
        return;
    std::sort(frames.begin(), frames.end());
    figures.scrollMedian = frames[frames.size() / 2];
    figures.scrollWorst = frames.back();
    figures.scrollFrames = int(frames.size());
}

HistoryAnswer pagedAnswer(const HistoryQuery& query, const QJsonArray& items, qint64 count, qint64 older)
{
    HistoryAnswer answer;
    answer.query = query;
    answer.items = items;
    answer.paged = true;
    answer.count = count;
    answer.older = older;
    return answer;
}

// One open and one new message on one path, in a page and session of their own.
// `ownKeys` and `peerKeys` are the device lists the session pins (the
// signatures of the items are checked against them).
Figures measure(const QJsonArray& items, const QJsonObject& next, bool paged, const QJsonArray& ownKeys,
                const QJsonArray& peerKeys)
{
    Figures figures;
    figures.rssBefore = residentMiB();
    ApiClient api;
    ChatSession session(api);
    session.signIn(QJsonObject{{QStringLiteral("username"), kMe}});
    QWidget host;
    host.setStyleSheet(Theme::styleSheet(true));
    host.resize(kWindowWidth, kWindowHeight);
    auto* page = new ChatPage(api, session, &host);
    page->retranslate(Language::English);
    emit api.myDeviceKeysLoaded(ownKeys);
    emit api.userPublicKeysLoaded(kPeer, peerKeys, QString());
    page->resize(kWindowWidth, kWindowHeight);
    host.show();
    page->showChat(kPeer);
    QCoreApplication::processEvents();
    PaintSpy spy;
    page->messageList->viewport()->installEventFilter(&spy);

    const qint64 count = items.size();
    QJsonArray newest;
    for (qsizetype i = std::max<qsizetype>(0, count - HistoryWindow::kPageSize); i < count; ++i)
        newest.append(items.at(i));
    StallMeter stall;
    QElapsedTimer timer;
    const double cpu0 = cpuSeconds();
    const quint64 opened0 = session.decryptionCount();
    stall.start();
    timer.start();
    QTimer::singleShot(0, [&] {
        if (paged)
            page->onHistoryAnswered(
                kPeer, pagedAnswer(HistoryQuery{0, 0, HistoryWindow::kPageSize}, newest, count, count - newest.size()));
        else
            page->onHistoryLoaded(kPeer, items);
    });
    runUntil([&] { return page->messageList->count() > 0 && spy.painted; });
    figures.painted = msSince(timer);
    runUntil([&] { return !session.isOpening(); });
    runFor(kSettleMs);
    figures.openStall = stall.stop();
    figures.openCpu = cpuSeconds() - cpu0;
    figures.openDecryptions = session.decryptionCount() - opened0;
    figures.rss = residentMiB();

    QJsonArray grown = items;
    grown.append(next);
    const quint64 opened1 = session.decryptionCount();
    stall.start();
    QTimer::singleShot(0, [&] {
        if (paged)
            page->onHistoryAnswered(kPeer, pagedAnswer(HistoryQuery{HistoryWindow::idOf(items.last()), 0, 0},
                                                       QJsonArray{next}, count + 1, -1));
        else
            page->onHistoryLoaded(kPeer, grown);
    });
    runFor(kAfterNewMessageMs);
    figures.newStall = stall.stop();
    figures.newDecryptions = session.decryptionCount() - opened1;
    scrollToTheTop(page, session, grown, figures);
    return figures;
}

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms"); }

void row(const QString& measure, const QString& a, const QString& b, const QString& c, const QString& d)
{
    out() << qSetFieldWidth(44) << Qt::left << measure << qSetFieldWidth(16) << a << qSetFieldWidth(16) << b
          << qSetFieldWidth(16) << c << qSetFieldWidth(0) << d << "\n";
}

} // namespace

// The figures of one column, in a process of its own: the page alone on one
// path, or the whole window opening `size` after a conversation of 1,000.
int measureColumn(int size, bool paged, bool window)
{
    QString error;
    const bool peerMade = ChatCrypto::generateKeyPair(&error);
    const QString peerPublic = ChatCrypto::loadPublicKey();
    const ChatCrypto::PrivateKey peerKey =
        ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    if (!peerMade || !ChatCrypto::generateKeyPair(&error)) {
        out() << "key pair: " << error << Qt::endl;
        return 1;
    }
    const QString myPublic = ChatCrypto::loadPublicKey();
    const ChatCrypto::PrivateKey myKey =
        ChatCrypto::PrivateKey::fromDer(ChatCrypto::decodeBase64(ChatCrypto::loadPrivateKey()));
    const QString thisDevice = ApiClient().deviceId();
    const QJsonArray toMe{deviceEntry(thisDevice, myPublic)};
    const QJsonArray toPeer{deviceEntry(QStringLiteral("bob-laptop"), peerPublic)};
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    const auto item = [&](int i) {
        const bool mine = (i / 3) % 2 == 1;
        const QString& text = i % 4 == 0 ? kEmojiText : kText;
        const QDateTime at = start.addSecs(qint64(i) * kSecondsApart);
        // Signed, as this client sends: every one is checked on arrival.
        QJsonObject made = mine ? signedItem(kMe, kPeer, text, toPeer, toMe, at, thisDevice, myKey)
                                : signedItem(kPeer, kMe, text, toMe, {}, at, QStringLiteral("bob-laptop"), peerKey);
        made.insert(QStringLiteral("id"), QString::number(i + 1));
        return made;
    };
    QJsonArray items;
    for (int i = kNewest - size; i < kNewest; ++i)
        items.append(item(i));
    if (window) {
        QJsonArray small;
        for (qsizetype i = items.size() - std::min<qsizetype>(kSmall, items.size()); i < items.size(); ++i) {
            QJsonObject made = items.at(i).toObject();
            if (made.value(QStringLiteral("from")).toString() == kPeer)
                made.insert(QStringLiteral("from"), kSmallPeer);
            small.append(made);
        }
        const WindowColumn::Figures seen = WindowColumn::measure(kSmallPeer, small, kPeer, items);
        out() << seen.rssBefore << ' ' << seen.rss << ' ' << seen.rssPeak << ' ' << seen.itemsAnswered << ' '
              << seen.rssMade << Qt::endl;
        return 0;
    }
    const Figures figures = measure(items, item(kNewest), paged, toMe, toPeer);
    out() << figures.line() << Qt::endl;
    return 0;
}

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

    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 4 && args.at(1) == kColumnFlag)
        return measureColumn(args.at(2).toInt(), args.at(3) == QLatin1String("1"), false);
    if (args.size() == 3 && args.at(1) == kWindowFlag)
        return measureColumn(args.at(2).toInt(), true, true);

    out() << "the chat page offscreen, " << QThread::idealThreadCount()
          << " cores; whole history beside pages, each column a process of its own\n\n";
    row("measure", "1,000 whole", "1,000 paged", "10,000 whole", "10,000 paged");
    Figures figures[2][2];
    for (int size = 0; size < 2; ++size) {
        for (int paged = 0; paged < 2; ++paged) {
            QProcess column;
            column.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            column.start(QCoreApplication::applicationFilePath(),
                         {kColumnFlag, QString::number(size == 0 ? 1000 : kNewest), QString::number(paged)});
            if (!column.waitForFinished(-1) || column.exitCode() != 0) {
                out() << "a column failed: " << column.readAllStandardOutput() << Qt::endl;
                return 1;
            }
            const QList<QByteArray> lines = column.readAllStandardOutput().trimmed().split('\n');
            figures[size][paged] = Figures::fromLine(QString::fromLatin1(lines.last()));
        }
    }
    const auto line = [&](const QString& name, const std::function<QString(const Figures&)>& shown) {
        row(name, shown(figures[0][0]), shown(figures[0][1]), shown(figures[1][0]), shown(figures[1][1]));
    };
    const auto mib = [](double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MiB"); };
    line("open: GUI thread blocked, longest stretch", [](const Figures& f) { return ms(f.openStall); });
    line("open: newest rows painted", [](const Figures& f) { return ms(f.painted); });
    line("open: client CPU until idle", [](const Figures& f) { return ms(f.openCpu * 1000); });
    line("open: envelopes opened", [](const Figures& f) { return QString::number(f.openDecryptions); });
    line("one new message: GUI thread, longest", [](const Figures& f) { return ms(f.newStall); });
    line("one new message: envelopes opened", [](const Figures& f) { return QString::number(f.newDecryptions); });
    line("RSS after the open (own process)", [&](const Figures& f) { return mib(f.rss); });
    line("RSS of the open (after less before)", [&](const Figures& f) { return mib(f.rss - f.rssBefore); });
    line("scroll to the top: median frame", [](const Figures& f) { return ms(f.scrollMedian); });
    line("scroll to the top: worst frame", [](const Figures& f) { return ms(f.scrollWorst); });
    line("scroll to the top: frames", [](const Figures& f) { return QString::number(f.scrollFrames); });

    // The whole window, each column a process of its own: the conversation
    // list, unread tracking and notifications beside the page.
    out() << "\nthe whole window (list, unread tracking, notifications), each column a process of its own;\n"
          << "a conversation of 1,000 open, then from the list the one of the column, which grew since the\n"
          << "sign-in from its first message: the rest is unread and counted\n\n";
    row("measure", "1,000 after it", "10,000 after it", "page alone 10,000", "");
    constexpr int kWindowFigures = 5;
    double window[2][kWindowFigures] = {};
    for (int size = 0; size < 2; ++size) {
        QProcess column;
        column.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        column.start(QCoreApplication::applicationFilePath(),
                     {kWindowFlag, QString::number(size == 0 ? kSmall : kNewest)});
        if (!column.waitForFinished(-1) || column.exitCode() != 0) {
            out() << "a column failed: " << column.readAllStandardOutput() << Qt::endl;
            return 1;
        }
        const QList<QByteArray> lines = column.readAllStandardOutput().trimmed().split('\n');
        const QList<QByteArray> parts = lines.last().split(' ');
        for (int i = 0; i < kWindowFigures; ++i)
            window[size][i] = parts.value(i).toDouble();
    }
    const Figures& alone = figures[1][1];
    row("RSS with the bench's own items made", mib(window[0][4]), mib(window[1][4]), mib(alone.rssBefore), "");
    row("RSS with the first open", mib(window[0][0]), mib(window[1][0]), "", "");
    row("RSS after the open", mib(window[0][1]), mib(window[1][1]), mib(alone.rss), "");
    row("the window's own (after less items made)", mib(window[0][1] - window[0][4]), mib(window[1][1] - window[1][4]),
        mib(alone.rss - alone.rssBefore), "");
    row("rise of the open", mib(window[0][1] - window[0][0]), mib(window[1][1] - window[1][0]),
        mib(alone.rss - alone.rssBefore), "");
    row("peak during the open", mib(window[0][2]), mib(window[1][2]), "", "");
    row("history items handed over", QString::number(window[0][3]), QString::number(window[1][3]), "", "");

    // Finding a word in every text of 10,000, all opened.
    QStringList texts;
    for (int i = 0; i < kNewest; ++i)
        texts << (i == kNewest / 2 ? QStringLiteral("Where is the café?") : i % 4 == 0 ? kEmojiText : kText);
    QElapsedTimer timer;
    timer.start();
    const QList<FindText::Match> found = FindText::find(texts, QStringLiteral("CAFE"));
    const double findAll = msSince(timer);
    out() << "\nfind a word in 10,000 opened texts: " << found.size() << " match, all in " << ms(findAll) << "\n";
    out() << Qt::flush;
    return 0;
}
