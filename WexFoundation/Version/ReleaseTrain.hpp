#pragma once

// The update channel a build belongs to. The raw value is the train
// identifier sent wherever the system says which train it is on; the train
// also gives the update feed, the release-notes page and whether the feed is
// overridden.
//
// The running build's train is fixed by the build: currentReleaseTrain() is
// tavvi in the store edition, else release. The other trains exist to be
// named by raw value.
//
// FEED OVERRIDE: the standard-defaults text WMOverrideAppCastURL, read anew
// on every call, replaces the feed of every train when it is an https URL.
// Any other text is ignored with one log line per read, so another
// program of the user cannot point update downloads at a plain-http or local
// address.
//
//   updateFeedURL(currentReleaseTrain());    // "https://<update host>/XbLmCvDsJu/appcast_orvane.xml"
//   releaseNotesURL(ReleaseTrain::beta);     // "https://<release-notes host>/Beta"

#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::defaults {
class Defaults;
}

namespace WexFoundation {

enum class ReleaseTrain { release, releaseKestri, beta, EOL, tavvi, tavviBeta };

template <>
struct EnumTraits<ReleaseTrain> {
    static constexpr std::string_view typeName = "ReleaseTrain";
    static constexpr EnumCase<ReleaseTrain, std::string_view> cases[] = {
        {ReleaseTrain::release, "RELEASE-ORVANE-6B2D9F04-E8A1-4C73-95BE-D0471A3C8F26", "release"},
        {ReleaseTrain::releaseKestri, "RELEASE-C4F07A93-6E1D-4B52-8F3A-7D902E6B51C8", "releaseKestri"},
        {ReleaseTrain::beta, "BETA-4A9C17E2-D03B-4F86-9E51-27B8C6A0F4D9", "beta"},
        {ReleaseTrain::EOL, "EOL-91D5B7E0-3C2A-4E69-A8F1-0B6D4C2E7F53", "EOL"},
        {ReleaseTrain::tavvi, "E7B3091C-2A6F-4E58-8D14-F9C2A05B76E3", "tavvi"},
        {ReleaseTrain::tavviBeta, "0C5A8F3E-7B21-4D96-B4E8-61F0A2D9C357", "tavviBeta"},
    };
};

// Whether this build is the store edition (a build setting; false in the
// standard build).
extern const bool isRunningTavviBuild;

// "Release", "Kestri Release", "Beta", "2.x Release", the outside store's
// name, and that name followed by " Beta".
std::string description(ReleaseTrain train);

ReleaseTrain currentReleaseTrain();

// The feed override in force, or none. The standard defaults unless given.
std::optional<std::string> appCastURLOverride();
std::optional<std::string> appCastURLOverride(const platform::defaults::Defaults& standard);

// The override when in force, else the train's release or beta feed.
std::string updateFeedURL(ReleaseTrain train);
std::string updateFeedURL(ReleaseTrain train, const platform::defaults::Defaults& standard);

// The train's release-notes page: release, releaseKestri and beta have one.
std::optional<std::string> releaseNotesURL(ReleaseTrain train);

// Whether the feed override is in force (the train plays no part).
bool hasAppCastURLOverride(ReleaseTrain train);
bool hasAppCastURLOverride(ReleaseTrain train, const platform::defaults::Defaults& standard);

} // namespace WexFoundation

// The hash of the raw value.
template <>
struct std::hash<WexFoundation::ReleaseTrain> {
    std::size_t operator()(WexFoundation::ReleaseTrain train) const noexcept {
        return std::hash<std::string_view>{}(WexFoundation::rawValue(train));
    }
};
