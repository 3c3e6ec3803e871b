#include "WexFoundation/XPC/XPCLatchConfig.hpp"

#include "WexFoundation/Core/BuildIdentity.hpp"

namespace WexFoundation {

const XPCLatchConfig& XPCLatchConfig::wexloConfig() {
    static const XPCLatchConfig value{{BuildIdentity::identifier("WexFoundation")}};
    return value;
}

} // namespace WexFoundation
