/*
 * Reads the DNS host name once, through a sizing call then a fetch, and converts it to UTF-8.
 */
#include <windows.h>

#include <vector>

#include "platform/host_name.h"
#include "platform/utf8_win.h"

namespace tarvex {

const std::string& hostName() {
    static const std::string name = [] {
        DWORD size = 0;
        ::GetComputerNameExW(ComputerNameDnsHostname, nullptr, &size);  // the size, with its terminator
        if (size == 0) {
            return std::string();
        }
        std::vector<wchar_t> text(size);
        if (!::GetComputerNameExW(ComputerNameDnsHostname, text.data(), &size)) {
            return std::string();
        }
        // After a successful fetch, size counts characters without the terminator, so the
        // terminator is not converted.
        return wideToUtf8(std::wstring_view(text.data(), size));
    }();
    return name;
}

}  // namespace tarvex
