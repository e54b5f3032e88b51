/*
 * Finds the attribution helper's executable and runs it for one folder, with its stdin and stdout
 * on pipes, going through pkexec when the program is not root. whoHelperPath tries the
 * TARVEX_WHO_HELPER variable, then files beside the running executable, then the installed path,
 * and startWhoHelper spawns whatever it returns. waitWhoHelper later collects the exit status.
 */
#include "who/who_helper.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace tarvex {

namespace {

#ifdef TARVEX_INSTALLED_WHO
constexpr const char* kInstalledHelper = TARVEX_INSTALLED_WHO;
#else
constexpr const char* kInstalledHelper = "/usr/libexec/qimtarvex/qimtarvex-who";
#endif

bool executable(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string whoHelperPath() {
    if (const char* given = std::getenv("TARVEX_WHO_HELPER"); given && *given) {
        return given;
    }
    std::string self(4096, '\0');
    // readlink writes no terminating null, so the string is cut down to the n bytes it returned.
    const ssize_t n = readlink("/proc/self/exe", self.data(), self.size());
    if (n > 0) {
        self.resize(static_cast<std::size_t>(n));
        // A build tree puts the helper in the build folder, the program in a folder below it.
        for (const char* beside : {"/qimtarvex-who", "/../qimtarvex-who"}) {
            // The directory part of the executable's path plus each name: for /opt/b/bin/qimtarvex
            // this tries /opt/b/bin/qimtarvex-who, then /opt/b/bin/../qimtarvex-who.
            const std::string candidate = self.substr(0, self.rfind('/')) + beside;
            if (executable(candidate)) {
                return candidate;
            }
        }
    }
    return kInstalledHelper;
}

WhoProcess startWhoHelper(const std::string& dir) {
    WhoProcess p;
    int out[2];
    int in[2];
    // Both pipes are close-on-exec; the dup2 actions below give the child fresh descriptors 0 and
    // 1, which do not carry that flag, so only those survive exec.
    if (pipe2(out, O_CLOEXEC) != 0) {
        p.error = errno;
        return p;
    }
    UniqueFd outRead(out[0]);
    UniqueFd outWrite(out[1]);
    if (pipe2(in, O_CLOEXEC) != 0) {
        p.error = errno;
        return p;
    }
    UniqueFd inRead(in[0]);
    UniqueFd inWrite(in[1]);

    const std::string helper = whoHelperPath();
    p.throughPkexec = geteuid() != 0;
    std::string pkexec = "pkexec";
    std::vector<char*> argv;
    if (p.throughPkexec) {
        argv.push_back(pkexec.data());
    }
    // argv needs writable char pointers; these locals own the text until posix_spawnp returns.
    std::string helperArg = helper;
    std::string dirArg = dir;
    argv.push_back(helperArg.data());
    argv.push_back(dirArg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        p.error = error;
        return p;
    }
    p.pid = pid;
    p.output = std::move(outRead);
    p.input = std::move(inWrite);
    return p;
}

int waitWhoHelper(int pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // -1 also stands for a child killed by a signal; an exit status such as pkexec's 126 is
    // returned as is.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tarvex
