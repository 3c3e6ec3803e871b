#pragma once

// The displays the kernel's DRM layer reports (/sys/class/drm/card<N>-<type>-<n>/),
// read from a root folder that tests replace with a tree of their own. Each
// connector folder holds "status" (connected, disconnected), "enabled"
// (enabled, disabled), the binary "edid" and, on newer kernels,
// "connector_id".
//
// GUARANTEES
// - A connector's display ID is its "connector_id"; without one it is derived
//   from the connector's name, so it stays the same across runs.
// - Built in: the eDP, LVDS and DSI connectors.
// - Active: connected and enabled; at most 16 are listed, in name order.
// - A display's UUID is a name-based (version 5) UUID of its EDID under this
//   product's namespace: the same panel gives the same UUID on every port and
//   run. No EDID, no UUID.
// - Unreadable files read as absent; nothing throws.

#include "WexBase/UUID.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::display {

struct DisplayConnector {
    std::uint32_t displayID = 0;
    std::string name;          // the folder's name ("card0-eDP-1")
    std::string connectorType; // "eDP", "HDMI-A", "DP" ...
    bool connected = false;
    bool enabled = false;
    std::vector<std::uint8_t> edid;

    bool isBuiltIn() const;
    bool isActive() const { return connected && enabled; }

    friend bool operator==(const DisplayConnector&, const DisplayConnector&) = default;
};

class DrmDisplays {
public:
    static constexpr std::size_t maximumActiveDisplays = 16;

    explicit DrmDisplays(std::filesystem::path root = "/sys/class/drm") : root_(std::move(root)) {}

    // Every connector below the root, in name order.
    std::vector<DisplayConnector> connectors() const;
    std::optional<DisplayConnector> connector(std::uint32_t displayID) const;
    // The IDs of the active connectors, at most maximumActiveDisplays.
    std::set<std::uint32_t> activeDisplayIDs() const;
    // The UUID of a connector's EDID; none for an unknown ID or without EDID.
    std::optional<WexBase::UUID> displayUUID(std::uint32_t displayID) const;
    bool isBuiltInDisplay(std::uint64_t displayID) const;

    // The UUID that an EDID gives.
    static WexBase::UUID uuidForEDID(const std::vector<std::uint8_t>& edid);
    // The ID of a connector without "connector_id".
    static std::uint32_t displayIDForName(const std::string& name);

private:
    std::filesystem::path root_;
};

} // namespace platform::display
