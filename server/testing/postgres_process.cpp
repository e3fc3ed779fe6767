/*
 * Runs a throwaway PostgreSQL cluster for tests. Start finds initdb and postgres and initialises a
 * data folder under a fresh /tmp directory, with a random password for the superuser "pellora". It
 * then launches the server on a free loopback port, waits until PQping answers, and creates the
 * database "pellora". Address builds the URL the tests connect with, and Stop ends the process and
 * deletes the folder with its data and log.
 */
#include "testing/postgres_process.h"

#include "testing/process_end.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QVersionNumber>
#include <chrono>
#include <thread>
#include <vector>

namespace pellora::server::testing {
namespace {

// A steady clock keeps the deadlines unaffected by wall-clock changes.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Debian keeps the server programs out of PATH, one folder per major version.
std::string ServerProgram(const char* name) {
    // The highest version folder that contains the program wins: with 15 and 16 present, 16.
    // Otherwise PATH is searched, and an empty string means neither had it.
    QVersionNumber best;
    QString found;
    const QDir versions(QStringLiteral("/usr/lib/postgresql"));
    for (const QString& v : versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString path = versions.filePath(v + QStringLiteral("/bin/") + name);
        const QVersionNumber number = QVersionNumber::fromString(v);
        if (QFile::exists(path) && (found.isEmpty() || number > best)) {
            best = number;
            found = path;
        }
    }
    if (found.isEmpty()) found = QStandardPaths::findExecutable(QString::fromLatin1(name));
    return found.toStdString();
}

// Binding port 0 lets the kernel pick a port. The socket is closed before the port is used, and 0
// comes back when binding fails.
int FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

// Starts `argv` as `user` (when given) with stdout and stderr appended to `log`.
pid_t Spawn(const std::vector<std::string>& args, const passwd* user, const std::string& log) {
    // The argv pointers are built before the fork. The child appends both output streams to the
    // log and drops the group before the user, since it could no longer change the group
    // afterwards. _exit codes 126 and 127 mark a failed drop and a failed exec.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (out >= 0) {
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
    }
    if (user && (setgid(user->pw_gid) != 0 || setuid(user->pw_uid) != 0)) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
}

int WaitExit(pid_t pid) {
    int status = 0;
    // The wait is retried after a signal interrupts it; the raw status goes to WIFEXITED and the
    // like.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

PostgresProcess::~PostgresProcess() {
    Stop(5000);
}

bool PostgresProcess::Start(int timeoutMs, std::string* error) {
    const std::string initdb = ServerProgram("initdb");
    const std::string postgres = ServerProgram("postgres");
    if (initdb.empty() || postgres.empty()) {
        *error = "initdb and postgres not found (Debian's postgresql package, scripts/setup)";
        return false;
    }
    const passwd* user = nullptr;
    // PostgreSQL's programs refuse to run as root, so under root they are run as the postgres
    // user.
    if (getuid() == 0) {
        user = getpwnam("postgres");
        if (!user) {
            *error = "running as root, and there is no postgres user to run PostgreSQL as";
            return false;
        }
    }
    char folder[] = "/tmp/pellora-pg-XXXXXX";
    if (!mkdtemp(folder)) {
        *error = "cannot make a temporary folder";
        return false;
    }
    folder_ = folder;
    // The postgres user must be able to write the data folder and the log here.
    if (user && chown(folder, user->pw_uid, user->pw_gid) != 0) {
        *error = "cannot give the temporary folder to the postgres user";
        return false;
    }
    // A random 64-bit number in base 36 is at most 13 letters and digits, so it goes into the URL
    // unescaped.
    password_ = QString::number(QRandomGenerator::system()->generate64(), 36).toStdString();
    const std::string passwordFile = folder_ + "/password";
    {
        QFile f(QString::fromStdString(passwordFile));
        if (!f.open(QIODevice::WriteOnly)) {
            *error = "cannot write the password file";
            return false;
        }
        f.write(QByteArray::fromStdString(password_ + "\n"));
        f.close();
    }
    const std::string data = folder_ + "/data";
    const std::string log = folder_ + "/postgres.log";
    // Local socket connections are trusted, while TCP needs the password. --no-sync skips flushing
    // the new cluster to disk.
    const pid_t init =
        Spawn({initdb, "-D", data, "-U", "pellora", "--pwfile=" + passwordFile, "-E", "UTF8",
               "--locale=C", "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"},
              user, log);
    const int initStatus = WaitExit(init);
    if (!WIFEXITED(initStatus) || WEXITSTATUS(initStatus) != 0) {
        *error = "initdb failed: " + Log();
        return false;
    }
    // A port found free may be taken before the server binds it; then another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        port_ = FreeLoopbackPort();
        // fsync=off speeds up a cluster whose data is thrown away. The Unix socket lives in the
        // temporary folder rather than a system directory.
        pid_ = Spawn({postgres, "-D", data, "-p", std::to_string(port_), "-c",
                      "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + folder_,
                      "-c", "fsync=off", "-c", "max_connections=40"},
                     user, log);
        const std::string conninfo =
            "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=postgres connect_timeout=2";
        const std::int64_t deadline = NowMs() + timeoutMs;
        while (NowMs() < deadline) {
            int status = 0;
            // A server that already exited, for example because the port was taken, is marked gone
            // and the next port is tried.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            // Asking needs no password: the answer only says whether it accepts connections.
            if (PQping(conninfo.c_str()) == PQPING_OK) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The ping is repeated to confirm. A server still running but silent at the deadline is
        // killed, and another port is tried.
        if (pid_ > 0 && PQping(conninfo.c_str()) == PQPING_OK) break;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            WaitExit(pid_);
            pid_ = -1;
        }
    }
    if (pid_ <= 0) {
        *error = "PostgreSQL did not start: " + Log();
        return false;
    }
    // The tests' database, owned by the one user.
    PGconn* conn = PQconnectdb((Address().substr(0, Address().rfind('/')) + "/postgres").c_str());
    PGresult* result =
        PQstatus(conn) == CONNECTION_OK ? PQexec(conn, "CREATE DATABASE pellora") : nullptr;
    const bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    if (!made) *error = std::string("cannot create the database: ") + PQerrorMessage(conn);
    PQfinish(conn);
    return made;
}

// SIGINT asks PostgreSQL for a fast shutdown. Clearing pid_ and folder_ makes a second call, such
// as the destructor's, do nothing.
void PostgresProcess::Stop(int graceMs) {
    if (pid_ > 0) {
        EndProcess(pid_, SIGINT, graceMs);
        pid_ = -1;
    }
    if (!folder_.empty()) {
        QDir(QString::fromStdString(folder_)).removeRecursively();
        folder_.clear();
    }
}

std::string PostgresProcess::Address() const {
    return "postgresql://pellora:" + password_ + "@127.0.0.1:" + std::to_string(port_) + "/pellora";
}

// Empty when the log cannot be read, which includes after Stop has removed the folder.
std::string PostgresProcess::Log() const {
    QFile f(QString::fromStdString(folder_ + "/postgres.log"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

}  // namespace pellora::server::testing
