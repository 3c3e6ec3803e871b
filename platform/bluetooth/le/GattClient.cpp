#include "platform/bluetooth/le/GattClient.hpp"

#include <algorithm>
#include <cctype>

namespace platform::bluetooth::le {

std::string gattUUIDText(const std::string& uuid) {
    std::string text = uuid;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // The Bluetooth base UUID 0000xxxx-0000-1000-8000-00805F9B34FB stands for the 16-bit xxxx.
    static const std::string base = "-0000-1000-8000-00805F9B34FB";
    if (text.size() == 36 && text.compare(0, 4, "0000") == 0 && text.compare(8, std::string::npos, base) == 0) {
        return text.substr(4, 4);
    }
    return text;
}

} // namespace platform::bluetooth::le
