#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QSize>
#include <QString>

#include <memory>

class QPainter;
class QTextDocument;

// One plain text laid out the way a message bubble sets it: word-wrapped,
// breaking inside a word (a link, a long name) only where the word alone is
// wider than the room, so that no text ever widens its row. Laid out once on
// demand and kept, since laying out is the dearest part of a history row: each
// layout shapes the text again, and a colour emoji's picture is decoded at
// every shaping.
class TextBlock
{
public:
    // A range of the text (start, length) painted with its own background.
    struct Mark
    {
        int start = 0;
        int length = 0;
        QColor background;
    };

    TextBlock(const QString& text, const QFont& font, int maxWidth);
    ~TextBlock();
    TextBlock(const TextBlock&) = delete;
    TextBlock& operator=(const TextBlock&) = delete;

    const QString& text() const { return text_; }
    // The text's natural width (up to the room it has) and the height it
    // needs at that width; remembered by font, room and text across blocks.
    QSize size() const { return fitted_; }

    // Paints the text with its top left at (0, 0) in `painter`'s coordinates:
    // `colour` for the text, the marks' backgrounds under it and the
    // selection (from, to) in the palette's highlight.
    void paint(QPainter* painter, const QColor& colour, const QList<Mark>& marks, int selectionFrom, int selectionTo,
               const QPalette& palette);
    // The position in the text nearest `point` (relative to its top left).
    int positionAt(const QPointF& point);
    // The word at `position`: its start and end.
    std::pair<int, int> wordAt(int position);
    // The text between two positions, line breaks as line feeds.
    QString textBetween(int from, int to);

    // Fitted sizes are remembered by font, room and text; another sheet may
    // bring other fonts.
    static void forgetFittedSizes();

private:
    QTextDocument& laidOut();

    QString text_;
    QFont font_;
    QSize fitted_;
    std::unique_ptr<QTextDocument> document_;
};
