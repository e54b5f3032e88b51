#include "watch/fs/fs_kind.h"

namespace tarvex::watch {

// Windows asks the server: a share that refuses change notification fails ReadDirectoryChangesW, and the
// reader turns to polling then.
std::vector<PolledFolder> findPolledFolders(const std::string&, bool) {
    return {};
}

bool readLostToDroppedShare(int error) {
    return shareDropped(error);
}

}  // namespace tarvex::watch
