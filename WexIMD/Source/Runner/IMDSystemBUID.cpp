#include "WexIMD/Source/Runner/IMDSystemBUID.hpp"

#include <usbmuxd.h>

#include <cstdlib>
#include <memory>

namespace WexIMD {

std::optional<std::string> IMDCopySystemBUID() {
    char* raw = nullptr;
    const int result = usbmuxd_read_buid(&raw);
    const std::unique_ptr<char, decltype(&std::free)> owned(raw, &std::free);
    if (result < 0 || raw == nullptr || *raw == '\0') return std::nullopt;
    return std::string(raw);
}

} // namespace WexIMD
