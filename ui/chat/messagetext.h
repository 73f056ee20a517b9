#pragma once

#include <QLabel>
#include <QSize>

class QTextDocument;

// The text of one message bubble: a word-wrapped plain-text label that lays
// its text out once.
//
// Laying out a text is the dearest part of a history row: each layout shapes
// the text again, and a colour emoji's picture is decoded at every shaping.
// A selectable label lays its text out again and again while a row is
// measured, built, placed and first painted (for its size hint, its minimum,
// each height it is asked for, each time it puts its width back, and four
// times more to set up its text before it paints). A message text is fitted
// once, answers every size question with that size, and paints the one
// layout it fitted with, exactly as the label would. It becomes a selectable
// label when the pointer comes to it, so a reader can still select the text.
class MessageText : public QLabel
{
public:
    // Texts of at most `maxWidth` pixels a line; narrower when the text is.
    MessageText(const QString& text, int maxWidth, QWidget* parent);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

    // Fitted sizes are remembered by font, room and text; another sheet may
    // bring other fonts.
    static void forgetFittedSizes();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit(int maxWidth);
    // The text laid out at `width`, as the label lays it out.
    void layOut(int width);
    void becomeSelectable();

    QSize fitted;
    // The laid-out text, while the label does not paint it itself.
    QTextDocument* document = nullptr;
    bool selectable = false;
};
