#pragma once

#include "chat/chatcore.h"
#include "ui/chat/chatlayout.h"

#include <QPixmap>
#include <QSize>
#include <QString>

class QWidget;

// The row widgets of the conversation list, and the history rows as widgets
// (the message list paints its rows, styled by these: RowPainter), built from
// the pure row descriptions of the chat core. Each returns a new widget owned
// by `parent`.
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

} // namespace ChatRows
