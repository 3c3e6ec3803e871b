/*
 * Converts a command payload to and from an XPC dictionary. Reading gives up when the archive has
 * no entries to offer, then vets the option types before converting them, and leaves the command
 * and flag to the payload helpers. The constructor from NowPlayingCommand copies its three values,
 * and NowPlayingCommand::make does the reverse.
 */
#include "now-playing/model/NowPlayingCommandData.hpp"

#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/PayloadCoding.hpp"

#include "WexFoundation/XPC/XPCValue.hpp"

namespace WexNowPlaying {

namespace {

using platform::xpc::XPCObject;

// Texts, numbers and Booleans, and dictionaries of them.
bool holdsAllowedOptionTypes(const XPCObject& object) {
    switch (object.type()) {
    case XPCObject::Type::boolean:
    case XPCObject::Type::int64:
    case XPCObject::Type::uint64:
    case XPCObject::Type::double_:
    case XPCObject::Type::string: return true;
    case XPCObject::Type::dictionary:
        // Goes down through nested dictionaries, where one refused value at any depth refuses the
        // whole. An empty dictionary passes.
        for (const auto& [key, value] : *object.dictionaryEntries()) {
            if (!holdsAllowedOptionTypes(value)) return false;
        }
        return true;
    // Refusal is the default, so a further type stays refused until it is listed above.
    default: return false;
    }
}

} // namespace

NowPlayingCommandData::NowPlayingCommandData(std::int64_t command, bool isEnabled,
                                             std::optional<WexBase::Value::Dictionary> options)
    : command(command), isEnabled(isEnabled), options(std::move(options)) {}

NowPlayingCommandData::NowPlayingCommandData(const NowPlayingCommand& command)
    : NowPlayingCommandData(command.id.rawValue, command.isEnabled, command.options) {}

bool NowPlayingCommandData::isEqualTo(const NowPlayingCommandData* other) const {
    // The null test comes first because the rest dereferences other.
    return other != nullptr && command == other->command && isEnabled == other->isEnabled && options == other->options;
}

XPCObject NowPlayingCommandData::toXPC() const {
    XPCObject::Dictionary archive{{"command", XPCObject::int64(command)}, {"isEnabled", XPCObject::boolean(isEnabled)}};
    // An empty dictionary is still written, which keeps it distinct from absent options.
    if (options) archive.emplace("options", WexFoundation::XPCValue<WexBase::Value::Dictionary>::toXPC(*options));
    return XPCObject::dictionary(std::move(archive));
}

std::optional<NowPlayingCommandData> NowPlayingCommandData::fromXPC(const XPCObject& archive) {
    const auto* entries = payload::entries(archive);
    if (!entries) return std::nullopt;
    std::optional<WexBase::Value::Dictionary> options;
    if (payload::contains(*entries, "options")) {
        const XPCObject& object = entries->at("options");
        // Checked before the conversion; a refusal drops the command and the flag too, not only
        // the options.
        if (!holdsAllowedOptionTypes(object)) return std::nullopt;
        options = WexFoundation::XPCValue<WexBase::Value::Dictionary>::fromXPC(object);
    }
    return NowPlayingCommandData(payload::integer(*entries, "command"), payload::flag(*entries, "isEnabled"),
                                 std::move(options));
}

} // namespace WexNowPlaying
