#include "mobile-device-client/Device/MobileDeviceLog.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Keychain/KeychainPasswordItem.hpp"
#include "WexIMD/Source/Interfaces/IMDConstants.hpp"

#include <fmt/format.h>

namespace WexIMDClient {

const WexFoundation::DiskLog& mobileDeviceLog() {
    static const WexFoundation::DiskLog log(WexIMD::kWexIMDErrorDomain, "MobileDevice");
    return log;
}

std::string formattedSeconds(double seconds) {
    std::string text = fmt::format("{}", seconds);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string logDescription(const std::exception& error) {
    using KeychainError = WexFoundation::KeychainPasswordItem::KeychainError;
    if (const auto* keychain = dynamic_cast<const KeychainError*>(&error)) {
        switch (keychain->errorCase()) {
        case KeychainError::Case::noPassword: return "Keychain item not found";
        case KeychainError::Case::unexpectedPasswordData: return "Unexpected Keychain password data";
        case KeychainError::Case::unexpectedItemData: return "Unexpected Keychain item data";
        case KeychainError::Case::unhandledError: return fmt::format("Keychain OSStatus={}", keychain->status());
        }
    }
    const auto snapshot = WexFoundation::CodableError::from(error);
    return fmt::format("{} ({})", snapshot.domain(), snapshot.code());
}

} // namespace WexIMDClient
