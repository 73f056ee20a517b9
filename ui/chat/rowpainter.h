#pragma once

#include "chat/chatcore.h"
#include "ui/chat/chatlayout.h"
#include "ui/chat/textblock.h"

#include <QCache>
#include <QColor>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QWidget;

// How a history row is set out and painted without a widget of its own: the
// message list keeps for every row only its description and measured size,
// and paints the rows in view. Fonts, colours, borders and corners come from
// the theme's sheet through a few hidden rows built by ChatRows (styled by
// object name and the `mine` property exactly as row widgets are), so the
// sheet stays the one place that says how a row looks.
class RowPainter
{
public:
    // The prototypes are hidden children of `host`, styled as its children are.
    explicit RowPainter(QWidget* host);
    ~RowPainter();
    RowPainter(const RowPainter&) = delete;
    RowPainter& operator=(const RowPainter&) = delete;

    // Rows measured from now on are laid out for `width` (ChatLayout::layoutWidth).
    void setLayoutWidth(int width) { layoutWidth_ = width; }
    int width() const { return layoutWidth_; }
    // Rows measured from now on are set as tightly as `density` says.
    void setDensity(ChatLayout::Density density) { density_ = density; }
    ChatLayout::Density density() const { return density_; }

    // The size the row needs, remembered by its shape, texts, width and density.
    QSize sizeHint(const ChatCore::HistoryRow& row);
    // The size if this row was measured before; an invalid size otherwise.
    QSize knownSizeHint(const ChatCore::HistoryRow& row);
    // The sheet changed: fonts, colours and so sizes may have too.
    void forget();

    // Where the parts of a row painted in `rect` are (empty when it has none).
    struct Geometry
    {
        QRect bubble;
        QRect author;
        QRect text; // a message's text, or a notice's
        QRect time;
        QRect avatar;
        QRect notice; // a notice's box
        QRect icon;   // a notice's key
        QRect label;  // a separator's date
        QRect leftLine;
        QRect rightLine;
    };
    Geometry geometry(const ChatCore::HistoryRow& row, const QRect& rect);

    // What the find bar marked in a row's text, and the reader's selection in it.
    struct TextMarks
    {
        QList<std::pair<int, int>> marks; // start, length
        int current = -1;                 // the index of the match gone to
        int selectionFrom = 0;
        int selectionTo = 0;
    };
    void paint(QPainter* painter, const ChatCore::HistoryRow& row, const QRect& rect, const TextMarks& marks);

    // The row's text as laid out (a message's or a notice's; null for a separator).
    TextBlock* textOf(const ChatCore::HistoryRow& row);

private:
    struct Prototypes;
    Prototypes& prototypes();
    QString keyOf(const ChatCore::HistoryRow& row) const;
    QString textKeyOf(const ChatCore::HistoryRow& row) const;
    std::unique_ptr<TextBlock> layOutText(const ChatCore::HistoryRow& row);
    // The size of a row's text, laid out for it now unless it is kept already.
    QSize textSizeOf(const ChatCore::HistoryRow& row);

    QPointer<QWidget> host_;
    std::unique_ptr<Prototypes> prototypes_;
    int layoutWidth_ = ChatLayout::kWidestLayout;
    ChatLayout::Density density_ = ChatLayout::Density::Comfortable;
    QCache<QString, QSize> sizes_;
    // Laid-out texts of the rows painted lately: a few screens' worth.
    QCache<QString, TextBlock> texts_;
};
