#pragma once

#include "chatcore.h"

#include <QCache>
#include <QSize>
#include <QString>

class QWidget;

// The row widgets of the conversation list and the message list, built from the
// pure row descriptions of the chat core. Each returns a new widget owned by
// `parent`.
namespace ChatRows {

QWidget* conversationRow(const ChatCore::ConversationRow& row, QWidget* parent);
QWidget* separatorRow(const QString& text, QWidget* parent);
// A change of a contact's devices, a row of its own between the messages.
QWidget* noticeRow(const QString& text, QWidget* parent);
QWidget* messageRow(const ChatCore::MessageRow& row, QWidget* parent);
QWidget* historyRow(const ChatCore::HistoryRow& row, QWidget* parent);

// The size hint a history row's widget has under `parent`, remembered by the
// row's shape and texts, so that a list can give every row its size and build
// widgets only for the rows near its view.
class RowMeasure
{
public:
    explicit RowMeasure(QWidget* parent);
    QSize sizeHint(const ChatCore::HistoryRow& row);
    // The size if this row was measured before; an invalid size otherwise.
    QSize knownSizeHint(const ChatCore::HistoryRow& row);
    // The sheet changed: fonts, and so sizes, may have too.
    void forget();

private:
    static QString keyOf(const ChatCore::HistoryRow& row);

    QWidget* parent;
    QCache<QString, QSize> sizes;
};

} // namespace ChatRows
