/*
 * Builds each name once, on first call, and returns a reference to that static string; the second
 * name extends the first.
 */
#include "feedback-core/TellkitCore.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace TellkitCore {

const std::string& subsystem() {
    static const std::string name = WexBase::BuildIdentity::identifier("TellkitCore");
    return name;
}

const std::string& feedbackFormDidUpdate() {
    static const std::string name = subsystem() + ".feedbackFormDidUpdate";
    return name;
}

} // namespace TellkitCore
