#pragma once

// Shared bits of the fuzz harnesses: a scratch folder of the process's own and a loud failure.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace tarvex::fuzz {

// The harness runs in the locale that the environment names (LC_ALL=zh_CN.GBK for the code page 936 run).
inline void useEnvironmentLocale() {
    std::setlocale(LC_ALL, "");
}

// A folder for the harness's files, on a memory file system where there is one.
inline const std::string& scratchDir() {
    static const std::string dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string root = base != nullptr ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string d = root + "/tarvex-fuzz-" + std::to_string(::getpid());
        std::string command = "mkdir -p '" + d + "'";
        if (std::system(command.c_str()) != 0) {
            std::abort();
        }
        return d;
    }();
    return dir;
}

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::abort();
    }
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A broken property: say which and stop, so that libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace tarvex::fuzz
