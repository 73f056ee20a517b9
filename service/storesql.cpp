#include "service/storesql.h"

#include <cctype>
#include <iterator>

namespace kestrune::service {

namespace {

// Each step brings the tables from the version before it to its own. SQLite
// files from before the version table carry theirs in PRAGMA user_version.
constexpr const char* kSchemaSteps[] = {
    // 1: accounts, sessions, keys, messages, groups and picture records.
    R"sql(
CREATE TABLE IF NOT EXISTS users(
  id {rowid},
  username TEXT NOT NULL UNIQUE,
  password_hash TEXT NOT NULL,
  bio TEXT NOT NULL DEFAULT '',
  avatar_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS sessions(
  token_digest TEXT PRIMARY KEY,
  user_id {int64} NOT NULL REFERENCES users(id),
  created_ms {int64} NOT NULL,
  expires_ms {int64} NOT NULL);
CREATE INDEX IF NOT EXISTS sessions_by_expiry ON sessions(expires_ms);
CREATE TABLE IF NOT EXISTS device_keys(
  user_id {int64} NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  device_name TEXT NOT NULL,
  public_key TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id));
CREATE TABLE IF NOT EXISTS messages(
  id {serial},
  sender TEXT NOT NULL,
  recipient TEXT NOT NULL,
  created_at TEXT NOT NULL,
  envelope TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS messages_by_sender ON messages(sender, recipient, id);
CREATE INDEX IF NOT EXISTS messages_by_recipient ON messages(recipient, sender, id);
CREATE TABLE IF NOT EXISTS files(
  name TEXT PRIMARY KEY,
  content_type TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT {nowIso});
CREATE TABLE IF NOT EXISTS chat_groups({groupSeq}
  group_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  description TEXT NOT NULL,
  owner_id {int64} NOT NULL REFERENCES users(id),
  icon_file TEXT,
  created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS group_members(
  group_id TEXT NOT NULL REFERENCES chat_groups(group_id),
  user_id {int64} NOT NULL REFERENCES users(id),
  PRIMARY KEY(group_id, user_id));
CREATE INDEX IF NOT EXISTS group_members_by_user ON group_members(user_id);
)sql",
    // 2: what several processes on one database share: failed sign-ins and
    // picture bytes. One SQLite process keeps failed sign-ins in memory and
    // pictures in its directory, so there they stay empty and keep the two
    // layouts alike.
    R"sql(
CREATE TABLE IF NOT EXISTS login_failures(
  key TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  window_start_ms {int64} NOT NULL,
  last_failure_ms {int64} NOT NULL,
  locked_until_ms {int64} NOT NULL,
  locks INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS login_failures_by_time ON login_failures(last_failure_ms);
CREATE TABLE IF NOT EXISTS file_bytes(
  name TEXT PRIMARY KEY,
  bytes {bytes} NOT NULL);
)sql",
    // 3: the number and newest id of each conversation's messages, so that a
    // page, a poll and a reply's version are answered without counting them.
    // The pair of names is ordered, the smaller first; the trigger keeps the
    // record in the transaction of each message it counts, the fill counts
    // those of before (the trigger made first holds off other writers on
    // PostgreSQL until the step commits).
    R"sql(
CREATE TABLE IF NOT EXISTS conversations(
  first_name TEXT{C} NOT NULL,
  second_name TEXT{C} NOT NULL,
  message_count {int64} NOT NULL,
  last_id {int64} NOT NULL,
  PRIMARY KEY(first_name, second_name));
{triggerBegin}
INSERT INTO conversations(first_name, second_name, message_count, last_id)
VALUES({least}(NEW.sender{C}, NEW.recipient{C}), {greatest}(NEW.sender{C}, NEW.recipient{C}), 1, NEW.id)
ON CONFLICT(first_name, second_name) DO UPDATE SET message_count = conversations.message_count + 1,
  last_id = {greatest}(conversations.last_id, excluded.last_id);
{triggerEnd}
INSERT INTO conversations(first_name, second_name, message_count, last_id)
SELECT {least}(sender{C}, recipient{C}), {greatest}(sender{C}, recipient{C}), COUNT(*), MAX(id)
FROM messages GROUP BY 1, 2;
)sql",
    // 4: the senders' own ids of their messages, so that a send repeated
    // after a lost answer is stored once.
    R"sql(
CREATE TABLE IF NOT EXISTS client_message_ids(
  sender TEXT NOT NULL,
  client_id TEXT NOT NULL,
  message_id {int64} NOT NULL REFERENCES messages(id),
  PRIMARY KEY(sender, client_id));
)sql",
    // 5: a user's conversations by either name, so that the conversation
    // list and its version read the records rather than every message.
    R"sql(
CREATE INDEX IF NOT EXISTS conversations_by_second ON conversations(second_name);
)sql",
    // 6: which sessions registered each device, so that removing the device
    // ends them.
    R"sql(
CREATE TABLE IF NOT EXISTS device_sessions(
  user_id {int64} NOT NULL REFERENCES users(id),
  device_id TEXT NOT NULL,
  token_digest TEXT NOT NULL,
  PRIMARY KEY(user_id, device_id, token_digest));
)sql",
};

constexpr const char* kGroupColumns =
    "g.group_id, g.name, g.description, u.username, COALESCE(g.icon_file, ''), g.created_at";
constexpr const char* kGroupFrom =
    " FROM group_members gm JOIN chat_groups g ON g.group_id = gm.group_id JOIN users u ON u.id = g.owner_id ";
// The count and newest id of the conversation of $1 and $2 from its record:
// one row, of zeros when they have none.
constexpr const char* kConversationRecord =
    "SELECT COALESCE(MAX(message_count), 0) AS n, COALESCE(MAX(last_id), 0) AS last_id FROM conversations "
    "WHERE first_name = {least}($1{C}, $2{C}) AND second_name = {greatest}($1{C}, $2{C})";
constexpr const char* kLoginFailureColumns = "failures, window_start_ms, last_failure_ms, locked_until_ms, locks";

// The shared text of each statement, by Query; strings are built once.
std::string sharedText(Query query)
{
    using namespace std::string_literals;
    switch (query) {
    case Query::CreateUser:
        return "INSERT INTO users(username, password_hash, created_at) VALUES($1, $2, $3) "
               "ON CONFLICT(username) DO NOTHING";
    case Query::FindUser:
        return "SELECT id, username, password_hash, bio, COALESCE(avatar_file, '') FROM users WHERE username = $1";
    case Query::UpdateBio:
        return "UPDATE users SET bio = $2 WHERE id = $1";
    case Query::SearchUsers:
        return "SELECT username FROM users WHERE username LIKE $1 ESCAPE '\\' ORDER BY username{C} LIMIT $2";
    case Query::LockUser:
        return "SELECT id FROM users WHERE id = $1{forUpdate}";
    case Query::CreateSession:
        return "INSERT INTO sessions(token_digest, user_id, created_ms, expires_ms) VALUES($1, $2, $3, $4)";
    case Query::FindSession:
        return "SELECT u.id, u.username FROM sessions s JOIN users u ON u.id = s.user_id "
               "WHERE s.token_digest = $1 AND s.expires_ms > $2";
    case Query::DeleteSession:
        return "DELETE FROM sessions WHERE token_digest = $1";
    case Query::DeleteExpiredSessions:
        // The oldest first, a bounded number per call (the expiry index finds them).
        return "DELETE FROM sessions WHERE token_digest IN (SELECT token_digest FROM sessions "
               "WHERE expires_ms <= $1 ORDER BY expires_ms LIMIT $2)";
    case Query::CountDeviceKeys:
        return "SELECT COUNT(*), COUNT(CASE WHEN device_id = $2 THEN 1 END) FROM device_keys WHERE user_id = $1";
    case Query::PutDeviceKey:
        return "INSERT INTO device_keys(user_id, device_id, device_name, public_key, created_at) "
               "VALUES($1, $2, $3, $4, $5) ON CONFLICT(user_id, device_id) DO UPDATE SET "
               "device_name = excluded.device_name, public_key = excluded.public_key, "
               "created_at = excluded.created_at";
    case Query::DeviceKeys:
        return "SELECT device_id, device_name, public_key, created_at FROM device_keys "
               "WHERE user_id = $1 ORDER BY created_at{C}, device_id{C}";
    case Query::DeleteDeviceKey:
        return "DELETE FROM device_keys WHERE user_id = $1 AND device_id = $2";
    case Query::ForgetDeviceSessions:
        // The sessions of the device that have ended are no longer its.
        return "DELETE FROM device_sessions WHERE user_id = $1 AND device_id = $2 "
               "AND token_digest NOT IN (SELECT token_digest FROM sessions)";
    case Query::AddDeviceSession:
        return "INSERT INTO device_sessions(user_id, device_id, token_digest) VALUES($1, $2, $3) "
               "ON CONFLICT(user_id, device_id, token_digest) DO NOTHING";
    case Query::EndDeviceSessions:
        // Every session that registered the device, but the one removing it.
        return "DELETE FROM sessions WHERE token_digest <> $3 AND token_digest IN (SELECT token_digest FROM "
               "device_sessions WHERE user_id = $1 AND device_id = $2)";
    case Query::DeleteDeviceSessions:
        return "DELETE FROM device_sessions WHERE user_id = $1 AND device_id = $2";
    case Query::AddMessage:
        return "INSERT INTO messages(sender, recipient, created_at, envelope) VALUES($1, $2, $3, $4) RETURNING id";
    case Query::AddClientMessageId:
        return "INSERT INTO client_message_ids(sender, client_id, message_id) VALUES($1, $2, $3) "
               "ON CONFLICT(sender, client_id) DO NOTHING";
    case Query::SentMessage:
        return "SELECT m.id, m.created_at, m.recipient, m.envelope FROM client_message_ids c "
               "JOIN messages m ON m.id = c.message_id "
               "WHERE c.sender = $1 AND c.client_id = $2";
    case Query::HistoryAfter:
        // One statement reads one snapshot: the total counts the same
        // messages. Each side of the conversation along its own index.
        return "WITH v AS ("s + kConversationRecord
               + ") SELECT p.id, p.sender, p.recipient, p.created_at, p.envelope, v.n FROM v JOIN ("
                 "SELECT id, sender, recipient, created_at, envelope FROM messages "
                 "WHERE sender = $1 AND recipient = $2 AND id > $3 "
                 "UNION ALL "
                 "SELECT id, sender, recipient, created_at, envelope FROM messages "
                 "WHERE sender = $2 AND recipient = $1 AND $1 <> $2 AND id > $3) p ON true ORDER BY p.id";
    case Query::HistorySlice:
        // The version and the newest `limit` messages of the range, from one
        // statement and so from one snapshot; a range without messages gives
        // one row of the version alone. Each side of the conversation is read
        // along its own index (an OR of the two would read and sort every
        // message of it), and no more of it than the page.
        return "WITH v AS ("s + kConversationRecord
               + "), "
                 "p AS (SELECT id, sender, recipient, created_at, envelope FROM ("
                 "SELECT * FROM (SELECT id, sender, recipient, created_at, envelope FROM messages "
                 "WHERE sender = $1 AND recipient = $2 AND id > $3 AND id < $4 ORDER BY id DESC LIMIT $5) x "
                 "UNION ALL "
                 "SELECT * FROM (SELECT id, sender, recipient, created_at, envelope FROM messages "
                 "WHERE sender = $2 AND recipient = $1 AND $1 <> $2 AND id > $3 AND id < $4 "
                 "ORDER BY id DESC LIMIT $5) y) u ORDER BY id DESC LIMIT $5) "
                 "SELECT v.n, v.last_id, p.id, p.sender, p.recipient, p.created_at, p.envelope "
                 "FROM v LEFT JOIN p ON true ORDER BY p.id";
    case Query::HistoryVersion:
        return kConversationRecord;
    case Query::Conversations:
        // The version and the list from one statement, so one snapshot; a
        // user without messages gets one row of the version alone. Both come
        // from the user's conversation records: the work follows the number
        // of conversations, not of messages.
        return "WITH c AS (SELECT CASE WHEN first_name = $1{C} THEN second_name ELSE first_name END AS peer, "
               "message_count, last_id FROM conversations WHERE first_name = $1{C} OR second_name = $1{C}), "
               "v AS (SELECT CAST(COALESCE(SUM(message_count), 0) AS {int64}) AS n, COALESCE(MAX(last_id), 0) "
               "AS last_id FROM c) "
               "SELECT v.n, v.last_id, c.peer, m.id, m.sender, m.recipient, m.created_at, m.envelope "
               "FROM v LEFT JOIN c ON true LEFT JOIN messages m ON m.id = c.last_id "
               "ORDER BY m.id DESC NULLS LAST";
    case Query::ConversationsVersion:
        return "SELECT CAST(COALESCE(SUM(message_count), 0) AS {int64}), COALESCE(MAX(last_id), 0) FROM conversations "
               "WHERE first_name = $1{C} OR second_name = $1{C}";
    case Query::CreateGroup:
        return "INSERT INTO chat_groups(group_id, name, description, owner_id, created_at) VALUES($1, $2, $3, $4, $5)";
    case Query::AddGroupMember:
        return "INSERT INTO group_members(group_id, user_id) VALUES($1, $2)";
    case Query::GroupsOf:
        return "SELECT "s + kGroupColumns + kGroupFrom + "WHERE gm.user_id = $1 ORDER BY {groupOrder}";
    case Query::GroupForMember:
        return "SELECT "s + kGroupColumns + kGroupFrom + "WHERE gm.group_id = $1 AND gm.user_id = $2";
    case Query::GroupMembers:
        return "SELECT u.username FROM group_members gm JOIN users u ON u.id = gm.user_id "
               "WHERE gm.group_id = $1 ORDER BY u.username{C}";
    case Query::AvatarOfUser:
        // Locked: two uploads at once each replace a distinct previous file.
        return "SELECT COALESCE(avatar_file, '') FROM users WHERE id = $1{forUpdate}";
    case Query::SetAvatar:
        return "UPDATE users SET avatar_file = $2 WHERE id = $1";
    case Query::IconOfGroup:
        return "SELECT COALESCE(icon_file, '') FROM chat_groups WHERE group_id = $1{forUpdate}";
    case Query::SetGroupIcon:
        return "UPDATE chat_groups SET icon_file = $2 WHERE group_id = $1";
    case Query::InsertFile:
        return "INSERT INTO files(name, content_type) VALUES($1, $2)";
    case Query::DeleteFile:
        return "DELETE FROM files WHERE name = $1";
    case Query::StoredFile:
        return "SELECT name, content_type FROM files WHERE name = $1";
    case Query::InsertFileBytes:
        return "INSERT INTO file_bytes(name, bytes) VALUES($1, $2)";
    case Query::ReadFileBytes:
        return "SELECT bytes FROM file_bytes WHERE name = $1";
    case Query::DeleteFileBytes:
        return "DELETE FROM file_bytes WHERE name = $1";
    case Query::ReadLoginFailures:
        return "SELECT "s + kLoginFailureColumns + " FROM login_failures WHERE key = $1";
    case Query::LockLoginFailures:
        return "SELECT "s + kLoginFailureColumns + " FROM login_failures WHERE key = $1{forUpdate}";
    case Query::AddLoginFailures:
        return "INSERT INTO login_failures(key, failures, window_start_ms, last_failure_ms, locked_until_ms, locks) "
               "VALUES($1, 0, 0, 0, 0, 0) ON CONFLICT(key) DO NOTHING";
    case Query::UpdateLoginFailures:
        return "UPDATE login_failures SET failures = $2, window_start_ms = $3, last_failure_ms = $4, "
               "locked_until_ms = $5, locks = $6 WHERE key = $1";
    case Query::ForgetLoginFailures:
        return "DELETE FROM login_failures WHERE key = $1";
    case Query::ForgetQuietLoginFailures:
        // Rows quiet for longer than any lock and window can matter, a bounded number per call.
        return "DELETE FROM login_failures WHERE key IN (SELECT key FROM login_failures "
               "WHERE last_failure_ms < $1 AND locked_until_ms < $2 ORDER BY last_failure_ms LIMIT $3)";
    case Query::ReadSchemaVersion:
        return "SELECT version FROM schema_version";
    case Query::InsertSchemaVersion:
        return "INSERT INTO schema_version(version) VALUES($1)";
    case Query::UpdateSchemaVersion:
        return "UPDATE schema_version SET version = $1";
    case Query::Count:
        break;
    }
    return {};
}

// The words that differ, as (placeholder, SQLite, PostgreSQL).
struct Word
{
    const char* placeholder;
    const char* sqlite;
    const char* postgres;
};
constexpr Word kWords[] = {
    {"{rowid}", "INTEGER PRIMARY KEY", "BIGSERIAL PRIMARY KEY"},
    // Message ids are never given out twice, not even after the newest was removed.
    {"{serial}", "INTEGER PRIMARY KEY AUTOINCREMENT", "BIGSERIAL PRIMARY KEY"},
    {"{int64}", "INTEGER", "BIGINT"},
    {"{bytes}", "BLOB", "BYTEA"},
    {"{nowIso}", "(strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))",
     "to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')"},
    // SQLite keeps the order of insertion in the rowid; PostgreSQL needs a column for it.
    {"{groupSeq}", "", "\n  seq BIGSERIAL,"},
    {"{groupOrder}", "g.rowid", "g.seq"},
    // Byte order, as SQLite sorts text, whatever the database's locale.
    {"{C}", "", " COLLATE \"C\""},
    // SQLite has one writer at a time: its transactions lock the whole file.
    {"{forUpdate}", "", " FOR UPDATE"},
    // The larger and the smaller of two values.
    {"{greatest}", "MAX", "GREATEST"},
    {"{least}", "MIN", "LEAST"},
    // What runs one statement for each message added: a trigger's body on
    // SQLite, a function of its own on PostgreSQL.
    {"{triggerBegin}", "CREATE TRIGGER IF NOT EXISTS messages_counted AFTER INSERT ON messages BEGIN",
     "CREATE OR REPLACE FUNCTION messages_counted() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"},
    {"{triggerEnd}", "END;",
     "RETURN NULL; END $$;\nCREATE TRIGGER messages_counted AFTER INSERT ON messages "
     "FOR EACH ROW EXECUTE FUNCTION messages_counted();"},
};

} // namespace

Dialect::Dialect(bool postgres) : postgres_(postgres)
{
    for (std::size_t i = 0; i < std::size(texts_); ++i)
        texts_[i] = expand(sharedText(static_cast<Query>(i)).c_str());
}

const Dialect& Dialect::sqlite()
{
    static const Dialect dialect(false);
    return dialect;
}

const Dialect& Dialect::postgres()
{
    static const Dialect dialect(true);
    return dialect;
}

std::string Dialect::name(Query query) { return "q" + std::to_string(static_cast<std::size_t>(query)); }

std::string Dialect::expand(const char* text) const
{
    std::string out = text;
    for (const Word& word : kWords) {
        const std::string placeholder = word.placeholder;
        const std::string value = postgres_ ? word.postgres : word.sqlite;
        for (std::size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at)) {
            out.replace(at, placeholder.size(), value);
            at += value.size();
        }
    }
    if (!postgres_) {
        // "$1" is a named parameter to SQLite, numbered by first appearance; "?1" is number 1.
        for (std::size_t i = 0; i + 1 < out.size(); ++i) {
            if (out[i] == '$' && std::isdigit(static_cast<unsigned char>(out[i + 1])))
                out[i] = '?';
        }
    }
    return out;
}

int schemaVersion() { return static_cast<int>(std::size(kSchemaSteps)); }

bool upgradeSchema(const Dialect& dialect, int from, const std::function<bool(const std::string& script)>& exec,
                   std::string* error)
{
    if (from > schemaVersion()) {
        if (error)
            *error = "the database has tables of a newer service (version " + std::to_string(from) + ")";
        return false;
    }
    for (int version = from; version < schemaVersion(); ++version) {
        if (!exec(dialect.expand(kSchemaSteps[version]))) {
            if (error)
                *error = "could not upgrade the tables to version " + std::to_string(version + 1);
            return false;
        }
    }
    return true;
}

} // namespace kestrune::service
