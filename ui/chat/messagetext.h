#pragma once

#include "ui/texts.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QSize>
#include <QTextCursor>

class QTextDocument;

// The text of one message bubble: a word-wrapped plain-text label that lays
// its text out once and paints that layout itself.
//
// Laying out a text is the dearest part of a history row: each layout shapes
// the text again, and a colour emoji's picture is decoded at every shaping.
// A selectable label lays its text out again and again while a row is
// measured, built, placed and first painted (for its size hint, its minimum,
// each height it is asked for, each time it puts its width back, and four
// times more to set up its text before it paints). A message text is fitted
// once, answers every size question with that size, and paints the one
// layout it fitted with, exactly as the label would.
//
// Lines break between words, and inside a word (a link, a long name) only
// where the word alone is wider than the bubble, so that no text ever widens
// its row. A label cannot break a word, so the text keeps its own layout
// also while the reader selects in it with the mouse (a double click takes a
// word), copies it (the keyboard's Copy, or the menu) or selects all of it.
class MessageText : public QLabel
{
    Q_OBJECT
    // The backgrounds of the find bar's matches, from the theme sheet.
    Q_PROPERTY(QColor markColor MEMBER markColor_)
    Q_PROPERTY(QColor currentMarkColor MEMBER currentMarkColor_)

public:
    // Texts of at most `maxWidth` pixels a line; narrower when the text is.
    MessageText(const QString& text, int maxWidth, QWidget* parent);
    ~MessageText() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // The part of the text the reader selected; empty when none.
    QString selection() const;

    // Ranges of the text the find bar matched (start, length), painted
    // marked; `current` is the index of the one gone to, -1 for none.
    struct Mark
    {
        int start = 0;
        int length = 0;
    };
    void setMarks(const QList<Mark>& marks, int current);
    int markCount() const { return int(marks_.size()); }

    // Fitted sizes are remembered by font, room and text; another sheet may
    // bring other fonts.
    static void forgetFittedSizes();
    // The language of the texts' menu (Copy, Select all).
    static void setMenuLanguage(Language language);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit(int maxWidth);
    // The text laid out at `width`, as the label lays it out (but breaking
    // a word that does not fit on a line of its own).
    void layOut(int width);
    // The laid-out text at the current width; laid out again when needed.
    QTextDocument& laidOut();
    // Where the laid-out text starts: placed as the label places it,
    // centred when it has more height than its text.
    QPointF textOrigin();
    // The position in the text under `point` (widget coordinates).
    int positionAt(const QPointF& point);
    void selectAll();
    void copySelection(bool toSelectionClipboard) const;

    QList<Mark> marks_;
    int currentMark_ = -1;
    QColor markColor_;
    QColor currentMarkColor_;
    QSize fitted_;
    QTextDocument* document_ = nullptr;
    QTextCursor selected_;
    bool selecting_ = false;
};
