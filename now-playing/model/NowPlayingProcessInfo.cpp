/*
 * Builds the client-side process record from a payload or from a bundle identifier alone, codes it
 * by key, hashes it and finds out whether its application runs. A placeholder passes through the
 * payload type and make(), so both kinds of record get their fields the same way. The display
 * identifier serves as the record's id, as the written "bundleIdentifier" and as the key of the
 * workspace lookup.
 */
#include "now-playing/model/NowPlayingProcessInfo.hpp"

#include "now-playing/model/NowPlayingProcessData.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include "platform/workspace/ProcessLiveness.hpp"
#include "platform/workspace/Workspace.hpp"

#include <algorithm>

namespace WexNowPlaying {

NowPlayingProcessInfo NowPlayingProcessInfo::make(const NowPlayingProcessData& data) {
    // Filled by position, so the values must follow the order in which the struct declares its
    // members.
    return {data.pid, data.clientBundleIdentifier, data.parentAppBundleIdentifier, data.name, data.visibility,
            data.tintColor};
}

const std::string& NowPlayingProcessInfo::placeholderBundleID() { return WexFoundation::kShellAppBundleID(); }

NowPlayingProcessInfo NowPlayingProcessInfo::placeholder(std::string_view bundleID,
                                                         const platform::workspace::Workspace& workspace) {
    std::string name(bundleID);
    // An application that is not found, or that has an empty name, leaves the identifier as the
    // name.
    if (const auto application = workspace.applicationForIdentifier(bundleID); application && !application->name.empty()) {
        name = application->name;
    }
    constexpr std::int64_t always = 1; // the payload's raw visibility
    return make(NowPlayingProcessData(0, std::string(bundleID), std::nullopt, std::move(name), always, std::nullopt));
}

bool NowPlayingProcessInfo::isRunning(const platform::workspace::Workspace& workspace) const {
    if (platform::workspace::isProcessAlive(pid)) return true;
    // A dead pid does not settle it: the application may run under another pid, or, for an
    // auxiliary process, its parent may still run. An empty list gives false.
    const auto running = workspace.runningApplications(displayBundleIdentifier());
    return std::any_of(running.begin(), running.end(), [](const auto& process) { return !process.isTerminated; });
}

const std::string& NowPlayingProcessInfo::displayBundleIdentifier() const {
    return parentAppBundleIdentifier ? *parentAppBundleIdentifier : clientBundleIdentifier;
}

// Coded by hand: "bundleIdentifier" is derived when written and a fallback when read.
void NowPlayingProcessInfo::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("pid", pid);
    encoder.encode("bundleIdentifier", displayBundleIdentifier());
    encoder.encode("clientBundleIdentifier", clientBundleIdentifier);
    encoder.encode("parentAppBundleIdentifier", parentAppBundleIdentifier);
    encoder.encode("name", name);
    encoder.encode("visibility", visibility);
    encoder.encode("tintColor", tintColor);
}

NowPlayingProcessInfo NowPlayingProcessInfo::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    NowPlayingProcessInfo process;
    process.pid = decoder.decode<std::int32_t>("pid");
    auto client = decoder.decodeIfPresent<std::string>("clientBundleIdentifier");
    // The second decode runs only when the client key is absent, so "bundleIdentifier" is required
    // just in that case.
    process.clientBundleIdentifier = client ? std::move(*client) : decoder.decode<std::string>("bundleIdentifier");
    process.parentAppBundleIdentifier = decoder.decodeIfPresent<std::string>("parentAppBundleIdentifier");
    process.name = decoder.decode<std::string>("name");
    process.visibility = decoder.decodeIfPresent<NowPlayingProcessVisibility>("visibility");
    process.tintColor = decoder.decodeIfPresent<WexFoundation::Color>("tintColor");
    return process;
}

} // namespace WexNowPlaying

std::size_t std::hash<WexNowPlaying::NowPlayingProcessInfo>::operator()(
    const WexNowPlaying::NowPlayingProcessInfo& process) const noexcept {
    WexFoundation::Hasher hasher;
    // Covers the same fields as the defaulted ==, not just id(): two records of one application
    // with different pids are unequal.
    hasher.combine(process.pid, process.clientBundleIdentifier, process.parentAppBundleIdentifier, process.name,
                   process.visibility);
    // Mixed in before the components, so that having no colour and having one feed the hasher
    // differently.
    hasher.combine(process.tintColor.has_value());
    if (process.tintColor) {
        const auto rgba = process.tintColor->rgba();
        hasher.combine(rgba.red, rgba.green, rgba.blue, rgba.alpha);
    }
    return hasher.finalize();
}
