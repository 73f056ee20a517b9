#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kestrune::service {

// The SQL of the storage, written once for both databases: the numbered
// schema steps and every statement. The two dialects differ only in the
// words a Dialect fills in (column types, collation of ordering, row locks)
// and in how parameters are written: "$1" for PostgreSQL, "?1" for SQLite.
enum class Query : std::size_t {
    // Accounts
    CreateUser,
    FindUser,
    UpdateBio,
    SearchUsers,
    LockUser, // the user's row, locked where the database can (PostgreSQL)
    // Sessions
    CreateSession,
    FindSession,
    DeleteSession,
    DeleteExpiredSessions,
    // Device keys
    CountDeviceKeys,
    PutDeviceKey,
    DeviceKeys,
    DeleteDeviceKey,
    ForgetDeviceSessions,
    AddDeviceSession,
    EndDeviceSessions,
    DeleteDeviceSessions,
    // Messages
    AddMessage,
    AddClientMessageId,
    SentMessage,
    HistoryAfter,
    HistoryVersion,
    HistorySlice,
    Conversations,
    ConversationsVersion,
    // Groups
    CreateGroup,
    AddGroupMember,
    GroupsOf,
    GroupForMember,
    GroupMembers,
    // Picture records and bytes
    AvatarOfUser,
    SetAvatar,
    IconOfGroup,
    SetGroupIcon,
    InsertFile,
    DeleteFile,
    StoredFile,
    InsertFileBytes,
    ReadFileBytes,
    DeleteFileBytes,
    // Failed sign-ins
    ReadLoginFailures,
    LockLoginFailures,
    AddLoginFailures,
    UpdateLoginFailures,
    ForgetLoginFailures,
    ForgetQuietLoginFailures,
    // The schema's version
    ReadSchemaVersion,
    InsertSchemaVersion,
    UpdateSchemaVersion,
    Count
};

class Dialect
{
public:
    static const Dialect& sqlite();
    static const Dialect& postgres();

    // The statement's text in this dialect, made once.
    const char* sql(Query query) const { return texts_[static_cast<std::size_t>(query)].c_str(); }
    // A statement's name for a database that keeps it prepared ("q7").
    static std::string name(Query query);
    // Any text of the shared form in this dialect.
    std::string expand(const char* text) const;

    bool isPostgres() const { return postgres_; }

private:
    explicit Dialect(bool postgres);
    bool postgres_;
    std::string texts_[static_cast<std::size_t>(Query::Count)];
};

// The number of schema steps: the version of a database they made.
int schemaVersion();

// The table that records it, made before any step runs.
inline constexpr const char* kSchemaVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)";

// Brings the tables from version `from` to schemaVersion() with exec, one
// step (a script of several statements) at a time. Fails with a message when
// the database is of a newer service or a step failed.
bool upgradeSchema(const Dialect& dialect, int from, const std::function<bool(const std::string& script)>& exec,
                   std::string* error);

} // namespace kestrune::service
