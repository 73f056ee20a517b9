#pragma once

#include <QColor>
#include <QLabel>
#include <QSize>

#include <memory>

class TextBlock;

// The text of one message bubble in a row widget: a word-wrapped plain-text
// label fitted and painted exactly as the message list paints its rows
// (TextBlock), so that a row widget styled by the sheet shows what a painted
// row shows. The list's own rows are painted (RowPainter); row widgets are
// its styling prototypes. The sheet gives the find bar's mark colours here.
class MessageText : public QLabel
{
    Q_OBJECT
    // The backgrounds of the find bar's matches, from the theme sheet.
    Q_PROPERTY(QColor markColor READ markColor WRITE setMarkColor)
    Q_PROPERTY(QColor currentMarkColor READ currentMarkColor WRITE setCurrentMarkColor)

public:
    // Texts of at most `maxWidth` pixels a line; narrower when the text is.
    MessageText(const QString& text, int maxWidth, QWidget* parent);
    ~MessageText() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QColor markColor() const { return markColor_; }
    void setMarkColor(const QColor& colour) { markColor_ = colour; }
    QColor currentMarkColor() const { return currentMarkColor_; }
    void setCurrentMarkColor(const QColor& colour) { currentMarkColor_ = colour; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    int maxWidth_;
    QColor markColor_;
    QColor currentMarkColor_;
    std::unique_ptr<TextBlock> block_;
};
