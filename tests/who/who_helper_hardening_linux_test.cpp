// The attribution helper as root against a caller who tries to learn what he may not, or to make it use
// what it should not: folders swapped for symbolic links while it walks or starts, output left unread, a
// very deep tree, programs that run another program or take on another user, and PKEXEC_UID values that
// are not a user. Each runs the helper directly (as pkexec would, PKEXEC_UID the caller) on a tmpfs of its
// own, with the users nobody (the caller) and daemon (the other user). Skipped when not root, when a tmpfs
// cannot be mounted, or when the kernel has no fanotify with these reports.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "who/who_helper.h"
#include "who/who_protocol.h"

namespace tarvex::watch {
namespace {

// The helper's peak memory bound. Built with AddressSanitizer (the suite's sanitizer stage) every allocation
// carries shadow memory and a quarantine of freed blocks: the bound that tells quadratic from linear is wider
// there.
#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer checks a process at its end from a task that traces it; the helper has switched users by
// then, and on a loaded machine that check can hang on it. The helpers these tests start (this binary's,
// every test file's) run without it: their leaks are not what is tested here.
const bool kHelpersWithoutLeakCheck = [] {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string set = options != nullptr && *options != 0 ? std::string(options) + ":detect_leaks=0"
                                                                : std::string("detect_leaks=0");
    return setenv("ASAN_OPTIONS", set.c_str(), 1) == 0;
}();
constexpr long kPeakLimitKb = 256 * 1024;
#else
constexpr long kPeakLimitKb = 64 * 1024;
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helper started on one folder; its output lines read on demand.
class HelperRun {
public:
    explicit HelperRun(const std::string& dir) : process_(startWhoHelper(dir)) {}
    ~HelperRun() {
        process_.input.reset();
        process_.output.reset();
        if (process_.pid > 0) {
            kill(process_.pid, SIGCONT);
            waitWhoHelper(process_.pid);
        }
    }
    int pid() const { return process_.pid; }

    // Reads lines until one satisfies `done` or the helper ends or 30 s pass; the line, if one did.
    std::optional<WhoLine> until(const std::function<bool(const WhoLine&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                const auto line = parseWhoLine(std::string_view(buffer_).substr(0, end));
                buffer_.erase(0, end + 1);
                if (line) {
                    lines_.push_back(*line);
                    if (done(*line)) {
                        return line;
                    }
                }
            }
            pollfd p{process_.output.get(), POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                continue;
            }
            char chunk[65536];
            const ssize_t n = read(process_.output.get(), chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;  // the helper ended
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }
    std::optional<WhoLine> ready() {
        return until([](const WhoLine& l) { return l.type == WhoLine::kReady || l.type == WhoLine::kError; });
    }
    std::optional<WhoLine> record(const std::string& path) {
        return until([&](const WhoLine& l) { return l.type == WhoLine::kRecord && l.path == path; });
    }
    // Every line read so far.
    const std::vector<WhoLine>& lines() const { return lines_; }

private:
    WhoProcess process_;
    std::string buffer_;
    std::vector<WhoLine> lines_;
};

long peakKilobytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

class WhoHelperHardening : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) {
            GTEST_SKIP() << "the helper needs root";
        }
        // getpwnam's answer is overwritten by the next call: each is copied at once.
        const passwd* nobody = getpwnam("nobody");
        if (!nobody) {
            GTEST_SKIP() << "needs the users nobody and daemon";
        }
        caller_ = nobody->pw_uid;
        const passwd* daemon = getpwnam("daemon");
        if (!daemon) {
            GTEST_SKIP() << "needs the users nobody and daemon";
        }
        other_ = daemon->pw_uid;
        otherGid_ = daemon->pw_gid;
        root_ = temp_.path() / "mnt";
        fs::create_directory(root_);
        if (mount("tmpfs", root_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                  "size=64m,nr_inodes=200000,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        }
        mounted_ = true;
        fs::permissions(temp_.path(), fs::perms::all);
        // The caller's folder and the other user's home, closed to everyone else.
        own_ = root_ / "own";
        home_ = root_ / "home";
        fs::create_directory(own_);
        fs::create_directory(home_);
        fs::permissions(own_, fs::perms::all);
        ASSERT_EQ(chown(own_.c_str(), caller_, static_cast<gid_t>(-1)), 0);
        fs::create_directory(home_ / "priv");
        ASSERT_EQ(chown(home_.c_str(), other_, otherGid_), 0);
        ASSERT_EQ(chown((home_ / "priv").c_str(), other_, otherGid_), 0);
        fs::permissions(home_, fs::perms::owner_all);
        fs::permissions(home_ / "priv", fs::perms::owner_all);
        setenv("TARVEX_WHO_HELPER", TARVEX_WHO_HELPER_PATH, 1);
        setenv("PKEXEC_UID", std::to_string(caller_).c_str(), 1);
    }
    void TearDown() override {
        if (mounted_) {
            umount2(root_.c_str(), MNT_DETACH);
        }
        unsetenv("PKEXEC_UID");
    }

    // Starts the helper on `dir`; skips the test when fanotify cannot be used here.
    std::unique_ptr<HelperRun> start(const fs::path& dir) {
        auto run = std::make_unique<HelperRun>(dir.string());
        const auto ready = run->ready();
        if (ready && ready->type == WhoLine::kError &&
            (ready->kind == "unsupported" || ready->kind == "privilege")) {
            skip_ = "fanotify with directory handles and pidfds is not available: " + ready->text;
            return nullptr;
        }
        EXPECT_TRUE(ready && ready->type == WhoLine::kReady) << (ready ? ready->text : "no answer");
        return run;
    }

    testing::TempDir temp_;
    fs::path root_;
    fs::path own_;
    fs::path home_;
    uid_t caller_ = 0;
    uid_t other_ = 0;
    gid_t otherGid_ = 0;
    bool mounted_ = false;
    std::string skip_;
};

// The caller makes a/priv and, while the helper has not yet read that, removes both and puts a symbolic link
// a -> the other user's home in their place, then makes a real a/priv of his own. What the other user then
// does in his priv is never told, neither as a/priv/... nor otherwise.
TEST_F(WhoHelperHardening, NeverFollowsALinkPutInPlaceOfAFolder) {
    auto run = start(own_);
    if (!run) {
        GTEST_SKIP() << skip_;
    }
    fs::create_directory(own_ / "a");
    ASSERT_TRUE(run->record("a"));
    // Stopped, the helper reads the creation of a/priv only after a has become the link.
    ASSERT_EQ(kill(run->pid(), SIGSTOP), 0);
    fs::create_directory(own_ / "a" / "priv");
    fs::remove(own_ / "a" / "priv");
    fs::remove(own_ / "a");
    fs::create_directory_symlink(home_, own_ / "a");
    std::ofstream(own_ / "linked.txt") << "x";
    ASSERT_EQ(kill(run->pid(), SIGCONT), 0);
    ASSERT_TRUE(run->record("linked.txt"));  // all before it has been read while a was the link
    fs::remove(own_ / "a");
    fs::create_directories(own_ / "a" / "priv");
    std::ofstream(own_ / "a" / "priv" / "mine.txt") << "x";
    ASSERT_TRUE(run->record("a/priv/mine.txt"));

    std::ofstream(home_ / "priv" / "SECRET-salary.txt") << "x";
    fs::create_directory(home_ / "priv" / "sub");
    std::ofstream(home_ / "priv" / "sub" / "SECRET-bonus.txt") << "x";
    fs::rename(home_ / "priv" / "SECRET-salary.txt", home_ / "priv" / "SECRET-moved.txt");
    std::ofstream(own_ / "done.txt") << "x";
    ASSERT_TRUE(run->record("done.txt"));
    for (const WhoLine& line : run->lines()) {
        EXPECT_EQ(line.path.find("SECRET"), std::string::npos) << line.path << " was told";
        EXPECT_NE(line.path, "a/priv/sub") << "a folder of the other user was told";
    }
}

// The watched folder is swapped with a link to the other user's home again and again while the helper
// starts: it either refuses or watches the caller's own folder, never the home.
TEST_F(WhoHelperHardening, WatchesTheFolderTheCallerOpenedWhileItIsSwapped) {
    const fs::path link = root_ / "link";
    fs::create_directory_symlink(home_ / "priv", link);
    for (int attempt = 0; attempt < 20; ++attempt) {
        SCOPED_TRACE(attempt);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop) {
                renameat2(AT_FDCWD, own_.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
            }
        });
        auto run = std::make_unique<HelperRun>(own_.string());
        const auto ready = run->ready();
        stop = true;
        swapper.join();
        if (fs::is_symlink(own_)) {
            ASSERT_EQ(renameat2(AT_FDCWD, own_.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE), 0);
        }
        ASSERT_TRUE(ready) << "the helper said nothing";
        if (ready->type == WhoLine::kError) {
            if (ready->kind == "unsupported" || ready->kind == "privilege") {
                GTEST_SKIP() << "fanotify with directory handles and pidfds is not available: "
                             << ready->text;
            }
            EXPECT_EQ(ready->kind, "denied") << ready->text;
            continue;
        }
        const std::string leak = "leak" + std::to_string(attempt) + ".txt";
        const std::string mine = "mine" + std::to_string(attempt) + ".txt";
        std::ofstream(home_ / "priv" / leak) << "x";
        std::ofstream(own_ / mine) << "x";
        const auto told = run->until([&](const WhoLine& l) { return l.path == mine || l.path == leak; });
        ASSERT_TRUE(told) << "nothing told";
        EXPECT_EQ(told->path, mine);
        for (const WhoLine& line : run->lines()) {
            EXPECT_NE(line.path, leak) << "the other user's file was told";
        }
    }
}

// The program stops reading: the helper goes on reading the kernel's queue, keeps its memory, drops what
// does not fit and, once read again, says how many records it dropped before telling what came after.
TEST_F(WhoHelperHardening, DropsAndCountsWhatTheProgramDoesNotRead) {
    auto run = start(own_);
    if (!run) {
        GTEST_SKIP() << skip_;
    }
    const std::string longName(150, 'n');
    for (int i = 0; i < 30000; ++i) {
        std::ofstream(own_ / (longName + std::to_string(i))) << "";
    }
    // A count comes only from a helper that went on reading while its writes could not proceed.
    const auto lost = run->until([](const WhoLine& l) { return l.type == WhoLine::kLost && l.count > 0; });
    ASSERT_TRUE(lost) << "no count of dropped records";
    std::ofstream(own_ / "after.txt") << "x";
    EXPECT_TRUE(run->record("after.txt"));
    EXPECT_LT(peakKilobytes(run->pid()), kPeakLimitKb) << "kB at most";
}

// A tree 20,000 folders deep costs the helper megabytes, not the square of its depth, and a change at its
// bottom is told with its whole path.
TEST_F(WhoHelperHardening, KeepsADeepTreeInLittleMemory) {
    constexpr int kDepth = 20000;
    int fd = open(own_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < kDepth; ++i) {
        ASSERT_EQ(mkdirat(fd, "a", 0755), 0) << i;
        const int sub = openat(fd, "a", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(sub, 0);
        fd = sub;
    }
    auto run = start(own_);
    if (!run) {
        close(fd);
        GTEST_SKIP() << skip_;
    }
    EXPECT_EQ(run->lines().back().count, static_cast<std::uint64_t>(kDepth + 1));
    close(openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    close(fd);
    std::string path;
    for (int i = 0; i < kDepth; ++i) {
        path += "a/";
    }
    EXPECT_TRUE(run->record(path + "bottom.txt"));
    EXPECT_LT(peakKilobytes(run->pid()), kPeakLimitKb) << "kB at most";
}

// A process is named as it is when its change is read: after exec by the program it runs now, after
// setuid by the user it is now. Each waits on its input until the test has seen its change named.
TEST_F(WhoHelperHardening, NamesTheProgramAndUserAProcessHasNow) {
    fs::permissions(own_, fs::perms::all);
    auto run = start(own_);
    if (!run) {
        GTEST_SKIP() << skip_;
    }
    const fs::path script = temp_.path() / "exec.sh";
    std::ofstream(script) << "cd \"$1\" && echo x > f && read line && exec python3 -c "
                             "'import os, sys; os.rename(\"f\", \"g\"); sys.stdin.read()'\n";
    FILE* shell = popen(("sh " + script.string() + " " + own_.string()).c_str(), "w");
    ASSERT_TRUE(shell);
    const auto made = run->record("f");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->program, "sh");
    std::fputs("go\n", shell);
    std::fflush(shell);
    const auto renamed =
        run->until([](const WhoLine& l) { return l.path == "g" && (l.actions & actionBit(5)) != 0; });
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->program.rfind("python", 0), 0u) << renamed->program;
    EXPECT_EQ(renamed->pid, made->pid);
    pclose(shell);

    const std::string drop =
        "import os, sys\n"
        "os.chdir(sys.argv[1]); open('before', 'w').write('x'); sys.stdin.readline()\n"
        "os.setgroups([]); os.setresgid(" +
        std::to_string(otherGid_) + ", " + std::to_string(otherGid_) + ", " + std::to_string(otherGid_) +
        ")\n"
        "os.setresuid(" +
        std::to_string(other_) + ", " + std::to_string(other_) + ", " + std::to_string(other_) +
        ")\n"
        "open('after', 'w').write('x'); sys.stdin.read()\n";
    std::ofstream(temp_.path() / "drop.py") << drop;
    FILE* python =
        popen(("python3 " + (temp_.path() / "drop.py").string() + " " + own_.string()).c_str(), "w");
    ASSERT_TRUE(python);
    const auto before = run->record("before");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->user, "root");
    std::fputs("go\n", python);
    std::fflush(python);
    const auto after = run->record("after");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->user, "daemon");
    pclose(python);
}

// PKEXEC_UID is a user id in digits and nothing else; 0 only from a root caller. Anything else is refused
// before the folder is looked at.
TEST_F(WhoHelperHardening, RefusesAPkexecUidThatIsNotAUser) {
    const std::string helper = TARVEX_WHO_HELPER_PATH;
    for (const char* value :
         {"4294967296", "4294967295", "-1", "1001x", "", "+1", " 1", "0x10", "99999999999"}) {
        SCOPED_TRACE(value);
        const std::string command = "PKEXEC_UID='" + std::string(value) + "' " + helper + " " +
                                    own_.string() + " </dev/null >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 3);
    }
    // 0 from a caller that is not root: the helper's parent is a shell running as nobody.
    const std::string command = "setpriv --reuid=" + std::to_string(caller_) +
                                " --regid=" + std::to_string(caller_) +
                                " --clear-groups sh -c 'PKEXEC_UID=0 " + helper + " " + own_.string() +
                                " </dev/null >/dev/null 2>&1; exit $?'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
}  // namespace tarvex::watch
