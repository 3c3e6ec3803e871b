#include "WexCore/Discovery/Peripheral.hpp"

#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include <fmt/format.h>

namespace WexCore {

std::string Peripheral::debugName() const {
    return fmt::format("{} ({})", name ? "<redacted>" : "<nil>", LodoFoundation::shortID(identifier.uuidString()));
}

} // namespace WexCore
