// qimtarvex-who: names the process and user behind each change in one watched folder, for the program that
// started it (through pkexec, or directly as root). It reads the kernel's fanotify events and writes records
// (who/who_protocol.h) to standard output until standard input reaches its end or the output pipe closes.
// It reports only changes inside the folder, and only in folders the calling user may list. Its memory is
// bounded: the kernel's queue, the records waiting for the program, and its tree of folders (linear in them).
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "who/helper/caller_access.h"
#include "who/helper/listener.h"
#include "who/who_protocol.h"

namespace {

using tarvex::watch::WhoLine;

// Exit statuses: the program tells the cases apart without parsing.
enum Exit { kDone = 0, kUsage = 2, kDenied = 3, kNoPrivilege = 4, kUnsupported = 5, kFailed = 6 };

// What waits for the program to read it. Never more than this: when the program does not keep up, records
// are dropped and counted, and the count is told ("lost" with a number) once there is room again, so the
// helper goes on reading the kernel's queue whatever the program does.
constexpr std::size_t kMaxPending = std::size_t{1} << 20;
std::string pending;
std::size_t sent = 0;  // the start of `pending` already written
std::uint64_t dropped = 0;

// Writes what the pipe takes without waiting; false when the reader has gone.
bool flush() {
    bool gone = false;
    while (sent < pending.size()) {
        const ssize_t n = write(STDOUT_FILENO, pending.data() + sent, pending.size() - sent);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            gone = errno != EAGAIN;
            break;
        }
        sent += static_cast<std::size_t>(n);
    }
    if (sent == pending.size() || sent > kMaxPending / 2) {
        pending.erase(0, sent);
        sent = 0;
    }
    if (dropped != 0 && pending.size() < kMaxPending / 2) {
        WhoLine lost;
        lost.type = WhoLine::kLost;
        lost.count = std::exchange(dropped, 0);
        pending += tarvex::watch::formatWhoLine(lost);
        pending += '\n';
    }
    return !gone;
}

void emit(const WhoLine& line) {
    // Dropped only when the pipe takes no more, not because one read of the kernel's queue made much.
    if (pending.size() - sent >= kMaxPending && (!flush() || pending.size() - sent >= kMaxPending)) {
        ++dropped;
        return;
    }
    pending += tarvex::watch::formatWhoLine(line);
    pending += '\n';
}

// The last words before ending: waits a little for the pipe, since the program reads them to say why.
void flushAtEnd() {
    for (int tries = 0; tries < 20 && sent < pending.size() && flush(); ++tries) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        poll(&p, 1, 100);
    }
}

int fail(Exit status, const std::string& kind, int error, const std::string& text) {
    WhoLine line;
    line.type = WhoLine::kError;
    line.kind = kind;
    line.error = error;
    line.text = error != 0 ? text + ": " + std::strerror(error) : text;
    emit(line);
    flushAtEnd();
    std::fprintf(stderr, "qimtarvex-who: %s\n", line.text.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0') {
        std::fprintf(stderr,
                     "usage: qimtarvex-who FOLDER\n"
                     "Writes who changed what in FOLDER (needs root; started by QimTarvex).\n");
        return kUsage;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Writes never wait for the program (the flag is on the helper's own end of the pipe).
    if (const int flags = fcntl(STDOUT_FILENO, F_GETFL); flags >= 0) {
        fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
    }
    const std::string name = argv[1];
    const std::optional<uid_t> caller = tarvex::who::callingUser();
    if (!caller) {
        return fail(kDenied, "denied", EINVAL, "PKEXEC_UID is not a user id this helper may work for");
    }
    // The folder is looked up by its path once, as the calling user; from then on only this descriptor is
    // used: the mark, the walk, and every handle opened below it.
    int error = 0;
    tarvex::UniqueFd root = tarvex::who::openAsUser(*caller, name, error);
    if (!root) {
        return fail(kDenied, "denied", error, "user " + std::to_string(*caller) + " may not read " + name);
    }
    // A descriptor is kept for each process seen alive: room for many.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    tarvex::who::Listener listener(std::move(root), *caller, name);
    tarvex::who::Listener::Failure failure;
    const std::size_t folders = listener.start(failure);
    if (!failure.kind.empty()) {
        const Exit status = failure.kind == "privilege"     ? kNoPrivilege
                            : failure.kind == "unsupported" ? kUnsupported
                                                            : kFailed;
        return fail(status, failure.kind, failure.error, failure.text);
    }
    WhoLine ready;
    ready.type = WhoLine::kReady;
    ready.count = folders;
    emit(ready);
    if (!flush()) {
        return kDone;
    }

    auto lastSweep = std::chrono::steady_clock::now();
    for (;;) {
        // A closed output pipe shows as an error on it, also while nothing is to be written.
        pollfd fds[3] = {{listener.fd(), POLLIN, 0},
                         {STDIN_FILENO, POLLIN, 0},
                         {STDOUT_FILENO, static_cast<short>(sent < pending.size() ? POLLOUT : 0), 0}};
        if (poll(fds, 3, 1000) < 0 && errno != EINTR) {
            return fail(kFailed, "failed", errno, "poll failed");
        }
        if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            char byte[256];
            const ssize_t n = read(STDIN_FILENO, byte, sizeof byte);
            if (n <= 0 && !(n < 0 && (errno == EINTR || errno == EAGAIN))) {
                return kDone;  // the program has gone or let go of us
            }
        }
        if ((fds[2].revents & (POLLERR | POLLHUP)) != 0) {
            return kDone;
        }
        if ((fds[0].revents & POLLIN) != 0 && !listener.readEvents(emit)) {
            return fail(kFailed, "failed", errno, "reading fanotify events failed");
        }
        if ((sent < pending.size() || dropped != 0) && !flush()) {
            return kDone;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSweep > std::chrono::seconds(1)) {
            listener.sweep();
            lastSweep = now;
        }
    }
}
