#pragma once

#include <string>
#include <vector>

namespace kestrune::service {

// What a data directory of the SQLite backend holds.
inline constexpr const char* kDatabaseFileName = "kestrune.db";
inline constexpr const char* kPicturesFolderName = "files";

// `kestrune-service backup --data DIR --to BACKUP`: a consistent copy of a
// data directory, also while a service runs on it: the database through
// SQLite's online backup (one snapshot, writers go on meanwhile) and every
// picture it names, into the new folder BACKUP (made under a temporary name
// and renamed when complete).
//
// `kestrune-service restore --from BACKUP --data DIR`: checks the backup and
// copies it into DIR, which must be empty or not exist yet.
//
// Both take the arguments after their word and return the exit status;
// messages go to standard error, a summary to standard output.
bool isDataCommand(const std::string& word);
int runDataCommand(const std::string& word, const std::vector<std::string>& args);

} // namespace kestrune::service
