/*
 * Carries a process payload to and from an XPC dictionary, and describes and compares it. Writing
 * stores the client and parent identifiers and, under a further key, the display identifier
 * derived from them; reading uses that derived entry only as a fallback for a missing client
 * identifier. The reader hands the raw visibility number to the constructor, which turns it into a
 * case or leaves it absent.
 */
#include "now-playing/model/NowPlayingProcessData.hpp"

#include "now-playing/model/PayloadCoding.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/XPC/XPCValue.hpp"

#include <cstdint>
#include <string>

namespace WexNowPlaying {

using platform::xpc::XPCObject;

NowPlayingProcessData::NowPlayingProcessData(std::int32_t pid, std::string bundleIdentifier,
                                             std::optional<std::string> parentAppBundleIdentifier, std::string name,
                                             std::int64_t visibility, std::optional<WexFoundation::Color> tintColor)
    : pid(pid), clientBundleIdentifier(std::move(bundleIdentifier)),
      parentAppBundleIdentifier(std::move(parentAppBundleIdentifier)), name(std::move(name)),
      visibility(WexFoundation::fromRawValue<NowPlayingProcessVisibility>(visibility)), tintColor(std::move(tintColor)) {}

const std::string& NowPlayingProcessData::displayBundleIdentifier() const {
    return parentAppBundleIdentifier ? *parentAppBundleIdentifier : clientBundleIdentifier;
}

std::string NowPlayingProcessData::description() const {
    std::string text = name + " (" + std::to_string(pid) + " ";
    if (parentAppBundleIdentifier) text += *parentAppBundleIdentifier + " via ";
    // Qualified, because inside this class the plain name finds the member description(), which
    // takes no argument.
    return text + clientBundleIdentifier + ", visibility: " + std::string(WexNowPlaying::description(visibility)) + ")";
}

bool NowPlayingProcessData::isEqualToProcessData(const NowPlayingProcessData* other) const {
    // The null test stands first, so the dereferences after it are reached only when there is a
    // payload.
    return other != nullptr && pid == other->pid && clientBundleIdentifier == other->clientBundleIdentifier &&
           parentAppBundleIdentifier == other->parentAppBundleIdentifier && name == other->name &&
           visibility == other->visibility && tintColor == other->tintColor;
}

XPCObject NowPlayingProcessData::toXPC() const {
    XPCObject::Dictionary archive{{"pid", XPCObject::int64(pid)},
                                  {"bundleIdentifier", XPCObject::string(displayBundleIdentifier())},
                                  {"clientBundleIdentifier", XPCObject::string(clientBundleIdentifier)},
                                  {"name", XPCObject::string(name)}};
    payload::setText(archive, "parentAppBundleIdentifier", parentAppBundleIdentifier);
    // An absent visibility gets no entry; fromXPC then reads 0, which names no case, so absence
    // survives the round trip.
    if (visibility) archive.emplace("visibility", XPCObject::int64(WexFoundation::rawValue(*visibility)));
    if (tintColor) {
        // Two steps: the colour becomes a generic value in its keyed form, which then becomes XPC
        // objects; fromXPC undoes them in reverse order.
        archive.emplace("tintColor", WexFoundation::XPCValue<WexBase::Value>::toXPC(WexFoundation::Coding::toValue(*tintColor)));
    }
    return XPCObject::dictionary(std::move(archive));
}

std::optional<NowPlayingProcessData> NowPlayingProcessData::fromXPC(const XPCObject& archive) {
    const auto* entries = payload::entries(archive);
    if (!entries) return std::nullopt;
    auto client = payload::text(*entries, "clientBundleIdentifier");
    // If the writer had a parent application, this entry holds the parent's identifier, not the
    // client's.
    if (!client) client = payload::text(*entries, "bundleIdentifier");
    auto name = payload::text(*entries, "name");
    if (!client || !name) return std::nullopt;
    std::optional<WexFoundation::Color> tintColor;
    if (payload::contains(*entries, "tintColor")) {
        // contains() has just found the key, so at() does not throw here.
        if (const auto value = WexFoundation::XPCValue<WexBase::Value>::fromXPC(entries->at("tintColor"))) {
            try {
                tintColor = WexFoundation::Coding::fromValue<WexFoundation::Color>(*value);
            } catch (const WexFoundation::Coding::DecodingError&) {
                // A colour that does not read is no colour.
            }
        }
    }
    const auto pid = payload::integer(*entries, "pid");
    // Tested while still 64 bits wide: the cast below would turn 4294967297 into 1, the id of
    // another process. A missing pid reads as 0 and passes.
    if (pid < INT32_MIN || pid > INT32_MAX) return std::nullopt; // no process id a 32-bit field holds
    return NowPlayingProcessData(static_cast<std::int32_t>(pid), std::move(*client),
                                 payload::text(*entries, "parentAppBundleIdentifier"), std::move(*name),
                                 payload::integer(*entries, "visibility"), std::move(tintColor));
}

} // namespace WexNowPlaying
