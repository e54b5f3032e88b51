// qimtarvex-who: names the process and user behind each change in one watched folder, for the program that
// started it (through pkexec, or directly as root). It reads the kernel's fanotify events and writes records
// (watch/who_protocol.h) to standard output until standard input reaches its end or the output pipe closes.
// It reports only changes inside the folder, and only in folders the calling user may list.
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
#include <string>

#include "who/helper/caller_access.h"
#include "who/helper/listener.h"
#include "who/who_protocol.h"

namespace {

using tarvex::watch::WhoLine;

// Exit statuses: the program tells the cases apart without parsing.
enum Exit { kDone = 0, kUsage = 2, kDenied = 3, kNoPrivilege = 4, kUnsupported = 5, kFailed = 6 };

std::string pending;

// Writes what is pending; false when the reader has gone.
bool flush() {
    std::size_t done = 0;
    while (done < pending.size()) {
        const ssize_t n = write(STDOUT_FILENO, pending.data() + done, pending.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                pollfd p{STDOUT_FILENO, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    pending.clear();
    return true;
}

void emit(const WhoLine& line) {
    pending += tarvex::watch::formatWhoLine(line);
    pending += '\n';
}

int fail(Exit status, const std::string& kind, int error, const std::string& text) {
    WhoLine line;
    line.type = WhoLine::kError;
    line.kind = kind;
    line.error = error;
    line.text = error != 0 ? text + ": " + std::strerror(error) : text;
    emit(line);
    flush();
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
    char real[PATH_MAX];
    if (!realpath(argv[1], real)) {
        return fail(kFailed, "failed", errno, std::string("cannot find ") + argv[1]);
    }
    const std::string root = real;
    const uid_t caller = tarvex::who::callingUser();
    if (const int error = tarvex::who::userMayRead(caller, root); error != 0) {
        return fail(kDenied, "denied", error, "user " + std::to_string(caller) + " may not read " + root);
    }
    // A pidfd is kept for each process seen alive: room for many.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    tarvex::who::Listener listener(root, caller);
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
        pollfd fds[3] = {{listener.fd(), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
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
        if (!pending.empty() && !flush()) {
            return kDone;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastSweep > std::chrono::seconds(1)) {
            listener.sweep();
            lastSweep = now;
        }
    }
}
