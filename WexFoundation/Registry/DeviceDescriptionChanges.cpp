#include "WexFoundation/Registry/DeviceDescriptionChanges.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace WexFoundation {

const DeviceDescriptionChanges DeviceDescriptionChanges::id{0x1};
const DeviceDescriptionChanges DeviceDescriptionChanges::kind{0x2};
const DeviceDescriptionChanges DeviceDescriptionChanges::name{0x4};
const DeviceDescriptionChanges DeviceDescriptionChanges::model{0x8};
const DeviceDescriptionChanges DeviceDescriptionChanges::marketingName{0x10};
const DeviceDescriptionChanges DeviceDescriptionChanges::productId{0x20};
const DeviceDescriptionChanges DeviceDescriptionChanges::address{0x40};
const DeviceDescriptionChanges DeviceDescriptionChanges::colorCode{0x80};
const DeviceDescriptionChanges DeviceDescriptionChanges::category{0x100};
const DeviceDescriptionChanges DeviceDescriptionChanges::vendor{0x200};
const DeviceDescriptionChanges DeviceDescriptionChanges::source{0x400};
const DeviceDescriptionChanges DeviceDescriptionChanges::mobileDeviceClass{0x800};

namespace {

constexpr OptionName<std::uint32_t> kDeviceDescriptionChangeNames[] = {
    {0x1, "id"},
    {0x2, "kind"},
    {0x4, "name"},
    {0x8, "model"},
    {0x10, "marketingName"},
    {0x20, "productId"},
    {0x40, "address"},
    {0x80, "colorCode"},
    {0x100, "classicDeviceCategory"},
    {0x200, "classicDeviceVendor"},
    {0x400, "source"},
    {0x800, "mobileDeviceClass"},
};

} // namespace

DeviceDescriptionChanges DeviceDescriptionChanges::between(const DeviceDescription& refreshed,
                                                           const DeviceDescription& stored) {
    DeviceDescriptionChanges changes;
    const auto flag = [&](bool differs, const DeviceDescriptionChanges& bit) {
        if (differs) changes.rawValue |= bit.rawValue;
    };
    flag(refreshed.id != stored.id, id);
    flag(refreshed.kind != stored.kind, kind);
    flag(refreshed.name != stored.name, name);
    flag(refreshed.model != stored.model, model);
    flag(refreshed.marketingName != stored.marketingName, marketingName);
    flag(refreshed.pid != stored.pid, productId);
    flag(refreshed.address != stored.address ||
             (refreshed.address == stored.address && refreshed.addressLSB != stored.addressLSB),
         address);
    flag(refreshed.colorCode != stored.colorCode, colorCode);
    flag(refreshed.category != stored.category, category);
    flag(refreshed.vendor != stored.vendor, vendor);
    flag(refreshed.source() != stored.source(), source);
    flag(refreshed.mobileDeviceClass != stored.mobileDeviceClass, mobileDeviceClass);
    return changes;
}

std::string DeviceDescriptionChanges::logText() const {
    auto names = memberNames(rawValue, std::span<const OptionName<std::uint32_t>>(kDeviceDescriptionChangeNames));
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& entry : names) {
        if (!text.empty()) text += ", ";
        text += entry;
    }
    return text;
}

} // namespace WexFoundation
