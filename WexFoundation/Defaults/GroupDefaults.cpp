#include "WexFoundation/Defaults/GroupDefaults.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/BuildIdentity.hpp"

namespace WexFoundation {

const std::string& wexloAppGroupIdentifier() { return BuildIdentity::appGroupIdentifier(); }

WexBase::SharedInstance<platform::defaults::Defaults>& wexloGroupDefaultsInstance() {
    using platform::defaults::Defaults;
    // The process-wide suite is never released; the pointer does not own it.
    static auto* const instance = new WexBase::SharedInstance<Defaults>([] {
        return std::shared_ptr<Defaults>(std::shared_ptr<Defaults>(), &Defaults::suiteOrStandard(wexloAppGroupIdentifier()));
    });
    return *instance;
}

platform::defaults::Defaults& wexloGroupDefaults() { return *wexloGroupDefaultsInstance().get(); }

} // namespace WexFoundation
