/*
 * Gives a connection answer its display text and its keyed record, and reads that record back;
 * encode() and decode() must agree on the three case names and the "reason" key.
 */
#include "WexUI/DeviceActions/ConnectionResponse.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexUI {

std::string ConnectionResponse::description() const {
    if (std::holds_alternative<Success>(value_)) return "success";
    if (std::holds_alternative<Cancelled>(value_)) return "cancelled";
    return "failure: " + std::get<Failure>(value_).reason;
}

void ConnectionResponse::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    if (std::holds_alternative<Success>(value_)) return encoder.encodeCase("success");
    if (std::holds_alternative<Cancelled>(value_)) return encoder.encodeCase("cancelled");
    // Failure is the one case with a payload, so it is written as a nested record.
    encoder.nestedRecord("failure").encode("reason", std::get<Failure>(value_).reason);
}

ConnectionResponse ConnectionResponse::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found =
        decoder.decodeCase({"success", "cancelled", "failure"}, WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    if (found.name == "success") return success();
    if (found.name == "cancelled") return cancelled();
    // Reached for "failure" alone, the last name asked for above; a name added to that list needs
    // its own test before this line.
    return failure(found.values.decode<std::string>("reason"));
}

} // namespace WexUI
