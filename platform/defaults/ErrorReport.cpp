#include "platform/defaults/ErrorReport.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/log/Logger.hpp"

namespace platform::defaults {

void reportError(std::string_view message) {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexFoundation"),
                                              "Defaults");
    logger.error(message);
}

} // namespace platform::defaults
