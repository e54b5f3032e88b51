#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "platform/single_instance.h"
#include "platform/unique_win_handle.h"

namespace tarvex {
namespace {

constexpr char kChildFlag[] = "--single-instance-child=";
constexpr DWORD kChildSawAnotherCopy = 183;

// Started with kChildFlag and a marker name, this test program is a second copy: it takes the guard and exits
// at once, before the tests are set up, with 183 when another copy holds the marker and 0 otherwise.
const bool childRun = [] {
    const std::string commandLine = ::GetCommandLineA();
    const std::size_t at = commandLine.find(kChildFlag);
    if (at == std::string::npos) {
        return false;
    }
    const std::size_t start = at + sizeof kChildFlag - 1;
    const std::string name = commandLine.substr(start, commandLine.find(' ', start) - start);
    SingleInstanceGuard guard(name);
    ::ExitProcess(guard.anotherCopyRuns() ? kChildSawAnotherCopy : 0);
}();

// Runs a second copy of this program for the marker and returns its exit code.
DWORD runSecondCopy(const std::string& name) {
    char module[MAX_PATH];
    ::GetModuleFileNameA(nullptr, module, MAX_PATH);
    std::string commandLine = "\"" + std::string(module) + "\" " + kChildFlag + name;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessA(module, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &info)) {
        ADD_FAILURE() << "CreateProcessA failed: " << ::GetLastError();
        return ~DWORD{0};
    }
    UniqueWinHandle process(info.hProcess);
    UniqueWinHandle thread(info.hThread);
    EXPECT_EQ(::WaitForSingleObject(process.get(), 60000), WAIT_OBJECT_0);
    DWORD code = ~DWORD{0};
    ::GetExitCodeProcess(process.get(), &code);
    return code;
}

TEST(SingleInstanceWin, SecondProcessSeesTheMarkerUntilTheFirstLetsGo) {
    ASSERT_FALSE(childRun);
    const std::string name = "QimTarvexTest-" + std::to_string(::GetCurrentProcessId());
    auto first = std::make_unique<SingleInstanceGuard>(name);
    EXPECT_FALSE(first->anotherCopyRuns());
    EXPECT_EQ(runSecondCopy(name), kChildSawAnotherCopy);
    EXPECT_EQ(runSecondCopy("Other-" + name), 0u);
    // The marker goes with its holder: a copy started afterwards runs normally.
    first.reset();
    EXPECT_EQ(runSecondCopy(name), 0u);
}

}  // namespace
}  // namespace tarvex
