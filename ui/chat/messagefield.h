#pragma once

#include <QTextEdit>

// The message field of the chat page: plain text over several lines. It is
// one line high while the text fits on one, grows with the text up to
// kMaxLines lines, and scrolls beyond them. Return and the other keys that
// send are the chat page's (its event filter); everything else edits.
class MessageField : public QTextEdit
{
    Q_OBJECT

public:
    // The height of one line of text, and the most lines shown at once.
    static constexpr int kMinHeight = 44;
    static constexpr int kMaxLines = 5;

    explicit MessageField(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text; the cursor goes to its end, where typing goes on.
    void setText(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    // The height of the text, or of its first kMaxLines lines when it has more.
    int shownTextHeight() const;
};
