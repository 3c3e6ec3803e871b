/*
 * Builds the log subsystem name once, on first use, and shares it.
 */
#include "WexUI/WexUIConstants.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexUI {

const std::string& WexUIConstants::subsystemName() {
    static const std::string name = WexBase::BuildIdentity::identifier("WexUI");
    return name;
}

} // namespace WexUI
