/*
 * Exercises classIniFile, which reads, writes and deletes keys in an INI-style file named by
 * INIFileName; names and values are passed as UTF-8, while the file holds GBK text with CR LF line
 * ends. Each test gets its own empty temporary folder from the fixture. A test writes or corrupts
 * the file directly with WriteRaw, drives the class, and checks both the values returned and the
 * raw bytes left on disk. Later tests cover failures: a file-size limit that cuts a write short,
 * an oversized file, paths that are folders, FIFOs, links or unreadable files, and, through a
 * forked child running as another user, files that user does not own.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "audio/ini_file.h"
#include "support/other_user.h"
#include "wire/gbk.h"

namespace pellora {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
  protected:
    // The folder name carries the process id and the test name, so parallel runs and separate
    // tests never share a file. Removing the folder first clears anything an aborted earlier run
    // left behind.
    IniFileTest() {
        folder = fs::temp_directory_path() /
                 ("pellora-ini-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        ini.INIFileName = (folder / "info.zv").string();
    }
    ~IniFileTest() override { fs::remove_all(folder); }

    void WriteRaw(const std::string& bytes) {
        std::ofstream(ini.INIFileName, std::ios::binary) << bytes;
    }
    std::string ReadRaw() const {
        std::ifstream in(ini.INIFileName, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Lists the folder, so a test can check that no temporary file was left beside info.zv.
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }

    fs::path folder;
    classIniFile ini;
};

// The first read happens before any file exists, so a missing file must read as empty rather than
// fail.
TEST_F(IniFileTest, MissingFileSectionOrKeyReadsEmpty) {
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "");
    WriteRaw("[chat]\r\nnum=3\r\n");
    EXPECT_EQ(ini.GetIniKey("other", "num"), "");
    EXPECT_EQ(ini.GetIniKey("chat", "1"), "");
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "3");
}

// Lines starting with ';' are comments, spaces around the key and the value are trimmed, and only
// the first '=' splits a line, so first=a=b reads as a=b. Section and key names match without
// regard to case, including names that contain ':' and parentheses.
TEST_F(IniFileTest, NamesMatchWithoutCaseAndValuesComeBackTrimmed) {
    WriteRaw("; phrases\n[Chat]\n  Num =   3  \nfirst=a=b\n[juNum:1]\nCOUNT( 0 )=5\n");
    EXPECT_EQ(ini.GetIniKey("chat", "NUM"), "3");
    EXPECT_EQ(ini.GetIniKey("CHAT", "num"), "3");
    EXPECT_EQ(ini.GetIniKey("chat", "first"), "a=b");
    EXPECT_EQ(ini.GetIniKey("junum:1", "count( 0 )"), "5");

    // Writing under differently cased names must find and replace the existing COUNT( 0 ) line
    // rather than add a second key.
    ini.WriteIniKey("JUNUM:1", "Count( 0 )", "6");
    EXPECT_EQ(ini.GetIniKey("juNum:1", "count( 0 )"), "6");
    EXPECT_EQ(ini.GetIniKey("chat", "num"), "3");
    // One entry, rewritten in place, not a second one.
    const std::string raw = ReadRaw();
    EXPECT_EQ(raw.find("COUNT( 0 )=5"), std::string::npos);
    // find and rfind give the same position only if =6 appears exactly once.
    EXPECT_EQ(raw.find("=6"), raw.rfind("=6"));
}

TEST_F(IniFileTest, LongValuesAreCutAt1023Characters) {
    // A value of 1023 characters is kept whole, while values of 1024 and 5000 are cut to 1023.
    for (std::size_t length : {1023u, 1024u, 5000u}) {
        ini.WriteIniKey("s", "k", std::string(length, 'v'));
        EXPECT_EQ(ini.GetIniKey("s", "k"), std::string(std::min<std::size_t>(length, 1023), 'v'))
            << length;
    }
    // Characters, not bytes: a cut never splits one.
    ini.WriteIniKey("s", "k", std::string(1030, 'x').replace(1020, 3, "中文字"));
    const std::string cut = ini.GetIniKey("s", "k");
    EXPECT_EQ(Utf8Characters(cut).size(), 1023u);
    EXPECT_EQ(cut.substr(cut.size() - 9), "中文字");
}

// Sections keep the order in which they were first written. A key added later to an existing
// section goes at the end of that section, so key 2 lands after key 1 even though other was
// created in between. Values are stored as GBK on disk and come back as UTF-8 when read.
TEST_F(IniFileTest, WritesCreateAndExtendSectionsAndTextIsGbkOnDisk) {
    ini.WriteIniKey("chat", "num", "2");
    ini.WriteIniKey("chat", "1", "你好");
    ini.WriteIniKey("other", "k", "v");
    ini.WriteIniKey("chat", "2", "再见");
    EXPECT_EQ(ini.GetIniKey("chat", "1"), "你好");
    EXPECT_EQ(ini.GetIniKey("chat", "2"), "再见");
    EXPECT_EQ(ini.GetIniKey("other", "k"), "v");
    const std::string raw = ReadRaw();
    EXPECT_EQ(raw, std::string("[chat]\r\nnum=2\r\n1=\xC4\xE3\xBA\xC3\r\n2=\xD4\xD9\xBC\xFB\r\n"
                               "[other]\r\nk=v\r\n"));
}

TEST_F(IniFileTest, GbkTrailBytesThatLookLikeBracketsDoNotOpenSections) {
    // "癧" is 0xB0 0x5B in GBK: its trail byte is "[". A line starting with it is a key.
    const auto text = Utf8ToGbk("癧");
    ASSERT_EQ(text.size(), 2u);
    ASSERT_EQ(text[1], '[');
    const std::string gbk(text.begin(), text.end());
    // The key line holds the lead byte, the '[' trail byte and a ']', so a byte-by-byte scan would
    // see a section header. Reading must treat the pair as one character, which gives key 癧] with
    // value 1 and keeps k inside section s.
    WriteRaw("[s]\r\n" + gbk + "]=1\r\nk=" + gbk + "\r\n");
    EXPECT_EQ(ini.GetIniKey("s", "k"), "癧");
    EXPECT_EQ(ini.GetIniKey("s", "癧]"), "1");
}

// Deletes match names without regard to case, and DelIniSec removes the section header together
// with its keys, as the raw text afterwards shows.
TEST_F(IniFileTest, DeletingKeysAndSections) {
    ini.WriteIniKey("a", "x", "1");
    ini.WriteIniKey("a", "y", "2");
    ini.WriteIniKey("b", "z", "3");
    ini.DelIniKey("A", "X");
    EXPECT_EQ(ini.GetIniKey("a", "x"), "");
    EXPECT_EQ(ini.GetIniKey("a", "y"), "2");
    ini.DelIniSec("a");
    EXPECT_EQ(ini.GetIniKey("a", "y"), "");
    EXPECT_EQ(ini.GetIniKey("b", "z"), "3");
    EXPECT_EQ(ReadRaw(), "[b]\r\nz=3\r\n");
    // Deleting what is not there leaves the file alone and creates none.
    ini.DelIniSec("missing");
    ini.DelIniKey("b", "missing");
    EXPECT_EQ(ReadRaw(), "[b]\r\nz=3\r\n");
    // Pointing at a file that does not exist: a delete must not create it.
    ini.INIFileName = (folder / "none.zv").string();
    ini.DelIniKey("b", "z");
    EXPECT_FALSE(fs::exists(ini.INIFileName));
}

TEST_F(IniFileTest, FailedWriteLeavesTheOldFileWholeAndNoTemporaryBehind) {
    ini.WriteIniKey("s", "k", "old");
    const std::string before = ReadRaw();

    // A file-size limit makes the write of the new file fail half way, as a full disk would.
    // (Running as root, permissions cannot be used to make a write fail.)
    struct rlimit saved {};
    // The old limit is saved so it can be restored right after the write, before any assertion
    // that could end the test early.
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default; ignoring it makes
    // the write fail with an error instead.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // A 500-character value cannot fit under a 64-byte limit, so the new file cannot be written
    // whole.
    ini.WriteIniKey("s", "k", std::string(500, 'n'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(ReadRaw(), before);
    EXPECT_EQ(ini.GetIniKey("s", "k"), "old");
    // Only the settings file is left, so whatever the failed write created has been removed.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"info.zv"});

    // A folder that does not exist: nothing is written, nothing fails loudly.
    ini.INIFileName = (folder / "gone" / "info.zv").string();
    ini.WriteIniKey("s", "k", "v");
    EXPECT_EQ(ini.GetIniKey("s", "k"), "");
}

// Mode 0640, set by hand, must still hold after a rewrite; masking with perms::all drops any bits
// beyond the permission set.
TEST_F(IniFileTest, RewriteKeepsTheFilesPermissions) {
    ini.WriteIniKey("s", "k", "1");
    fs::permissions(ini.INIFileName,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ini.WriteIniKey("s", "k", "2");
    EXPECT_EQ(fs::status(ini.INIFileName).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// WriteIniKeys applies its pairs in order, so the repeated count( 0 ) ends up as 3, and values are
// trimmed as in single writes. GetIniKeys returns one value per requested name, in the order
// requested, with empty strings for missing keys, for an absent section and for repeated names.
TEST_F(IniFileTest, SeveralKeysGoInAndComeOutWithOneReadingOfTheFile) {
    ini.WriteIniKey("other", "k", "stays");
    ini.WriteIniKeys("juNum:1", {{"count( 0 )", "2"},
                                 {"count( 0 )( 0 )", "  a  "},
                                 {"COUNT( 0 )( 1 )", "b"},
                                 {"count( 0 )", "3"}});
    EXPECT_EQ(
        ini.GetIniKeys("JUNUM:1", {"count( 0 )", "count( 0 )( 0 )", "count( 0 )( 1 )", "missing"}),
        (std::vector<std::string>{"3", "a", "b", ""}));
    EXPECT_EQ(ini.GetIniKeys("absent", {"k", "k"}), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(ini.GetIniKey("other", "k"), "stays");
}

// 16u << 20 is 16777216 bytes, so the file is one byte over 16 MiB. Reads treat it as missing, and
// neither a write nor a section delete may replace it, as its unchanged size and first bytes show.
TEST_F(IniFileTest, AFileTooLargeForSettingsReadsAsMissingAndIsNeverReplaced) {
    WriteRaw("[s]\r\nk=v\r\n");
    fs::resize_file(ini.INIFileName, (16u << 20) + 1);
    EXPECT_EQ(ini.GetIniKey("s", "k"), "");
    ini.WriteIniKey("s", "k", "new");
    ini.DelIniSec("s");
    EXPECT_EQ(fs::file_size(ini.INIFileName), (16u << 20) + 1);
    EXPECT_EQ(ReadRaw().substr(0, 10), std::string("[s]\r\nk=v\r\n"));
}

// What a reading and a later write of one key did to a file.
struct Outcome {
    std::string before;   // key "b" of section "s", read before the write
    std::string after;    // key "b", read after the write of key "c"
    std::string written;  // key "c" as read back
    // Whether LastProblem was non-empty after the write.
    bool problem = false;

    // The defaulted comparison lets EXPECT_EQ compare whole outcomes, and the operator<< below
    // prints them on a mismatch.
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{before \"" << o.before << "\", after \"" << o.after << "\", written \""
               << o.written << "\", problem " << o.problem << "}";
}

// Uses a fresh classIniFile, so nothing carries over from the fixture's object. The order is
// fixed: read b, write c, read b again, read c. That order shows both what the write did to an
// existing key and whether the new key landed.
Outcome Exercise(const std::string& path, const std::string& value) {
    classIniFile ini;
    ini.INIFileName = path;
    Outcome o;
    o.before = ini.GetIniKey("s", "b");
    ini.WriteIniKey("s", "c", value);
    o.problem = !ini.LastProblem.empty();
    o.after = ini.GetIniKey("s", "b");
    o.written = ini.GetIniKey("s", "c");
    return o;
}

// Runs Exercise as the unprivileged user "nobody" in a child process, as another local user
// would; the outcome comes back through a pipe.
std::optional<Outcome> ExerciseAsNobody(const std::string& path, const std::string& value) {
    // The child writes into fds[1], and the parent reads fds[0] until end of file.
    int fds[2];
    if (::pipe(fds) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The group is dropped before the user, because after setuid the process could no longer
        // change its group. If either call fails, the child exits with 3, which the parent turns
        // into no outcome.
        if (::setgid(test_support::kNobody) != 0 || ::setuid(test_support::kNobody) != 0)
            ::_exit(3);
        // The four fields are joined by newlines, so a field that itself held a newline would
        // break the parent's split into exactly four parts.
        const Outcome o = Exercise(path, value);
        const std::string text =
            o.before + '\n' + o.after + '\n' + o.written + '\n' + (o.problem ? "1" : "0");
        // The result of write is not checked, since a short write shows up as a wrong part count
        // in the parent. _exit then leaves without running the test framework's exit handlers in
        // the child.
        [[maybe_unused]] const ssize_t n = ::write(fds[1], text.data(), text.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buffer[256];
    // The read only reaches end of file once every write end is closed, which is why the parent
    // closed its own copy first.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that could not drop privileges, or did not exit normally, yields no outcome, and the
    // caller's has_value check then fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    // Starts with one empty part, so n newlines give n + 1 parts.
    std::vector<std::string> parts(1);
    for (char ch : text) {
        if (ch == '\n') {
            parts.emplace_back();
        } else {
            parts.back().push_back(ch);
        }
    }
    if (parts.size() != 4) return std::nullopt;
    return Outcome{parts[0], parts[1], parts[2], parts[3] == "1"};
}

// Files that are hard to read, and values that would forge lines: a write keeps every line it
// does not change, and a file that cannot be read, or is no file of the user's, is never
// replaced.
TEST_F(IniFileTest, EveryLineSurvivesAWriteAndWhatCannotBeReadIsNeverReplaced) {
    // The path under test is the fixture's info.zv; mine and theirs are link targets used by the
    // last two cases.
    const std::string path = ini.INIFileName;
    // When running as root, the owner can read any file, so the cases that need a different owner
    // rely on root to chown files and to fork a child with lowered privileges.
    const bool root = ::geteuid() == 0;
    const fs::path mine = folder / "mine.zv";
    const fs::path theirs = folder / "theirs.zv";
    // Builds the string with an explicit length, so embedded 0 bytes are kept.
    const auto bytes = [](const char* text, std::size_t n) { return std::string(text, n); };
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string value;
        Outcome expected;
        // Nothing at the path may change, byte for byte and kind for kind.
        bool untouched = false;
        // Runs the write in a child as another user, but only when running as root.
        bool asOtherUser = false;
        // The case is skipped where files of other users cannot be made.
        bool needsRoot = false;
    } const cases[] = {
        {"a 0 byte in a line before",
         [&] { WriteRaw(bytes("[s]\r\na=x\0y\r\nb=2\r\n", 17)); },
         "3",
         {"2", "2", "3", false}},
        {"a GBK lead byte before LF",
         [&] { WriteRaw("[s]\na=\xC5\nb=2\n"); },
         "3",
         {"2", "2", "3", false}},
        {"a GBK lead byte before CR LF",
         [&] { WriteRaw("[s]\r\na=\xC5\r\nb=2\r\n"); },
         "3",
         {"2", "2", "3", false}},
        {"CR LF in the value",
         [&] { WriteRaw("[s]\r\nb=2\r\n"); },
         "x\r\nb=0\n[t]\x7f",
         {"2", "2", "x  b=0 [t]", false}},
        {"unreadable by its owner",
         [&] {
             // The file is left write-only for its owner. As root, both the file and its folder
             // are handed to another user, and the case runs as that user, so the read really
             // fails.
             WriteRaw("[s]\r\nb=2\r\n");
             fs::permissions(path, fs::perms::owner_write);
             if (root) {
                 [[maybe_unused]] int a =
                     ::chown(folder.c_str(), test_support::kNobody, test_support::kNobody);
                 [[maybe_unused]] int b =
                     ::chown(path.c_str(), test_support::kNobody, test_support::kNobody);
             }
         },
         "3",
         {"", "", "", true},
         true,
         true},
        {"a folder", [&] { fs::create_directory(path); }, "3", {"", "", "", true}, true},
        {"a FIFO",
         [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "3",
         {"", "", "", true},
         true},
        {"a link to /dev/zero",
         [&] { fs::create_symlink("/dev/zero", path); },
         "3",
         {"", "", "", true},
         true},
        {"a link to another user's file",
         [&] {
             // The target belongs to another user, so following the link would write into that
             // user's file.
             std::ofstream(theirs, std::ios::binary) << "[s]\r\nb=2\r\n";
             [[maybe_unused]] int a =
                 ::chown(theirs.c_str(), test_support::kNobody, test_support::kNobody);
             fs::create_symlink(theirs, path);
         },
         "3",
         {"", "", "", true},
         true,
         false,
         true},
        {"a link to a file of the user",
         [&] {
             // A link to the user's own file is followed: the write lands in mine, and all values
             // read back normally.
             std::ofstream(mine, std::ios::binary) << "[s]\r\nb=2\r\n";
             fs::create_symlink(mine, path);
         },
         "3",
         {"2", "2", "3", false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.needsRoot && test_support::CannotMakeOtherUsersFiles(k.what)) continue;
        // Each case starts with nothing at the path and no link targets.
        for (const fs::path& p : {fs::path(path), mine, theirs}) fs::remove_all(p);
        // Gives the folder back to root, since the unreadable case hands it to another user.
        if (root) {
            ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        }
        k.make();
        struct stat before {};
        // lstat looks at a link itself, not at its target.
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        // Raw bytes are read only from a regular file, since reading a FIFO or a folder that way
        // would block or fail.
        const std::string raw = S_ISREG(before.st_mode) ? ReadRaw() : "";
        const std::string target = fs::is_symlink(path) ? fs::read_symlink(path).string() : "";
        std::optional<Outcome> got;
        got = k.asOtherUser && root ? ExerciseAsNobody(path, k.value)
                                    : std::optional<Outcome>(Exercise(path, k.value));
        ASSERT_TRUE(got.has_value());
        // In the CR LF case, the read-back x  b=0 [t] shows CR and LF turned into spaces and the
        // 0x7F gone, and b staying 2 shows that no forged b=0 line took effect.
        EXPECT_EQ(*got, k.expected);
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        if (k.untouched) {
            // An unchanged inode and mode mean the entry was neither replaced by a new file nor
            // changed in kind.
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mode, before.st_mode);
            if (S_ISREG(before.st_mode)) {
                // Restores owner read, so ReadRaw can compare the bytes of the unreadable case.
                fs::permissions(path, fs::perms::owner_read, fs::perm_options::add);
                EXPECT_EQ(ReadRaw(), raw);
            }
            if (!target.empty()) {
                EXPECT_EQ(fs::read_symlink(path).string(), target);
            }
            // The other user's file must keep its contents too.
            if (fs::exists(theirs)) {
                std::ifstream in(theirs, std::ios::binary);
                EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[s]\r\nb=2\r\n");
            }
        } else if (!target.empty()) {
            // Written where the user's link leads; the link stays.
            EXPECT_TRUE(fs::is_symlink(path));
        }
        if (std::string(k.what) == "a 0 byte in a line before") {
            // The line the client cannot show whole is kept byte for byte.
            EXPECT_NE(ReadRaw().find(bytes("a=x\0y\r\n", 7)), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace pellora
