#pragma once

// Shared bits of the fuzz harnesses: a scratch folder of the process's own and a loud failure.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace tarvex::fuzz {

// The harness runs in the locale that the environment names (LC_ALL=zh_CN.GBK for the code page 936 run).
inline void useEnvironmentLocale() {
    std::setlocale(LC_ALL, "");
}

// A folder for the harness's files, on a memory file system where there is one; removed when the harness ends
// normally (a failing input aborts and leaves it for a look).
inline const std::string& scratchDir() {
    struct Scratch {
        std::string path;
        Scratch() {
            const char* base = std::getenv("TMPDIR");
            const std::string root =
                base != nullptr ? base : (::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
            path = root + "/tarvex-fuzz-" + std::to_string(::getpid());
            std::error_code error;
            std::filesystem::create_directories(path, error);
            if (error) {
                std::abort();
            }
        }
        ~Scratch() {
            std::error_code error;
            std::filesystem::remove_all(path, error);
        }
    };
    static const Scratch scratch;
    return scratch.path;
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
