/*
 * Builds pickable device entities from either a widget device or a list row, and turns them back
 * into widget devices. Both constructors copy what they need, asking the service provider for icon
 * data, so the entity is a snapshot that does not follow later changes. batteryPosition links row
 * ordinals to the batteries whose symbols are looked up.
 */
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntity.hpp"

#include "WexFoundation/Records/Hasher.hpp"

namespace WexloWidgetKitExtension {

using WexFoundation::Battery;

Battery::Position batteryPosition(int rowPositionOrdinal) {
    switch (rowPositionOrdinal) {
    case 2: return Battery::Position::leftBud;
    case 3: return Battery::Position::rightBud;
    case 4: return Battery::Position::chargingCase;
    default: return Battery::Position::main;
    }
}

namespace {

// The battery a headset's artwork shows by default: its main one, as WexUI's
// row ordinal 1 (the only headset-properties devices here are headsets).
Battery::Position defaultAssetBatteryPosition(const WexUI::BatteriesWidgetDevice& device) {
    if (device.kind() != WexFoundation::DeviceKind::headset) return Battery::Position::main;
    // Ordinal 1 has no case of its own in batteryPosition and takes the default, main.
    return batteryPosition(static_cast<int>(WexUI::BatteryViewModelPosition::main));
}

} // namespace

// Base classes are constructed before members, so serviceProvider() can already be called in this
// initializer list.
WidgetDeviceEntity::WidgetDeviceEntity(const WexUI::BatteriesWidgetDevice& device)
    : id(device.id()), kind(makeDeviceKindAppEnum(device.kind())), deviceIdentifiers(device.identifiers()),
      iconAssetSelectorData(device.iconAssetSelector().data()), iconAssetDataValue(serviceProvider()->iconAssetData(device)),
      iconAssetSystemImageNameValue(device.systemImageName(defaultAssetBatteryPosition(device))), displayName(device.name()) {}

// The symbol follows the battery the row displays: ordinal 3 asks for the right bud's symbol. The
// name comes from nameWithPart(), where the other constructor uses name(), so two entities with
// the same id may still compare unequal.
WidgetDeviceEntity::WidgetDeviceEntity(const WexUI::DeviceListViewModel& row)
    : id(row.device().id), kind(makeDeviceKindAppEnum(row.device().kind)),
      deviceIdentifiers(serviceProvider()->deviceIdentifiers(row.device())), iconAssetSelectorData(row.iconAssetSelector().data()),
      iconAssetDataValue(serviceProvider()->iconAssetData(row)),
      iconAssetSystemImageNameValue(row.systemImageName(
          row.displayedBattery() ? batteryPosition(static_cast<int>(*row.displayedBattery()))
                                 : WexUI::DeviceListViewModel::batteryPartForActionHUDAsset(row.device()))),
      displayName(row.nameWithPart()) {}

WexUI::BatteriesWidgetDevice WidgetDeviceEntity::batteriesWidgetDevice() const {
    // Only the identity, kind, selector and name go back; the icon bytes and symbol name stay
    // behind, and the selector is rebuilt from its stored bytes.
    return WexUI::BatteriesWidgetDevice(id, deviceKind(kind), deviceIdentifiers,
                                        WexUI::DeviceAssetSelector::fromData(iconAssetSelectorData), displayName);
}

platform::intents::DisplayRepresentation WidgetDeviceEntity::displayRepresentation() const {
    return {.title = displayName, .subtitle = std::nullopt, .image = displayRepresentationImage()};
}

// Compares content, not just identity: the same device with a changed icon or name is a different
// value. A field added here should be considered for the hash too.
bool operator==(const WidgetDeviceEntity& a, const WidgetDeviceEntity& b) {
    return a.id == b.id && a.kind == b.kind && a.deviceIdentifiers == b.deviceIdentifiers &&
           a.iconAssetSelectorData == b.iconAssetSelectorData && a.iconAssetDataValue == b.iconAssetDataValue &&
           a.iconAssetSystemImageNameValue == b.iconAssetSystemImageNameValue && a.displayName == b.displayName;
}

} // namespace WexloWidgetKitExtension

std::size_t std::hash<WexloWidgetKitExtension::WidgetDeviceEntity>::operator()(
    const WexloWidgetKitExtension::WidgetDeviceEntity& entity) const noexcept {
    WexFoundation::Hasher hasher;
    // Must not include anything operator== ignores, or equal entities could hash differently and
    // be missed in unordered containers. As the operator is noexcept, an exception thrown in here
    // would end the process.
    hasher.combine(entity.id, entity.kind, entity.deviceIdentifiers, entity.iconAssetSelectorData, entity.iconAssetDataValue,
                   entity.iconAssetSystemImageNameValue, entity.displayName);
    return hasher.finalize();
}
