#pragma once

#include <string>
#include <utility>

#include "platform/paths.h"

namespace tarvex {

// Where the program keeps what it writes: Tarvex.ini lies in settingsDir, the Log folder in logHome. Both end
// with a separator.
struct DataLocation {
    DataLocation() = default;
    DataLocation(std::string settings, std::string logs)
        : settingsDir(std::move(settings)), logHome(std::move(logs)) {}

    std::string settingsDir;
    std::string logHome;
    // A user folder that was to be made and could not be, with the system error: the program says so at
    // start, naming the folder, as its writes there will fail.
    std::string unmadeDir;
    int unmadeError = 0;

    // One folder for both, as a portable copy has it.
    static DataLocation beside(const std::string& dir) { return {dir, dir}; }
    bool operator==(const DataLocation&) const = default;
};

// The rule. A copy that may write its own folder (a portable copy, a build folder) keeps everything beside
// the executable. An installed one, whose folder it may not write, keeps its settings and logs in the user's
// folders; where the system names none it stays beside the executable, and its writes then fail and say so.
DataLocation chooseDataLocation(const std::string& exeDir, bool exeDirWritable, const UserFolders& user);

// The rule, and the user's settings folder made when it is missing (a failure kept in unmadeDir/unmadeError).
DataLocation prepareDataLocation(const std::string& exeDir, bool exeDirWritable, const UserFolders& user);

// This process's location: the rule applied to the executable's folder and this user's folders. A program
// that runs from the folder it was installed to counts as installed also when its user (root) could write
// there. The settings folder is created when it is a user folder and missing; the Log folder is made by the
// daily log.
DataLocation dataLocation();

}  // namespace tarvex
