#pragma once

#include "service/storage.h"

namespace kestrune::service {

// The records from the rows of the shared statements (storesql.h), for any
// row that reads columns by number: text(i), integer(i) and blob(i).

template <typename Row> UserRecord readUser(const Row& row)
{
    return UserRecord{row.integer(0), row.text(1), row.text(2), row.text(3), row.text(4)};
}

template <typename Row> SessionUser readSessionUser(const Row& row) { return SessionUser{row.integer(0), row.text(1)}; }

template <typename Row> DeviceKeyRecord readDeviceKey(const Row& row)
{
    return DeviceKeyRecord{row.text(0), row.text(1), row.text(2), row.text(3), {}};
}

// Five columns from first: id, sender, recipient, created_at, envelope.
template <typename Row> MessageRecord readMessage(const Row& row, int first)
{
    MessageRecord m;
    m.id = row.integer(first);
    m.from = row.text(first + 1);
    m.to = row.text(first + 2);
    m.createdAt = row.text(first + 3);
    m.envelope = row.blob(first + 4);
    return m;
}

template <typename Row> MessagesVersion readVersion(const Row& row, int first = 0)
{
    return MessagesVersion{row.integer(first), row.integer(first + 1)};
}

template <typename Row> GroupRecord readGroup(const Row& row)
{
    return GroupRecord{row.text(0), row.text(1), row.text(2), row.text(3), row.text(4), row.text(5)};
}

template <typename Row> StoredFile readStoredFile(const Row& row) { return StoredFile{row.text(0), row.text(1)}; }

// The rows of Query::Conversations: the version on every row, then the peer
// and its last message (no message on the one row of a user without any).
template <typename Row> void addConversationRow(ConversationList& list, const Row& row)
{
    list.version = readVersion(row, 0);
    if (!row.isNull(3))
        list.items.emplace_back(row.text(2), readMessage(row, 3));
}

// The rows of Query::HistorySlice: the figures on every row, then a message
// (none on the one row of an empty range).
template <typename Row> void addSliceRow(HistorySlice& slice, const Row& row)
{
    slice.version = readVersion(row, 0);
    if (!row.isNull(2))
        slice.messages.push_back(readMessage(row, 2));
}

} // namespace kestrune::service
