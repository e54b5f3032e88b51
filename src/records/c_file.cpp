/*
 * Provides a checked close for C streams and the error code reported when a text file cannot be
 * created.
 */
#include "records/c_file.h"

#include "platform/errors.h"
#include "platform/os_error.h"

namespace tarvex {

int closeChecked(CFile& file) {
    if (!file) {
        return 0;
    }
    int error = 0;
    if (std::fflush(file.get()) != 0) {
        error = lastSystemError();
    }
    // release hands the stream to fclose, so CFile's destructor cannot close it a second time. An
    // error from the flush takes precedence over one from the close.
    if (std::fclose(file.release()) != 0 && error == 0) {
        error = lastSystemError();
    }
    return error;
}

}  // namespace tarvex

namespace tarvex {

int creationErrorCode(int systemError) {
    const int code = inOutCodeFromSystem(systemError);
    // The not-found code 2 becomes 3 (path not found), as the header describes for a failed
    // create.
    return code == 2 ? 3 : code;
}

}  // namespace tarvex
