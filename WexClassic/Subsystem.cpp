#include "WexClassic/Subsystem.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexClassic {

const std::string& subsystemName() {
    static const std::string name = WexBase::BuildIdentity::identifier("Wexlo.WexClassic");
    return name;
}

const WexFoundation::DiskLog& classicClientLog() {
    static const auto* log = new WexFoundation::DiskLog(subsystemName(), "Client");
    return *log;
}

const WexFoundation::DiskLog& classicServerLog() {
    static const auto* log = new WexFoundation::DiskLog(subsystemName(), "Server");
    return *log;
}

} // namespace WexClassic
