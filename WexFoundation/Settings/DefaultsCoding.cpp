#include "WexFoundation/Settings/DefaultsCoding.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

namespace WexFoundation::DefaultsCoding {

void logFault(const std::string& message) {
    static const platform::log::Logger log(BuildIdentity::identifier("WexFoundation"), "DefaultsCoding");
    log.fault(message);
}

} // namespace WexFoundation::DefaultsCoding
