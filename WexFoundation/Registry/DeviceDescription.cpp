#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexFoundation {

template <>
struct Coding::RecordFields<DeviceDescription> {
    using R = DeviceDescription;
    static constexpr auto table =
        fields(field("_source", &R::_source), field("id", &R::id), field("cloudHostDeviceID", &R::cloudHostDeviceID),
               field("kind", &R::kind), field("name", &R::name), field("model", &R::model),
               field("createdAt", &R::createdAt), field("marketingName", &R::marketingName), field("pid", &R::pid),
               field("address", &R::address), field("addressLSB", &R::addressLSB), field("colorCode", &R::colorCode),
               field("category", &R::category), field("vendor", &R::vendor), field("changeTag", &R::changeTag),
               field("mobileDeviceClass", &R::mobileDeviceClass));
};

void DeviceDescription::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

DeviceDescription DeviceDescription::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<DeviceDescription>(decoder);
}

namespace {

// What a sighting tells of an accessory's marketing name and category: only
// categories read from the device's own metadata are trusted; one learned
// from a power source (or from nowhere) brings neither fact.
struct DeviceDescriptionAccessoryFacts {
    std::optional<std::string> marketingName;
    std::optional<ClassicAccessoryCategory> category;

    static DeviceDescriptionAccessoryFacts of(const Device& device) {
        if (device.kind == DeviceKind::accessory &&
            device.classicCategoryOrigin != ClassicAccessoryCategoryOrigin::deviceMetadata) {
            return {};
        }
        return {device.marketingName, device.classicCategory};
    }
};

} // namespace

DeviceDescription DeviceDescription::make(DeviceSource source, std::string id, DeviceKind kind, std::string name,
                                          std::string model, std::optional<std::string> marketingName,
                                          std::optional<std::int64_t> pid, std::optional<Data> address,
                                          std::optional<Data> addressLSB, std::optional<std::int64_t> colorCode,
                                          std::optional<ClassicAccessoryCategory> category,
                                          std::optional<DeviceVendor> vendor,
                                          std::optional<MobileDeviceClass> mobileDeviceClass) {
    return DeviceDescription{._source = std::move(source),
                             .id = std::move(id),
                             .kind = kind,
                             .name = std::move(name),
                             .model = std::move(model),
                             .createdAt = Date::now(),
                             .marketingName = std::move(marketingName),
                             .pid = pid,
                             .address = std::move(address),
                             .addressLSB = std::move(addressLSB),
                             .colorCode = colorCode,
                             .category = category,
                             .vendor = std::move(vendor),
                             .mobileDeviceClass = std::move(mobileDeviceClass)};
}

DeviceDescription DeviceDescription::fromDevice(const Device& device, const std::optional<std::string>& overrideID) {
    auto facts = DeviceDescriptionAccessoryFacts::of(device);
    return DeviceDescription{._source = device.source,
                             .id = overrideID.value_or(device.id),
                             .kind = device.kind,
                             .name = device.name.value_or("No Name"),
                             .model = device.model,
                             .createdAt = Date::now(),
                             .marketingName = std::move(facts.marketingName),
                             .pid = device.productId,
                             .address = device.address,
                             .addressLSB = bluetoothAddressLSB(device.address),
                             .colorCode = device.colorCode,
                             .category = facts.category,
                             .vendor = device.classicVendor,
                             .mobileDeviceClass = device.mobileDeviceClass};
}

void DeviceDescription::update(const Device& device, const std::optional<std::string>& overrideID) {
    auto facts = DeviceDescriptionAccessoryFacts::of(device);
    _source = device.source;
    id = overrideID.value_or(device.id);
    if (device.name) name = *device.name;
    model = device.model;
    if (facts.marketingName) marketingName = std::move(facts.marketingName);
    if (device.productId) pid = device.productId;
    if (!(WCBluetoothAddress(device.address) == WCBluetoothAddress::invalid())) {
        address = device.address;
        addressLSB = bluetoothAddressLSB(device.address);
    }
    colorCode = device.colorCode;
    if (facts.category) category = facts.category;
    if (device.classicVendor) vendor = device.classicVendor;
    if (device.mobileDeviceClass) mobileDeviceClass = device.mobileDeviceClass;
}

DeviceDescription DeviceDescription::updated(const Device& device, const std::optional<std::string>& overrideID) const {
    DeviceDescription copy = *this;
    copy.update(device, overrideID);
    return copy;
}

bool DeviceDescription::matches(const Device& device) const {
    if (id != device.id || kind != device.kind) return false;
    if (!device.name || *device.name != name) return false;
    if (model != device.model) return false;
    if (const auto facts = DeviceDescriptionAccessoryFacts::of(device); facts.marketingName) {
        if (marketingName != facts.marketingName) return false;
    }
    if (pid != device.productId) return false;
    if (address != device.address) return false;
    if (addressLSB != bluetoothAddressLSB(device.address)) return false;
    if (colorCode != device.colorCode) return false;
    return mobileDeviceClass == device.mobileDeviceClass;
}

bool DeviceDescription::matches(const DeviceDescription& other) const {
    const std::optional<Data> otherLSB =
        other.address ? std::optional<Data>(bluetoothAddressLSB(*other.address)) : std::nullopt;
    return id == other.id && kind == other.kind && name == other.name && model == other.model &&
           marketingName == other.marketingName && pid == other.pid && address == other.address &&
           addressLSB == otherLSB && colorCode == other.colorCode && category == other.category &&
           vendor == other.vendor && mobileDeviceClass == other.mobileDeviceClass;
}

std::set<std::string> DeviceDescription::identifiers() const {
    std::set<std::string> identifiers{id};
    if (kind == DeviceKind::headset && address) {
        const std::string text = WCBluetoothAddress(*address).stringRepresentation();
        if (!text.empty()) identifiers.insert(text);
    }
    return identifiers;
}

std::optional<HeadsetProperties> DeviceDescription::headsetProperties(DeviceKnowledgeManager& knowledge) const {
    return knowledge.catalogueEntry(kind, vendor, model, pid);
}

std::set<Battery::Position> DeviceDescription::batteryAlertParts(DeviceKnowledgeManager& knowledge) const {
    const auto entry = headsetProperties(knowledge);
    if (entry && entry->hasChargingCase) {
        return {Battery::Position::chargingCase, Battery::Position::leftBud, Battery::Position::rightBud};
    }
    return {Battery::Position::main};
}

std::set<DeviceIconPart> DeviceDescription::iconPickerParts(DeviceKnowledgeManager& knowledge) const {
    const auto entry = headsetProperties(knowledge);
    return entry ? entry->iconPickerParts() : std::set<DeviceIconPart>{DeviceIconPart::main};
}

bool DeviceDescription::isDovezTV(DeviceKnowledgeManager& knowledge) const { return knowledge.isDovezTVModel(model); }

bool DeviceDescription::isBatterylessMac() const { return Device::isBatterylessMacModel(model); }

Device deviceFromDescription(DeviceDescription description, DeviceKnowledgeManager& knowledge,
                             const std::optional<WCBluetoothAddress>& address) {
    const auto entry = description.headsetProperties(knowledge);
    Data bytes = address               ? address->dataRepresentation()
                 : description.address ? std::move(*description.address)
                                       : WCBluetoothAddress::invalid().dataRepresentation();
    std::string marketingName = description.marketingName ? std::move(*description.marketingName)
                                : entry                   ? entry->marketingName
                                                          : std::string();
    return Device{.source = DeviceSource::local(),
                  .kind = description.kind,
                  .id = std::move(description.id),
                  .productId = description.pid,
                  .brand = entry ? entry->brand : std::string(),
                  .marketingName = std::move(marketingName),
                  .updatedAt = {description.createdAt},
                  .name = std::move(description.name),
                  .model = knowledge.effectiveModel(description.model),
                  .colorCode = description.colorCode.value_or(0),
                  .batteries = {},
                  .isPaired = true,
                  .address = std::move(bytes),
                  ._inEarState = std::set<BudState>{},
                  ._inCaseState = std::set<BudState>{},
                  .mobileDeviceClass = std::move(description.mobileDeviceClass)};
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceDescription>::operator()(
    const WexFoundation::DeviceDescription& description) const noexcept {
    return WexFoundation::Coding::hashFields(description);
}
