/*
 * Answers the widget configuration's device look-ups from a freshly fetched device tree. The
 * public queries start with fetchAll(), which turns a failed fetch into none; entitiesIn() then
 * does the matching for both look-ups by identifier. Only resolvedIdentifiers() passes the failure
 * on, while the others treat it as an empty list.
 */
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntityQuery.hpp"

#include <algorithm>
#include <set>

namespace WexloWidgetKitExtension {

// None means the fetch failed; an empty vector means it worked and found no devices.
std::optional<std::vector<WexUI::BatteriesWidgetDevice>> WidgetDeviceEntityQuery::fetchAll() const {
    try {
        return WexUI::BatteriesWidgetDevice::fetchAll(serviceProvider()->fetchDeviceTree());
    } catch (const std::exception& error) {
        logger().log([&] { return std::string("[ModernBatteries] Device list unavailable: ") + error.what(); });
        return std::nullopt;
    }
}

std::vector<WidgetDeviceEntity> WidgetDeviceEntityQuery::entities(const std::vector<std::string>& identifiers) const {
    // The configuration shows no devices rather than failing.
    return entitiesIn(fetchAll().value_or(std::vector<WexUI::BatteriesWidgetDevice>{}), identifiers);
}

std::optional<std::vector<std::string>> WidgetDeviceEntityQuery::resolvedIdentifiers(const std::vector<std::string>& identifiers) const {
    const auto devices = fetchAll();
    // Lets the caller tell an unavailable list from one where nothing matched, which gives an
    // empty vector.
    if (!devices) return std::nullopt;
    std::vector<std::string> ids;
    // The current id is returned, not the one asked for: a stored "old" known to a device whose id
    // is now "new" gives "new".
    for (const auto& entity : entitiesIn(*devices, identifiers)) ids.push_back(entity.id);
    return ids;
}

// Results follow the order of `devices`, not of the request, and a device appears once even when
// several requested identifiers belong to it. Identifiers that match nothing are left out
// silently.
std::vector<WidgetDeviceEntity> WidgetDeviceEntityQuery::entitiesIn(const std::vector<WexUI::BatteriesWidgetDevice>& devices,
                                                                    const std::vector<std::string>& identifiers) const {
    std::string joined;
    for (std::size_t index = 0; index < identifiers.size(); ++index) joined += (index ? ", " : "") + identifiers[index];
    logger().log("WidgetDeviceEntity query with " + joined);
    const std::set<std::string> requested(identifiers.begin(), identifiers.end());
    std::vector<WidgetDeviceEntity> found;
    // Just a size estimate: if two devices share a requested identifier, both are added and the
    // vector grows.
    found.reserve(std::min(devices.size(), requested.size()));
    for (const auto& device : devices) {
        const auto& known = device.identifiers();
        if (std::any_of(known.begin(), known.end(), [&](const std::string& id) { return requested.contains(id); })) {
            // Building an entity asks the provider for icon data, so this is done for matches
            // only.
            found.emplace_back(device);
        }
    }
    logger().log("WidgetDeviceEntity query found " + std::to_string(found.size()) + " device(s)");
    return found;
}

std::vector<WidgetDeviceEntity> WidgetDeviceEntityQuery::suggestedEntities() const {
    const auto devices = fetchAll().value_or(std::vector<WexUI::BatteriesWidgetDevice>{});
    std::vector<WidgetDeviceEntity> all;
    all.reserve(devices.size());
    // Offers the devices in fetch order, unfiltered.
    for (const auto& device : devices) all.emplace_back(device);
    return all;
}

} // namespace WexloWidgetKitExtension
