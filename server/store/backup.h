#pragma once
// A consistent copy of an SQLite store while a server keeps writing it, through SQLite's own
// online backup: pages are copied a batch at a time, and a batch that a write overtakes is
// copied again, so the copy is the store as it stood at one moment.

#include <string>

namespace pellora::server {

// Copies the store at `from` into a new file `to` (which must not exist), then checks the copy
// with PRAGMA integrity_check. False with *error saying why; a failed copy is removed.
bool BackUpSqliteStore(const std::string& from, const std::string& to, std::string* error);

}  // namespace pellora::server
