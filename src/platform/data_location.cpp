/*
 * Decides where settings and logs go: chooseDataLocation applies the placement rule,
 * prepareDataLocation adds making a missing user settings folder, and dataLocation feeds both with
 * this process's executable folder, its writability and the user's folders.
 */
#include "platform/data_location.h"

namespace tarvex {

DataLocation chooseDataLocation(const std::string& exeDir, bool exeDirWritable, const UserFolders& user) {
    // Either user folder being empty keeps both beside the executable.
    if (exeDirWritable || user.settingsDir.empty() || user.dataDir.empty()) {
        return DataLocation::beside(exeDir);
    }
    return {user.settingsDir, user.dataDir};
}

DataLocation prepareDataLocation(const std::string& exeDir, bool exeDirWritable, const UserFolders& user) {
    DataLocation location = chooseDataLocation(exeDir, exeDirWritable, user);
    // Only a user settings folder is made; a non-zero error is kept in the location for the
    // start-up message.
    if (location.settingsDir != exeDir && !isExistingDirectory(location.settingsDir)) {
        if (const int error = createDirectories(location.settingsDir); error != 0) {
            location.unmadeDir = location.settingsDir;
            location.unmadeError = error;
        }
    }
    return location;
}

DataLocation dataLocation() {
    const std::string exeDir = executableDir();
    bool portable = isWritableDirectory(exeDir);
#ifdef TARVEX_INSTALLED_BINDIR
    // An executable in the install folder counts as installed even when its folder is writable, as
    // for root.
    if (exeDir == joinPath(TARVEX_INSTALLED_BINDIR, "")) {
        portable = false;
    }
#endif
    return prepareDataLocation(exeDir, portable, userFolders(environmentVariable));
}

}  // namespace tarvex
