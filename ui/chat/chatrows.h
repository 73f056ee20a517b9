#pragma once

#include "chatcore.h"

class QWidget;

// The row widgets of the conversation list and the message list, built from the
// pure row descriptions of the chat core. Each returns a new widget owned by
// `parent`.
namespace ChatRows {

QWidget* conversationRow(const ChatCore::ConversationRow& row, QWidget* parent);
QWidget* separatorRow(const QString& text, QWidget* parent);
QWidget* messageRow(const ChatCore::MessageRow& row, QWidget* parent);

} // namespace ChatRows
