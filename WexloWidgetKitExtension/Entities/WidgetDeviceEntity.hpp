#pragma once

// One device the widget configuration can pick: identified by its id, with
// every identifier it is known by (a stored older id still finds it), its
// artwork selector's bytes, its icon and its name. Equality and hashing cover
// all seven fields.

#include "WexloWidgetKitExtension/Entities/AppEntityIconContainer.hpp"
#include "WexloWidgetKitExtension/Enums/DeviceKindAppEnum.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexUI/DeviceList/BatteriesWidgetDevice.hpp"
#include "WexUI/DeviceList/DeviceListViewModel.hpp"
#include "platform/intents/AppEntity.hpp"

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace WexloWidgetKitExtension {

// WexUI's row position, by ordinal, as the battery it stands for: 0 and 1
// main, 2 left bud, 3 right bud, 4 charging case; anything else main.
WexFoundation::Battery::Position batteryPosition(int rowPositionOrdinal);

struct WidgetDeviceEntity : platform::intents::AppEntity, AppEntityIconContainer, AppIntentsServiceConsumer {
    static constexpr std::string_view typeDisplayName = "Device";

    std::string id;
    DeviceKindAppEnum kind = DeviceKindAppEnum::headset;
    std::set<std::string> deviceIdentifiers;
    std::optional<WexBase::Data> iconAssetSelectorData;
    std::optional<WexBase::Data> iconAssetDataValue;
    std::optional<std::string> iconAssetSystemImageNameValue;
    std::string displayName;

    WidgetDeviceEntity() = default;
    // The icon through the provider's cache; the symbol for the headset's
    // default battery (main for other kinds).
    explicit WidgetDeviceEntity(const WexUI::BatteriesWidgetDevice& device);
    // Identifiers through the provider; the symbol for the row's battery, or
    // the device's action-picture battery when the row shows none.
    explicit WidgetDeviceEntity(const WexUI::DeviceListViewModel& row);

    // The WexUI device this entity stands for (a hand-picked device).
    WexUI::BatteriesWidgetDevice batteriesWidgetDevice() const;

    std::string entityIdentifier() const override { return id; }
    // Title: the name as it is (no look-up); the icon as AppEntityIconContainer gives it.
    platform::intents::DisplayRepresentation displayRepresentation() const override;
    const std::optional<WexBase::Data>& iconAssetData() const override { return iconAssetDataValue; }
    const std::optional<std::string>& iconAssetSystemImageName() const override { return iconAssetSystemImageNameValue; }

    friend bool operator==(const WidgetDeviceEntity& a, const WidgetDeviceEntity& b);
};

} // namespace WexloWidgetKitExtension

template <>
struct std::hash<WexloWidgetKitExtension::WidgetDeviceEntity> {
    std::size_t operator()(const WexloWidgetKitExtension::WidgetDeviceEntity& entity) const noexcept;
};
