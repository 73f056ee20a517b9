#pragma once

#include "chat/chatcore.h"
#include "ui/chat/chatlayout.h"

#include <QCache>
#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

// The row widgets of the conversation list and the message list, built from the
// pure row descriptions of the chat core. Each returns a new widget owned by
// `parent`.
namespace ChatRows {

// With a `picture`, the badge shows it round instead of the initials.
QWidget* conversationRow(const ChatCore::ConversationRow& row, QWidget* parent, const QPixmap& picture = QPixmap(),
                         ChatLayout::Density density = ChatLayout::Density::Comfortable);
QWidget* separatorRow(const QString& text, QWidget* parent);
// A change of a contact's devices, a row of its own between the messages.
QWidget* noticeRow(const QString& text, QWidget* parent);
// A message row laid out for a list `layoutWidth` pixels wide (ChatLayout::layoutWidth).
QWidget* messageRow(const ChatCore::MessageRow& row, QWidget* parent, int layoutWidth = ChatLayout::kWidestLayout,
                    ChatLayout::Density density = ChatLayout::Density::Comfortable);
QWidget* historyRow(const ChatCore::HistoryRow& row, QWidget* parent, int layoutWidth = ChatLayout::kWidestLayout,
                    ChatLayout::Density density = ChatLayout::Density::Comfortable);

// The size hint a history row's widget has under `parent`, remembered by the
// row's shape, texts and the width it is laid out for, so that a list can give
// every row its size and build widgets only for the rows near its view.
class RowMeasure
{
public:
    explicit RowMeasure(QWidget* parent);
    // Rows measured from now on are laid out for `width` (ChatLayout::layoutWidth).
    void setLayoutWidth(int width) { layoutWidth_ = width; }
    int width() const { return layoutWidth_; }
    // Rows measured from now on are set as tightly as `density` says.
    void setDensity(ChatLayout::Density density) { density_ = density; }
    ChatLayout::Density density() const { return density_; }
    QSize sizeHint(const ChatCore::HistoryRow& row);
    // The size if this row was measured before; an invalid size otherwise.
    QSize knownSizeHint(const ChatCore::HistoryRow& row);
    // The sheet changed: fonts, and so sizes, may have too.
    void forget();

private:
    QString keyOf(const ChatCore::HistoryRow& row) const;

    QWidget* parent_;
    int layoutWidth_ = ChatLayout::kWidestLayout;
    ChatLayout::Density density_ = ChatLayout::Density::Comfortable;
    QCache<QString, QSize> sizes_;
};

} // namespace ChatRows
