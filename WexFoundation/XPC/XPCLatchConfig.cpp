#include "WexFoundation/XPC/XPCLatchConfig.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexFoundation {

const XPCLatchConfig& XPCLatchConfig::wexloConfig() {
    static const XPCLatchConfig value{{BuildIdentity::identifier("WexFoundation")}};
    return value;
}

} // namespace WexFoundation
