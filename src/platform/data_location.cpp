#include "platform/data_location.h"

namespace tarvex {

DataLocation chooseDataLocation(const std::string& exeDir, bool exeDirWritable, const UserFolders& user) {
    if (exeDirWritable || user.settingsDir.empty() || user.dataDir.empty()) {
        return DataLocation::beside(exeDir);
    }
    return {user.settingsDir, user.dataDir};
}

DataLocation dataLocation() {
    const std::string exeDir = executableDir();
    bool portable = isWritableDirectory(exeDir);
#ifdef TARVEX_INSTALLED_BINDIR
    if (exeDir == joinPath(TARVEX_INSTALLED_BINDIR, "")) {
        portable = false;
    }
#endif
    const DataLocation location = chooseDataLocation(exeDir, portable, userFolders(environmentVariable));
    if (location.settingsDir != exeDir && !isExistingDirectory(location.settingsDir)) {
        createDirectories(location.settingsDir);
    }
    return location;
}

}  // namespace tarvex
