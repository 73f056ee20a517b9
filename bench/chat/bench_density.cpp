// Prints how many rows of each list fit in the same height with compact mode
// off and on: the conversation list (one fixed height a row) and the message
// list (a conversation of short and longer messages in groups, each row
// measured the way the chat page measures it, in the dark sheet). Offscreen
// unless QT_QPA_PLATFORM says otherwise. It asserts nothing.

#include "chat/chatcore.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/chatrows.h"
#include "ui/chat/rowpainter.h"
#include "ui/shell/theme.h"

#include <QApplication>
#include <QWidget>

#include <cstdio>

namespace {

constexpr int kListHeight = 600;
constexpr int kMessages = 240;
constexpr int kGroupLength = 3;
constexpr int kMinutesApart = 1;

QList<ChatCore::HistoryEntry> conversation()
{
    const QStringList texts{QStringLiteral("Hej!"), QStringLiteral("Har du hunnit titta på det nya utkastet?"),
                            QStringLiteral("Ja, ser bra ut 👍 Jag skickar kommentarer i eftermiddag, när mötet "
                                           "med kunden är över."),
                            QStringLiteral("Ok")};
    QList<ChatCore::HistoryEntry> entries;
    const QDateTime start(QDate(2025, 3, 5), QTime(9, 0));
    for (int i = 0; i < kMessages; ++i) {
        ChatCore::HistoryEntry entry;
        entry.mine = (i / kGroupLength) % 2 == 1;
        entry.from = entry.mine ? QStringLiteral("alice") : QStringLiteral("bob");
        entry.text = texts.at(i % texts.size());
        entry.createdAt = start.addSecs(qint64(i) * kMinutesApart * 60);
        entries.append(entry);
    }
    return entries;
}

// The average height of a message list row, in pixels.
double averageRowHeight(QWidget& parent, ChatLayout::Density density, const QList<ChatCore::HistoryRow>& rows)
{
    RowPainter measure(&parent);
    measure.setDensity(density);
    qint64 total = 0;
    for (const ChatCore::HistoryRow& row : rows)
        total += measure.sizeHint(row).height();
    return double(total) / double(rows.size());
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget parent;
    parent.setStyleSheet(Theme::styleSheet(true));
    const QList<ChatCore::HistoryRow> rows =
        ChatCore::historyRows(conversation(), QDate(2025, 3, 5), Language::English);

    using ChatLayout::Density;
    const double comfortable = averageRowHeight(parent, Density::Comfortable, rows);
    const double compact = averageRowHeight(parent, Density::Compact, rows);
    const int listComfortable = ChatLayout::kComfortableRows.conversationRowHeight;
    const int listCompact = ChatLayout::kCompactRows.conversationRowHeight;
    std::printf("%-28s %12s %10s\n", qPrintable(QStringLiteral("rows in %1 px").arg(kListHeight)), "comfortable",
                "compact");
    std::printf("%-28s %12.1f %10.1f   (%d px, %d px a row)\n", "conversation list",
                double(kListHeight) / listComfortable, double(kListHeight) / listCompact, listComfortable, listCompact);
    std::printf("%-28s %12.1f %10.1f   (%.1f px, %.1f px a row on average)\n",
                qPrintable(QStringLiteral("message list (%1 rows)").arg(rows.size())), kListHeight / comfortable,
                kListHeight / compact, comfortable, compact);
    return 0;
}
