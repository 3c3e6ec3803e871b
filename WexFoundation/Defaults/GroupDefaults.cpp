#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexFoundation {

const std::string& wexloAppGroupIdentifier() { return BuildIdentity::appGroupIdentifier(); }

platform::defaults::Defaults& wexloGroupDefaults() {
    static platform::defaults::Defaults& defaults =
        platform::defaults::Defaults::suiteOrStandard(wexloAppGroupIdentifier());
    return defaults;
}

} // namespace WexFoundation
