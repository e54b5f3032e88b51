#pragma once

#include <cstdint>

namespace tarvex::watch {

// Notify-filter bits (the values of the system's FILE_NOTIFY_CHANGE_* constants).
inline constexpr std::uint32_t kNotifyFileName = 0x01;
inline constexpr std::uint32_t kNotifyDirName = 0x02;
inline constexpr std::uint32_t kNotifyAttributes = 0x04;
inline constexpr std::uint32_t kNotifySize = 0x08;
inline constexpr std::uint32_t kNotifyLastWrite = 0x10;
inline constexpr std::uint32_t kNotifyLastAccess = 0x20;
inline constexpr std::uint32_t kNotifyCreation = 0x40;
inline constexpr std::uint32_t kNotifySecurity = 0x100;

// The ticked state of the eight event boxes, in the order their bits are tested.
struct EventBoxes {
    bool fileName = false;    // ckMonitorFileName
    bool dirName = false;     // ckMonitorDirName
    bool attributes = false;  // ckMonitorAttributes
    bool size = false;        // ckMonitorSize
    bool lastWrite = false;   // ckMonitorLastWrite
    bool lastAccess = false;  // ckMonitorLastAccess
    bool creation = false;    // ckMonitorCreationDate
    bool security = false;    // ckMonitorSecurity
};

constexpr std::uint32_t buildNotifyFilter(const EventBoxes& b) {
    std::uint32_t f = 0;
    if (b.fileName)
        f |= kNotifyFileName;
    if (b.dirName)
        f |= kNotifyDirName;
    if (b.attributes)
        f |= kNotifyAttributes;
    if (b.size)
        f |= kNotifySize;
    if (b.lastWrite)
        f |= kNotifyLastWrite;
    if (b.lastAccess)
        f |= kNotifyLastAccess;
    if (b.creation)
        f |= kNotifyCreation;
    if (b.security)
        f |= kNotifySecurity;
    return f;
}

}  // namespace tarvex::watch
