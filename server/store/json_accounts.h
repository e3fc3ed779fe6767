#pragma once
// Reads the JSON account file earlier servers kept, for a one-time import into the account
// store. Lenient about the shapes such files took (a "players" array or object, a bare
// array; numbers as JSON numbers or as strings) and strict about values: a record whose
// values cannot be taken as they are is reported and left out, never read as zero.

#include <QByteArray>
#include <string>
#include <vector>

#include "game/protocol.h"

namespace pellora::server {

struct JsonAccounts {
    std::vector<PlayerRecord> players;
    // One line per record left out, saying which and why.
    std::vector<std::string> problems;
    // Set when the file as a whole cannot be read; then nothing is imported.
    std::string error;
};

JsonAccounts ReadJsonAccounts(const QByteArray& bytes);

}  // namespace pellora::server
