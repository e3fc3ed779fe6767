#pragma once
// Where the client keeps its files, and which web addresses it lets out of the program.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pellora {

class Client;

// Whose files the client takes. Its own files (the statistics, the log, the settings) must be
// the user's; data an installation ships (the phrases) may also be the system's (root's).
enum class FileOwners { User, UserOrSystem };

// What reading a file came to. A file is read only when it is a regular file of an accepted
// owner, reached directly or through links that belong to an accepted owner too, and holds at
// most `limit` bytes. Anything else (a folder, a FIFO, a device, another user's file, a file
// too large, an error while reading) is refused with the reason, naming the file; nothing
// blocks and nothing throws.
struct FileRead {
    enum class Outcome { Read, Missing, Refused };
    Outcome outcome = Outcome::Missing;
    std::vector<std::uint8_t> bytes;
    std::string problem;
};
FileRead ReadAcceptedFile(const std::string& path, std::size_t limit, FileOwners owners);

// Where a new version of the user's file `path` may be written (beside it, then renamed over
// it): `path` itself when nothing or a regular file of the user is there, or the file a link of
// the user leads to when that is a regular file of the user. Empty, with the reason in
// `problem`, for anything else, which the client never writes through or over.
std::string ReplaceableFile(const std::string& path, std::string* problem);

// Writes the line of a file the client could not use to the log, once per run and file
// problem: a feature that goes on without its file tries again on every use.
void LogFileProblem(Client& c, const std::string& problem);

// The statistics file: info.zv in the program's folder when this user may write there (an
// installation owned by the user), otherwise in the user's private state folder. "" when
// neither exists. The writer, the reader and the full reset all ask here, so they always
// agree on the file.
std::string StatisticsFilePath(Client& c);

// Only web pages leave the program: an http or https address with a host. Anything else (a
// local file, a script, another program's scheme) is refused.
bool IsWebAddress(const std::string& address);

// The address for a log line: without its user name, password, query and fragment, which may
// carry secrets.
std::string AddressForLog(const std::string& address);

}  // namespace pellora
