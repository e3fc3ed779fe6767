#include "client/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "client/client.h"

namespace pellora {
namespace {

constexpr const char* kStatisticsFile = "info.zv";

bool Accepted(uid_t owner, FileOwners owners) {
    return owner == ::geteuid() || (owners == FileOwners::UserOrSystem && owner == 0);
}

std::string Problem(const std::string& path, const std::string& why) {
    return path + ": " + why;
}

std::string SystemError(const std::string& path, int error) {
    return Problem(path, std::strerror(error));
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

// Why the regular file `st` stands for cannot be taken, or "".
std::string RefusalOf(const struct stat& st, FileOwners owners) {
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (!Accepted(st.st_uid, owners)) return "a file of another user";
    return "";
}

char Lower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (Lower(text[i]) != prefix[i]) return false;
    }
    return true;
}

// Follows the links at `path` to the file they lead to, as long as each link belongs to an
// accepted owner: a link another user may change would send a read or a write wherever that
// user likes. The path of what is at the end (which may not exist), or "" with the reason.
std::string FollowOwnLinks(const std::string& path, FileOwners owners, std::string& problem) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat entry {};
        if (::lstat(at.c_str(), &entry) != 0) {
            if (errno == ENOENT) return at;
            problem = SystemError(path, errno);
            return "";
        }
        if (!S_ISLNK(entry.st_mode)) return at;
        if (!Accepted(entry.st_uid, owners)) {
            problem = Problem(path, "a link of another user");
            return "";
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(at.c_str(), target, sizeof target);
        if (n < 0 || static_cast<std::size_t>(n) == sizeof target) {
            problem = SystemError(path, n < 0 ? errno : ENAMETOOLONG);
            return "";
        }
        const std::string next(target, static_cast<std::size_t>(n));
        const auto slash = at.rfind('/');
        at = next.front() == '/' || slash == std::string::npos ? next
                                                               : at.substr(0, slash + 1) + next;
    }
    problem = SystemError(path, ELOOP);
    return "";
}

}  // namespace

std::string StatisticsFilePath(Client& c) {
    FilesPort& files = *c.ports.files;
    const std::string program = files.ProgramFolder();
    if (!program.empty() && files.FolderWritable(program)) return program + "/" + kStatisticsFile;
    const std::string state = files.StateFolder();
    if (state.empty()) return "";
    return state + "/" + kStatisticsFile;
}

FileRead ReadAcceptedFile(const std::string& path, std::size_t limit, FileOwners owners) {
    FileRead out;
    const auto refuse = [&out](std::string problem) {
        out.outcome = FileRead::Outcome::Refused;
        out.bytes.clear();
        out.problem = std::move(problem);
        return out;
    };
    std::string problem;
    const std::string target = FollowOwnLinks(path, owners, problem);
    if (target.empty()) return refuse(problem);
    // Without blocking, so a FIFO opens at once and is refused below rather than waited on;
    // without following a link put there since the links were checked.
    const Descriptor fd(
        ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        if (errno == ENOENT && target == path) return out;
        return refuse(errno == ENOENT ? Problem(path, "a link to nothing")
                                      : SystemError(path, errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return refuse(SystemError(path, errno));
    if (const std::string why = RefusalOf(st, owners); !why.empty()) {
        return refuse(Problem(path, why));
    }
    const std::string tooLarge = Problem(path, "larger than " + std::to_string(limit) + " bytes");
    if (static_cast<std::uintmax_t>(st.st_size) > limit) return refuse(tooLarge);
    // The file may grow while it is read: reading stops one byte beyond the limit.
    constexpr std::size_t kChunk = 64 * 1024;
    std::size_t done = 0;
    for (;;) {
        const std::size_t want = std::min(kChunk, limit + 1 - done);
        if (want == 0) break;
        out.bytes.resize(done + want);
        const ssize_t n = ::read(fd.get(), out.bytes.data() + done, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(SystemError(path, errno));
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > limit) return refuse(tooLarge);
    out.bytes.resize(done);
    out.outcome = FileRead::Outcome::Read;
    return out;
}

std::string ReplaceableFile(const std::string& path, std::string* problem) {
    std::string why;
    const std::string target = FollowOwnLinks(path, FileOwners::User, why);
    struct stat st {};
    if (!target.empty()) {
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT && target == path) return path;
            why = errno == ENOENT ? Problem(path, "a link to nothing") : SystemError(path, errno);
        } else if (const std::string refusal = RefusalOf(st, FileOwners::User); !refusal.empty()) {
            why = Problem(path, refusal);
        } else {
            return target;
        }
    }
    if (problem != nullptr) *problem = why;
    return "";
}

void LogFileProblem(Client& c, const std::string& problem) {
    if (problem.empty()) return;
    if (!c.state.files.problemsLogged.insert(problem).second) return;
    WriteLog(c.ports, problem + "; the client goes on without it");
}

bool IsWebAddress(const std::string& address) {
    std::size_t rest = 0;
    if (StartsWithNoCase(address, "https://")) {
        rest = 8;
    } else if (StartsWithNoCase(address, "http://")) {
        rest = 7;
    } else {
        return false;
    }
    // Blanks and control characters have no place in an address; a browser or a shell may
    // read them as the end of one argument and the start of the next.
    const bool clean = std::none_of(address.begin(), address.end(), [](char ch) {
        const auto u = static_cast<unsigned char>(ch);
        return u <= 0x20 || u == 0x7f;
    });
    const std::size_t hostEnd = address.find_first_of("/?#", rest);
    const std::string authority = address.substr(rest, hostEnd - rest);
    const std::size_t at = authority.rfind('@');
    const std::string host = at == std::string::npos ? authority : authority.substr(at + 1);
    return clean && !host.empty() && host.front() != ':';
}

std::string AddressForLog(const std::string& address) {
    std::string out = address.substr(0, address.find_first_of("?#"));
    // The user name and password some addresses carry before the host go too.
    if (const auto scheme = out.find("://"); scheme != std::string::npos) {
        const std::size_t hostStart = scheme + 3;
        const std::size_t hostEnd = std::min(out.find('/', hostStart), out.size());
        const std::size_t at = out.rfind('@', hostEnd == 0 ? 0 : hostEnd - 1);
        if (at != std::string::npos && at >= hostStart) out.erase(hostStart, at + 1 - hostStart);
    }
    // A log line stays one line, whatever the address held.
    for (char& ch : out) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7f) ch = '?';
    }
    return out;
}

}  // namespace pellora
