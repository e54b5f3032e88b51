// qimtarvexd: the service alone, built from the Qt-free core and the monitor. Its command line is the
// service's part of QimTarvex's (QimTarvex --watch hands over to the same code).
#include <optional>
#include <string>

#include "app/command_line.h"
#include "app/headless.h"
#include "platform/console.h"

int main(int argc, char** argv) {
    if (const std::string answer = tarvex::commandLineAnswer(argc, argv, tarvex::Program::kDaemon);
        !answer.empty()) {
        tarvex::printToConsole(answer);
        return 0;
    }
    std::string mistake;
    const std::optional<tarvex::WatchOptions> watch = tarvex::watchOptions(argc, argv, mistake);
    if (!watch) {
        if (mistake.empty()) {
            mistake = "--watch DIR is missing";
        }
        tarvex::printToConsole("qimtarvexd: " + mistake + " (qimtarvexd --help lists the options)\n");
        return 2;
    }
    return tarvex::runHeadless(*watch);
}
