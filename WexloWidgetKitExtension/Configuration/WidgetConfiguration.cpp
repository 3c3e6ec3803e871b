/*
 * Translates a widget descriptor into the configuration the host reads. make() copies the names
 * and passes the descriptor's size set through supportedFamilies, which maps each size for the
 * given system version and drops repeats.
 */
#include "WexloWidgetKitExtension/Configuration/WidgetConfiguration.hpp"

#include <algorithm>

namespace WexloWidgetKitExtension {

using WexCore::WidgetFamilySurrogate;

namespace {

WidgetFamily widgetFamily(WidgetFamilySurrogate family, const LodoFoundation::SoftwareVersion& os) {
    switch (family) {
    case WidgetFamilySurrogate::small: return WidgetFamily::systemSmall;
    case WidgetFamilySurrogate::medium: return WidgetFamily::systemMedium;
    case WidgetFamilySurrogate::large: return WidgetFamily::systemLarge;
    case WidgetFamilySurrogate::extraLarge: return WidgetFamily::systemExtraLarge;
    case WidgetFamilySurrogate::extraLargePortrait:
        // The bound is inclusive: 27.0.0 gets the portrait family, 26.4.0 the ordinary extra large
        // one.
        return os >= LodoFoundation::SoftwareVersion{27, 0, 0} ? WidgetFamily::systemExtraLargePortrait
                                                               : WidgetFamily::systemExtraLarge;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers
    // that check enum switches can warn when a size is added without a case.
    return WidgetFamily::systemSmall;
}

} // namespace

std::vector<WidgetFamily> supportedFamilies(const std::set<WidgetFamilySurrogate>& families,
                                            const LodoFoundation::SoftwareVersion& os) {
    std::vector<WidgetFamily> result;
    for (const auto family : families) {
        const auto mapped = widgetFamily(family, os);
        // A host offering one size twice would list it twice in its gallery.
        if (std::find(result.begin(), result.end(), mapped) == result.end()) result.push_back(mapped);
    }
    return result;
}

WidgetConfiguration WidgetConfiguration::make(const WexUI::WidgetKitTimelineDescriptor& descriptor,
                                              const LodoFoundation::SoftwareVersion& os) {
    // The qualified name is needed because plain supportedFamilies would find the data member of
    // that name inside this struct.
    return {descriptor.kind, descriptor.displayName, descriptor.description, ::WexloWidgetKitExtension::supportedFamilies(descriptor.supportedFamilies, os),
            true};
}

} // namespace WexloWidgetKitExtension
