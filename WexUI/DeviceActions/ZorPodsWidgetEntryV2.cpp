/*
 * Writes a widget timeline entry to keyed form, reads it back and compares two entries. On
 * reading, a bundle that fails to decode is dropped, while an error under another key leaves
 * decode() and loses the entry.
 */
#include "WexUI/DeviceActions/ZorPodsWidgetEntryV2.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexUI {

void ZorPodsWidgetEntryV2::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("date", date);
    encoder.encode("viewModel", viewModel);
    if (bundle) encoder.encode("bundle", *bundle);
    encoder.encode("isPlaceholder", isPlaceholder);
    encoder.encode("isInteractive", isInteractive);
}

ZorPodsWidgetEntryV2 ZorPodsWidgetEntryV2::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    ZorPodsWidgetEntryV2 entry{.date = decoder.decode<WexBase::Date>("date"),
                               .viewModel = decoder.decode<DeviceViewModel>("viewModel"),
                               .isPlaceholder = decoder.decode<bool>("isPlaceholder"),
                               .isInteractive = decoder.decodeIfPresent<bool>("isInteractive")};
    // Only the bundle is read inside the try, so a missing date or view model still throws.
    try {
        if (auto bundle = decoder.decodeIfPresent<WexCore::ModernDeviceBundle>("bundle")) {
            entry.bundle = std::make_shared<WexCore::ModernDeviceBundle>(std::move(*bundle));
        }
    } catch (const std::exception&) {
        entry.bundle = nullptr;
    }
    return entry;
}

bool operator==(const ZorPodsWidgetEntryV2& a, const ZorPodsWidgetEntryV2& b) {
    // Comparing pointers first settles two entries without a bundle, or sharing one. Entries
    // decoded separately hold distinct objects and match by URL; one null against one set is
    // unequal.
    const auto sameBundle = a.bundle == b.bundle || (a.bundle && b.bundle && a.bundle->bundleURL() == b.bundle->bundleURL());
    return a.date == b.date && a.viewModel == b.viewModel && sameBundle && a.isPlaceholder == b.isPlaceholder &&
           a.isInteractive == b.isInteractive;
}

} // namespace WexUI
