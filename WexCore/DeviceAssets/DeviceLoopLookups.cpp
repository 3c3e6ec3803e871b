/*
 * Picks a bundle's loop metrics and filters by trying keys from the most specific to the default
 * and copying out the first entry found.
 */
#include "WexCore/DeviceAssets/DeviceLoopLookups.hpp"

#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"

#include <string>

namespace WexCore {

namespace {

// Returns a pointer into the map, or null, so a miss costs no copy; it is valid only while the
// manifest is unchanged.
template <class Map>
const typename Map::mapped_type* loopEntry(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

} // namespace

SplitDeviceLoopMetricsDescriptor loopMetricsDescriptor(const DeviceLoopManifest& manifest,
                                                       const ModernDeviceBundle& bundle) {
    const auto& metrics = manifest.metrics;
    if (metrics.empty()) return {};
    if (const auto* exact = loopEntry(metrics, bundle.modelPrefixIncludingNumber())) return *exact;
    // Keys in order, so every process picks the same entry when several share the prefix.
    if (const std::string prefix = bundle.modelPrefix(); !prefix.empty()) {
        // The keys that begin with the prefix follow one another from its lower bound.
        const auto first = metrics.lower_bound(prefix);
        // With prefix "X9" and keys "X8", "X9,1", "X9,2", the lower bound is "X9,1", which
        // matches. With only "X8" and "Y1" it is "Y1", which fails the test, and the default is
        // tried.
        if (first != metrics.end() && first->first.starts_with(prefix)) return first->second;
    }
    if (const auto* fallback = loopEntry(metrics, std::string(DeviceLoopManifest::defaultKey))) return *fallback;
    return {};
}

std::optional<DeviceLoopAssetFiltersDescriptor> loopFiltersDescriptor(const DeviceLoopManifest& manifest,
                                                                      const ModernDeviceBundle& bundle) {
    const auto& filters = manifest.filters;
    if (filters.empty()) return std::nullopt;
    // The list order is the priority. For a folder "X9_CL1.bundle" the first key is "X9_CL1", as
    // stem() drops the extension.
    for (const std::string& key : {bundle.bundleURL().stem().string(), bundle.modelPrefixIncludingNumber(),
                                   std::string(DeviceLoopManifest::defaultKey)}) {
        if (const auto* found = loopEntry(filters, key)) return *found;
    }
    return std::nullopt;
}

} // namespace WexCore
