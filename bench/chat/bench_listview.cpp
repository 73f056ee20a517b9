// Prints what the same 10,050 history rows cost in two kinds of list, side by
// side: the way the chat page showed them before (a QListWidget whose items
// carry the measured sizes, with row widgets built only for the rows near the
// view) and the chat page's own HistoryView (a list view over HistoryModel
// whose delegate paints each row, RowPainter) from the same measured sizes.
// Offscreen unless QT_QPA_PLATFORM says otherwise. It asserts nothing.
//
// The texts have lengths like a chat's (mostly a line, some a paragraph, a few
// long), their sizes measured once by the chat page's own RowPainter before any
// column starts. Two scenarios per list, each in a process of its own (the
// program runs itself with --column LIST SCENARIO) so that the resident memory
// is that column's alone:
//  - open: every row given at once, the newest shown; the GUI thread's longest
//    stretch (a zero-interval timer notes every turn of the event loop);
//  - pages: the newest page of 50, then 200 older pages of 50 put in at the top
//    while the reader is at the top, the row read kept in place; each frame is
//    the insert, the layout, the row widgets near the view and the paint.

#include "bench/chat/benchloop.h"
#include "chat/chatcore.h"
#include "chat/texts.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/historyview.h"
#include "ui/chat/rowpainter.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QListView>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using namespace BenchLoop;

namespace {

constexpr int kWindowWidth = 900;
constexpr int kWindowHeight = 700;
constexpr int kPageSize = 50;
constexpr int kOlderPages = 200;
constexpr int kRows = kPageSize * (kOlderPages + 1);
// Row widgets are kept for this many view heights above and below the view, as on the chat page.
constexpr int kRealizedViewHeights = 3;
// After the rows are in, the event loop runs this long before memory is read.
constexpr int kSettleMs = 300;
constexpr qint64 kSecondsApart = 170;
constexpr unsigned kSeed = 29;
const QString kColumnFlag = QStringLiteral("--column");
const QString kMe = QStringLiteral("alice");
const QString kPeer = QStringLiteral("bob");

// Texts of a chat's lengths: most a line, some a paragraph, a few long.
QList<ChatCore::HistoryEntry> chatEntries()
{
    static const QStringList words = {
        QStringLiteral("ok"),       QStringLiteral("tomorrow"), QStringLiteral("the"),     QStringLiteral("meeting"),
        QStringLiteral("café"),     QStringLiteral("I"),        QStringLiteral("think"),   QStringLiteral("we"),
        QStringLiteral("should"),   QStringLiteral("bring"),    QStringLiteral("train"),   QStringLiteral("late"),
        QStringLiteral("👋"),        QStringLiteral("sounds"),   QStringLiteral("good"),    QStringLiteral("and"),
        QStringLiteral("document"), QStringLiteral("review"),   QStringLiteral("weekend"), QStringLiteral("really")};
    std::mt19937 random(kSeed);
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<int> word(0, int(words.size()) - 1);
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    QList<ChatCore::HistoryEntry> entries;
    for (int i = 0; i < kRows; ++i) {
        const int shape = kind(random);
        const int wordCount = shape < 70 ? 1 + shape / 7 : shape < 95 ? 15 + shape : 150 + shape * 2;
        QStringList text;
        for (int w = 0; w < wordCount; ++w)
            text << words.at(word(random));
        ChatCore::HistoryEntry entry;
        entry.mine = (i / 3) % 2 == 1;
        entry.from = entry.mine ? kMe : kPeer;
        entry.text = text.join(QLatin1Char(' '));
        entry.createdAt = start.addSecs(qint64(i) * kSecondsApart);
        entries.append(entry);
    }
    return entries;
}

QList<ChatCore::HistoryRow> chatRows(const QList<ChatCore::HistoryEntry>& entries)
{
    return ChatCore::historyRows(entries, QDate::currentDate(), Language::English);
}

// The page the rows are put in, as the chat page is: styled, of a window's size.
struct Host
{
    QWidget window;
    Host()
    {
        window.setStyleSheet(Theme::styleSheet(true));
        window.resize(kWindowWidth, kWindowHeight);
    }
};

void shapeLikeTheChatList(QListView* list)
{
    list->setSpacing(0);
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setFocusPolicy(Qt::NoFocus);
    list->setUniformItemSizes(false);
    list->setGeometry(0, 0, kWindowWidth, kWindowHeight);
}

// --- (a) today's list: items with sizes, row widgets near the view ----------

class WidgetList
{
public:
    WidgetList(const QList<ChatCore::HistoryRow>& rows, const QList<QSize>& sizes, QWidget* parent)
        : rows_(rows), sizes_(sizes), list_(new QListWidget(parent))
    {
        shapeLikeTheChatList(list_);
        layoutWidth_ = ChatLayout::layoutWidth(list_->viewport()->width());
    }
    QListView* view() const { return list_; }
    // Puts rows [from, to) of all in at the top, as an older page comes.
    void prepend(int from, int to)
    {
        for (int i = from; i < to; ++i) {
            auto* item = new QListWidgetItem;
            item->setFlags(Qt::NoItemFlags);
            item->setSizeHint(sizes_.at(i));
            list_->insertItem(i - from, item);
        }
        shownFrom_ = from;
    }
    void realize()
    {
        const int count = list_->count();
        const int height = list_->viewport()->height();
        const int margin = kRealizedViewHeights * std::max(height, 1);
        const QModelIndex top = list_->indexAt(QPoint(0, 0));
        const QModelIndex bottom = list_->indexAt(QPoint(0, height - 1));
        int from = top.isValid() ? top.row() : 0;
        int to = bottom.isValid() ? bottom.row() : count - 1;
        for (int covered = 0; from > 0 && covered < margin;)
            covered += list_->item(--from)->sizeHint().height();
        for (int covered = 0; to < count - 1 && covered < margin;)
            covered += list_->item(++to)->sizeHint().height();
        for (auto it = realized_.begin(); it != realized_.end();) {
            const int row = list_->row(*it);
            if (row < from || row > to) {
                list_->removeItemWidget(*it);
                it = realized_.erase(it);
            } else {
                ++it;
            }
        }
        for (int row = from; row <= to; ++row) {
            QListWidgetItem* item = list_->item(row);
            if (realized_.contains(item))
                continue;
            list_->setItemWidget(item,
                                 ChatRows::historyRow(rows_.at(shownFrom_ + row), list_->viewport(), layoutWidth_));
            realized_.insert(item);
        }
    }

private:
    const QList<ChatCore::HistoryRow>& rows_;
    const QList<QSize>& sizes_;
    QListWidget* list_;
    QSet<QListWidgetItem*> realized_;
    int shownFrom_ = 0;
    int layoutWidth_ = ChatLayout::kWidestLayout;
};

// --- (b) the chat page's list: a model and painted rows ---------------------

class PaintedList
{
public:
    PaintedList(const QList<ChatCore::HistoryRow>& rows, const QList<QSize>& sizes, QWidget* parent)
        : rows_(rows), sizes_(sizes), list_(new HistoryView(parent))
    {
        list_->setObjectName(QStringLiteral("messageList"));
        list_->setGeometry(0, 0, kWindowWidth, kWindowHeight);
        list_->painter().setLayoutWidth(ChatLayout::layoutWidth(list_->viewport()->width()));
    }
    QListView* view() const { return list_; }
    // Rows [from, to) of all come in at the top, as the chat page puts an older
    // page in: the new list of rows compared with the one shown.
    void prepend(int from, int)
    {
        const QList<ChatCore::HistoryRow> shown = rows_.mid(from);
        const ChatCore::RowChange change = ChatCore::rowChange(list_->rows().rows(), shown);
        list_->rows().replace(shown, change, sizes_.mid(from + change.first, change.inserted));
    }
    void realize() { }

private:
    const QList<ChatCore::HistoryRow>& rows_;
    const QList<QSize>& sizes_;
    HistoryView* list_;
};

// --- the columns -------------------------------------------------------------

struct Figures
{
    double stall = 0;       // open: the GUI thread's longest stretch
    double medianFrame = 0; // pages
    double worstFrame = 0;  // pages
    double rss = 0;         // after all rows are in
    double rssOfRows = 0;   // what the list added
    int frames = 0;         // pages

    QString line() const
    {
        QStringList parts;
        for (const double value : {stall, medianFrame, worstFrame, rss, rssOfRows, double(frames)})
            parts << QString::number(value, 'g', 10);
        return parts.join(QLatin1Char(' '));
    }
    static Figures fromLine(const QString& text)
    {
        const QStringList parts = text.trimmed().split(QLatin1Char(' '));
        const auto at = [&](int i) { return parts.value(i).toDouble(); };
        return Figures{at(0), at(1), at(2), at(3), at(4), int(at(5))};
    }
};

template <typename List> Figures openAll(List& list, const QList<ChatCore::HistoryRow>& rows)
{
    Figures figures;
    StallMeter stall;
    stall.start();
    QTimer::singleShot(0, [&] {
        list.prepend(0, int(rows.size()));
        list.view()->scrollToBottom();
        list.realize();
        list.view()->viewport()->repaint();
    });
    runFor(kSettleMs);
    figures.stall = stall.stop();
    return figures;
}

template <typename List> Figures pages(List& list, const QList<ChatCore::HistoryRow>& rows)
{
    Figures figures;
    const int total = int(rows.size());
    // The newest page holds what the older pages leave (with the date separators, a few more than a page).
    int from = std::min(total, kPageSize * kOlderPages);
    list.prepend(from, total);
    list.view()->scrollToBottom();
    list.realize();
    QCoreApplication::processEvents();
    QListView* view = list.view();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> frames;
    QElapsedTimer frame;
    while (from > 0) {
        // The reader is at the top, where the page before is asked for.
        bar->setValue(0);
        list.realize();
        QCoreApplication::processEvents();
        deleteWhatWasLeft();
        const QModelIndex read = view->indexAt(QPoint(0, 0));
        const int readTop = view->visualRect(read).top();
        const int to = from;
        from = std::max(0, from - kPageSize);
        frame.start();
        list.prepend(from, to);
        const QModelIndex moved = view->model()->index(read.row() + (to - from), 0);
        bar->setValue(bar->value() + view->visualRect(moved).top() - readTop);
        list.realize();
        view->viewport()->repaint();
        QCoreApplication::processEvents();
        deleteWhatWasLeft();
        frames.push_back(msSince(frame));
    }
    std::sort(frames.begin(), frames.end());
    if (!frames.empty()) {
        figures.medianFrame = frames[frames.size() / 2];
        figures.worstFrame = frames.back();
    }
    figures.frames = int(frames.size());
    return figures;
}

QList<QSize> readSizes(const QString& path)
{
    QList<QSize> sizes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return sizes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            sizes.append(QSize(parts.at(0).toInt(), parts.at(1).toInt()));
    }
    return sizes;
}

int measureColumn(bool painted, bool open, const QString& sizesPath)
{
    const QList<ChatCore::HistoryRow> rows = chatRows(chatEntries());
    const QList<QSize> sizes = readSizes(sizesPath);
    if (sizes.size() != rows.size()) {
        out() << "sizes: " << sizes.size() << " for " << rows.size() << " rows" << Qt::endl;
        return 1;
    }
    Host host;
    host.window.show();
    QCoreApplication::processEvents();
    const double before = residentMiB();
    Figures figures;
    const auto run = [&](auto& list) { figures = open ? openAll(list, rows) : pages(list, rows); };
    if (painted) {
        PaintedList list(rows, sizes, &host.window);
        list.view()->show();
        run(list);
        runFor(kSettleMs);
        figures.rss = residentMiB();
    } else {
        WidgetList list(rows, sizes, &host.window);
        list.view()->show();
        run(list);
        runFor(kSettleMs);
        figures.rss = residentMiB();
    }
    figures.rssOfRows = figures.rss - before;
    out() << figures.line() << Qt::endl;
    return 0;
}

// The sizes every column uses, measured once the way the chat page measures its rows.
bool writeSizes(const QString& path)
{
    const QList<ChatCore::HistoryRow> rows = chatRows(chatEntries());
    Host host;
    auto* list = new QListWidget(&host.window);
    shapeLikeTheChatList(list);
    host.window.show();
    QCoreApplication::processEvents();
    RowPainter measure(list);
    measure.setLayoutWidth(ChatLayout::layoutWidth(list->viewport()->width()));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QTextStream stream(&file);
    for (const ChatCore::HistoryRow& row : rows) {
        const QSize size = measure.sizeHint(row);
        stream << size.width() << ' ' << size.height() << '\n';
    }
    return true;
}

QString ms(double value) { return QString::number(value, 'f', value < 10 ? 2 : 1) + QStringLiteral(" ms"); }
QString mib(double value) { return QString::number(value, 'f', 1) + QStringLiteral(" MiB"); }

void row(const QString& measure, const QString& widgets, const QString& painted)
{
    out() << qSetFieldWidth(48) << Qt::left << measure << qSetFieldWidth(28) << widgets << qSetFieldWidth(0) << painted
          << "\n";
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() == 5 && args.at(1) == kColumnFlag)
        return measureColumn(args.at(2) == QLatin1String("painted"), args.at(3) == QLatin1String("open"), args.at(4));

    QTemporaryDir dir;
    const QString sizesPath = dir.filePath(QStringLiteral("sizes.txt"));
    QElapsedTimer measuring;
    measuring.start();
    if (!dir.isValid() || !writeSizes(sizesPath)) {
        out() << "could not measure the rows" << Qt::endl;
        return 1;
    }
    out() << "the same " << kRows << " history rows offscreen, " << QThread::idealThreadCount()
          << " cores; measured once in " << ms(msSince(measuring)) << "; each column a process of its own\n\n";
    Figures figures[2][2]; // [painted][open]
    for (int painted = 0; painted < 2; ++painted) {
        for (int open = 0; open < 2; ++open) {
            QProcess column;
            column.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            column.start(QCoreApplication::applicationFilePath(),
                         {kColumnFlag, painted ? QStringLiteral("painted") : QStringLiteral("widgets"),
                          open ? QStringLiteral("open") : QStringLiteral("pages"), sizesPath});
            if (!column.waitForFinished(-1) || column.exitCode() != 0) {
                out() << "a column failed: " << column.readAllStandardOutput() << Qt::endl;
                return 1;
            }
            const QList<QByteArray> lines = column.readAllStandardOutput().trimmed().split('\n');
            figures[painted][open] = Figures::fromLine(QString::fromLatin1(lines.last()));
        }
    }
    const auto line = [&](const QString& name, int open, const std::function<QString(const Figures&)>& shown) {
        row(name, shown(figures[0][open]), shown(figures[1][open]));
    };
    row(QStringLiteral("measure"), QStringLiteral("QListWidget + row widgets"),
        QStringLiteral("HistoryView: list view, painted rows"));
    line(QStringLiteral("open all at once: GUI thread, longest"), 1, [](const Figures& f) { return ms(f.stall); });
    line(QStringLiteral("open all at once: RSS (own process)"), 1, [](const Figures& f) { return mib(f.rss); });
    line(QStringLiteral("open all at once: RSS of the list"), 1, [](const Figures& f) { return mib(f.rssOfRows); });
    line(QStringLiteral("200 pages of 50 at the top: median frame"), 0,
         [](const Figures& f) { return ms(f.medianFrame); });
    line(QStringLiteral("200 pages of 50 at the top: worst frame"), 0,
         [](const Figures& f) { return ms(f.worstFrame); });
    line(QStringLiteral("after the 200 pages: RSS (own process)"), 0, [](const Figures& f) { return mib(f.rss); });
    line(QStringLiteral("after the 200 pages: RSS of the list"), 0, [](const Figures& f) { return mib(f.rssOfRows); });
    line(QStringLiteral("200 pages of 50 at the top: frames"), 0,
         [](const Figures& f) { return QString::number(f.frames); });
    out() << Qt::flush;
    return 0;
}
