#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tarvex::watch {

// A system error of the change reader: its code (errno, GetLastError) and the text the user is shown,
// normally sysErrorMessage(code), or a clearer text of the reader's own (the inotify watch limit).
struct ReaderError {
    int code = 0;
    std::string text;
};

// The directory handle, the completion port and the asynchronous change read of a watch session behind one
// object. Windows: the real CreateFileA / CreateIoCompletionPort / ReadDirectoryChangesW /
// GetQueuedCompletionStatus / PostQueuedCompletionStatus. Linux (reader_linux.cpp): inotify with the same
// contract; completed reads hold records in the change-record layout of change_record.h.
class ChangeReader {
public:
    ChangeReader();
    ~ChangeReader();  // closes whatever is still open
    ChangeReader(const ChangeReader&) = delete;
    ChangeReader& operator=(const ChangeReader&) = delete;

    // Opens the directory for change reads (FDirHandle). False and the error when it cannot be opened.
    bool openDirectory(const std::string& path, ReaderError& error);
    // Creates the completion port for the open directory with a non-zero completion key (FCompletionPort).
    bool createPort(std::uintptr_t key, ReaderError& error);
    // Arms one read into `buffer` (length bytes, written only while the read is armed) with the subtree flag
    // and the notify filter; *bytesReturned is set to 0. Its completion reaches waitCompletion with the
    // port's key and the byte count; a completion that cannot deliver (overflow, a record larger than the
    // buffer, the watched directory gone) has byte count 0. False and the error when the read cannot be
    // armed.
    bool readChanges(void* buffer, std::uint32_t length, bool subtree, std::uint32_t filter,
                     std::uint32_t* bytesReturned, ReaderError& error);
    // Waits without limit for the next completion or posted packet, in the order they were queued.
    bool waitCompletion(std::uint32_t& bytes, std::uintptr_t& key);
    // Queues a packet (the stop packet has key 0).
    bool postPacket(std::uint32_t bytes, std::uintptr_t key);
    // Closes the directory (cancelling a pending read), then the port.
    void closeDirectory();
    void closePort();

    bool directoryOpen() const;
    bool portOpen() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::watch
