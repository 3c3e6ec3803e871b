#include "WexClassic/Subsystem.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexClassic {

const std::string& subsystemName() {
    static const std::string name = WexBase::BuildIdentity::identifier("Wexlo.WexClassic");
    return name;
}

} // namespace WexClassic
