#pragma once
// Where the client keeps its files, and which web addresses it lets out of the program.

#include <string>

namespace pellora {

class Client;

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
