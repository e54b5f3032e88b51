#include <cerrno>

#include "platform/errors.h"

namespace tarvex {

int inOutCodeFromSystem(int systemError) {
    switch (systemError) {
        case ENOENT:
            return 2;
        case ENOTDIR:
        case ENAMETOOLONG:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
            return 5;  // a folder opened as a file: Windows says access denied too
        case ENOSPC:
        case EDQUOT:
            return 101;
        case EIO:
            return 1117;  // errno 5 would read "File access denied": use the device I/O error's code instead
        default:
            return systemError;
    }
}

}  // namespace tarvex
