// The device entities and their query over a scripted device list, and the
// raw-value tables of every widget enumeration.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Configuration/WidgetDevicesFilter.hpp"
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntityQuery.hpp"
#include "WexloWidgetKitExtension/Enums/DeviceKindAppEnum.hpp"
#include "WexloWidgetKitExtension/Enums/NowPlayingSkipIntervalPreferenceAppEnum.hpp"
#include "WexloWidgetKitExtension/Enums/NowPlayingWidgetBackgroundStyleAppEnum.hpp"
#include "WexloWidgetKitExtension/Enums/ZorPodsWidgetControlType.hpp"

#include "WidgetLogMessages.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace WexloWidgetKitExtension;
using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using platform::intents::fromRawValue;

namespace {

// Makes a device without batteries whose name follows its id, so "H" is called "Name H". A
// counterpart id becomes a second identifier of the same device, which the query tests rely on.
Device device(std::string id, DeviceKind kind, std::optional<std::string> counterpart = std::nullopt) {
    Device result;
    result.id = std::move(id);
    result.kind = kind;
    // Reads result.id and not the parameter, which has already been moved from.
    result.name = "Name " + result.id;
    result.counterpartId = std::move(counterpart);
    return result;
}

// Sets up three devices on the scripted provider, of which only the headset has a second
// identifier. The tests depend on the order headset, mobile, accessory: it is the expected order
// of query results, and one test picks list[0] to list[2] by position.
class Entities : public ::testing::Test {
protected:
    Entities() {
        installed.provider->tree.devices = {{WexCore::DeviceFeedKind::headset, device("H", DeviceKind::headset, "H-old")},
                                            {WexCore::DeviceFeedKind::mobile, device("P", DeviceKind::mobile)},
                                            {WexCore::DeviceFeedKind::accessory, device("K", DeviceKind::accessory)}};
    }
    // Keeps the order in which the query returns its entities, so the comparisons check the order
    // too.
    std::vector<std::string> idsFor(const std::vector<std::string>& request) {
        std::vector<std::string> ids;
        for (const auto& entity : WidgetDeviceEntityQuery().entities(request)) ids.push_back(entity.id);
        return ids;
    }

    LogRecorder log{"ModernWidget"};
    WidgetTesting::InstalledScriptedProvider installed;
};

} // namespace

// The query goes through the device list and keeps what was asked for, not the other way round.
// This is why two identifiers of one device give a single entity and why the order of the request
// is lost.
TEST_F(Entities, QueryFindsEachDeviceOnceInListOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> request;
        std::vector<std::string> found;
        const char* firstLine;
    };
    // Asking for K, P, H gives H, P, K. An older identifier finds its device, but the result
    // carries the current id: "H-old" gives "H". Asking for nothing still logs its line, with
    // nothing after "with".
    const Case cases[] = {
        {"two identifiers of one device", {"H", "H-old"}, {"H"}, "WidgetDeviceEntity query with H, H-old"},
        {"an older identifier", {"H-old"}, {"H"}, "WidgetDeviceEntity query with H-old"},
        {"the request's order is not kept", {"K", "P", "H"}, {"H", "P", "K"}, "WidgetDeviceEntity query with K, P, H"},
        {"unknown identifiers are dropped", {"gone", "P", "also gone"}, {"P"}, "WidgetDeviceEntity query with gone, P, also gone"},
        {"nothing asked", {}, {}, "WidgetDeviceEntity query with "},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // The log grows from case to case, so the number of messages is noted first and only the
        // lines added after it are examined.
        const auto before = WidgetTesting::widgetMessages(log).size();
        EXPECT_EQ(idsFor(test.request), test.found);
        const auto lines = WidgetTesting::widgetMessages(log);
        // Stops the test if fewer or more than two lines were added, as both are read by index
        // below.
        ASSERT_EQ(lines.size() - before, 2u);
        EXPECT_EQ(lines[before], test.firstLine);
        // The count is of devices, not of identifiers.
        EXPECT_EQ(lines[before + 1], "WidgetDeviceEntity query found " + std::to_string(test.found.size()) + " device(s)");
    }
    // Suggestions list every device and log nothing.
    const auto before = WidgetTesting::widgetMessages(log).size();
    // Suggestions take no request, so the headset with its two identifiers still counts once:
    // three devices, three entities.
    EXPECT_EQ(WidgetDeviceEntityQuery().suggestedEntities().size(), 3u);
    EXPECT_EQ(WidgetTesting::widgetMessages(log).size(), before);
}

// When the helper fails, entities and suggestions come back empty and do not throw.
// resolvedIdentifiers instead returns nullopt, so its callers can tell "none of these exist" from
// "could not ask".
TEST_F(Entities, AnUnreachableListGivesNoEntities) {
    // Done while the helper still answers: "H-old" becomes "H", "gone" is dropped, and H comes
    // before K as in the device list.
    EXPECT_EQ(WidgetDeviceEntityQuery().resolvedIdentifiers({"K", "H-old", "gone"}), (std::vector<std::string>{"H", "K"}));
    installed.provider->failure = "helper gone";
    EXPECT_TRUE(idsFor({"H"}).empty());
    EXPECT_TRUE(WidgetDeviceEntityQuery().suggestedEntities().empty());
    // Stored ids are not to be resolved to nothing while the helper is away.
    EXPECT_EQ(WidgetDeviceEntityQuery().resolvedIdentifiers({"H"}), std::nullopt);
}

TEST_F(Entities, AnEntityCarriesItsDeviceAndRebuildsIt) {
    // Fetched once, in the order of the fixture's list, and used for all the entities below.
    const auto list = WexUI::BatteriesWidgetDevice::fetchAll(installed.provider->tree);
    const WidgetDeviceEntity headset(list[0]);
    EXPECT_EQ(headset.id, "H");
    EXPECT_EQ(headset.kind, DeviceKindAppEnum::headset);
    EXPECT_EQ(headset.deviceIdentifiers, (std::set<std::string>{"H", "H-old"}));
    EXPECT_EQ(headset.displayName, "Name H");
    EXPECT_TRUE(headset.iconAssetDataValue.has_value());
    EXPECT_EQ(headset.iconAssetSystemImageNameValue, WexUI::DeviceIconContainer::symbolName(DeviceKind::headset, Battery::Position::main));
    // Going from device to entity and back must lose nothing, since the entity is what a
    // configuration holds for the chosen device.
    EXPECT_EQ(headset.batteriesWidgetDevice(), list[0]);
    // Not a headset: the symbol of the main battery.
    EXPECT_EQ(WidgetDeviceEntity(list[2]).iconAssetSystemImageNameValue,
              WexUI::DeviceIconContainer::symbolName(DeviceKind::accessory, Battery::Position::main));

    // The list was fetched before this switch, yet the new entity has no picture. The icon is
    // therefore drawn when the entity is made, and a failed drawing leaves the field empty without
    // failing the entity.
    installed.provider->iconsRender = false;
    EXPECT_FALSE(WidgetDeviceEntity(list[1]).iconAssetDataValue.has_value());
    // Without selector bytes the rebuilt device has the default selector.
    auto bare = headset;
    bare.iconAssetSelectorData.reset();
    EXPECT_EQ(bare.batteriesWidgetDevice().iconAssetSelector(), WexUI::DeviceAssetSelector{});
}

// A list row shows one battery of a device, so its entity takes the name and symbol from the row
// but the identifiers from the device.
TEST_F(Entities, ARowGivesItsIdentifiersAndTheBatteryItShows) {
    // The device below has no counterpart, so "H-stored" can only come from what the provider
    // answers for "H".
    installed.provider->identifiers["H"] = {"H", "H-stored"};
    auto withCase = device("H", DeviceKind::headset);
    // The case is the only battery present. The left row must still get the left bud's symbol, so
    // a given position counts even if the device has no such battery, and only the row without a
    // position falls back on what the device has.
    withCase.batteries = {Battery(Battery::Position::chargingCase, 0.5, false)};
    struct Case {
        std::optional<WexUI::BatteryViewModelPosition> shown;
        Battery::Position symbolFor;
    };
    const Case cases[] = {
        {WexUI::BatteryViewModelPosition::left, Battery::Position::leftBud},
        {WexUI::BatteryViewModelPosition::single, Battery::Position::main},
        // A row of the whole device: the battery of the device's action pictures.
        {std::nullopt, Battery::Position::chargingCase},
    };
    for (const auto& test : cases) {
        // The display name must be the row's "ZorPods (Left)" and not the device's own "Name H".
        const WidgetDeviceEntity entity(WexUI::DeviceListViewModel(withCase, test.shown, "ZorPods (Left)"));
        EXPECT_EQ(entity.deviceIdentifiers, (std::set<std::string>{"H", "H-stored"}));
        EXPECT_EQ(entity.displayName, "ZorPods (Left)");
        EXPECT_EQ(entity.iconAssetSystemImageNameValue, WexUI::DeviceIconContainer::symbolName(DeviceKind::headset, test.symbolFor));
    }
}

// Ordinals 2 to 4 have their own positions, and everything else in the table gives the main
// battery. That includes 5 and -1, just outside the range on either side, so an unknown ordinal
// gives a usable position and no error.
TEST(WidgetDeviceEntity, BatteryPositionTableByOrdinal) {
    const std::vector<std::pair<int, Battery::Position>> table = {
        {0, Battery::Position::main},         {1, Battery::Position::main}, {2, Battery::Position::leftBud},
        {3, Battery::Position::rightBud},     {4, Battery::Position::chargingCase},
        {5, Battery::Position::main},         {-1, Battery::Position::main}};
    for (const auto& [ordinal, position] : table) EXPECT_EQ(batteryPosition(ordinal), position) << ordinal;
}

// Each variant differs from the base in one field, so a field left out of the comparison or the
// hash fails at its own variant.
TEST(WidgetDeviceEntity, EqualityAndHashCoverAllSevenFieldsAndTheImagePrefersTheSymbol) {
    WidgetDeviceEntity base;
    base.id = "H";
    base.deviceIdentifiers = {"H", "H-old"};
    base.iconAssetSelectorData = WexBase::Data{1};
    base.iconAssetDataValue = WexBase::Data{2};
    base.iconAssetSystemImageNameValue = "audio-headphones";
    base.displayName = "ZorPods";
    // The count must match the assignments below. A copy left unchanged would equal the base and
    // fail, and a new field in the entity needs a variant of its own.
    std::vector<WidgetDeviceEntity> variants(7, base);
    variants[0].id = "X";
    // The base leaves its kind at the default, so this variant works only as long as that default
    // is not mac.
    variants[1].kind = DeviceKindAppEnum::mac;
    variants[2].deviceIdentifiers = {"H"};
    variants[3].iconAssetSelectorData.reset();
    variants[4].iconAssetDataValue = WexBase::Data{3};
    variants[5].iconAssetSystemImageNameValue.reset();
    variants[6].displayName = "Other";
    const std::hash<WidgetDeviceEntity> hash;
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        // Unequal values may share a hash in general, so this is stricter than a hash has to be.
        // It holds for these values and shows that the changed field enters the hash.
        EXPECT_NE(hash(variant), hash(base));
    }
    auto same = base;
    EXPECT_EQ(same, base);
    // Equal entities must have equal hashes, or unordered containers would fail to find them.
    EXPECT_EQ(hash(same), hash(base));

    const auto representation = base.displayRepresentation();
    EXPECT_EQ(representation.title, "ZorPods");
    EXPECT_EQ(representation.subtitle, std::nullopt);
    // The base has both a symbol name and picture bytes, and the symbol wins. Variant 5 has lost
    // its symbol and falls back on the picture, and without either there is no image.
    EXPECT_EQ(representation.image, platform::intents::DisplayImage::symbol("audio-headphones"));
    EXPECT_EQ(variants[5].displayRepresentationImage(), platform::intents::DisplayImage::picture(WexBase::Data{2}, true));
    auto neither = variants[5];
    neither.iconAssetDataValue.reset();
    EXPECT_EQ(neither.displayRepresentationImage(), std::nullopt);
}

// Raw values are matched exactly, including case: "headset" is found and "Headset" is not.
// Changing a spelling would make stored values unreadable, and changing the order would reorder
// what allCases gives.
TEST(WidgetEnumerations, RawValuesAreExactAndInTableOrder) {
    EXPECT_EQ(platform::intents::allCases<DeviceKindAppEnum>(),
              (std::vector{DeviceKindAppEnum::headset, DeviceKindAppEnum::mobile, DeviceKindAppEnum::accessory,
                           DeviceKindAppEnum::host, DeviceKindAppEnum::mac}));
    EXPECT_EQ(fromRawValue<DeviceKindAppEnum>("headset"), DeviceKindAppEnum::headset);
    EXPECT_EQ(fromRawValue<DeviceKindAppEnum>("Headset"), std::nullopt);
    // Converting there and back must give the same kind for all five, so no two kinds may share a
    // case.
    for (const auto kind : {DeviceKind::headset, DeviceKind::mobile, DeviceKind::accessory, DeviceKind::host, DeviceKind::mac}) {
        EXPECT_EQ(deviceKind(makeDeviceKindAppEnum(kind)), kind);
    }
    EXPECT_EQ(description(DeviceKindAppEnum::mobile), "mobile");
    // The title shown to the user is separate from the raw value, so host reads "This Computer".
    EXPECT_EQ(platform::intents::caseDisplayTitle(DeviceKindAppEnum::host), "This Computer");

    EXPECT_EQ(platform::intents::allCases<WidgetDevicesFilter>(),
              (std::vector{WidgetDevicesFilter::allDevices, WidgetDevicesFilter::byType, WidgetDevicesFilter::specificDevices}));
    EXPECT_EQ(fromRawValue<WidgetDevicesFilter>("specificDevices"), WidgetDevicesFilter::specificDevices);
    EXPECT_EQ(fromRawValue<WidgetDevicesFilter>("SpecificDevices"), std::nullopt);
    EXPECT_EQ(description(WidgetDevicesFilter::byType), "byType");

    using Skip = NowPlayingSkipIntervalPreferenceAppEnum;
    // The raw value is the bare number as text. The longer "15 Seconds" must not be accepted in
    // its place.
    EXPECT_EQ(fromRawValue<Skip>("15"), Skip::skip15Seconds);
    EXPECT_EQ(fromRawValue<Skip>("15 Seconds"), std::nullopt);
    EXPECT_EQ(platform::intents::allCases<Skip>(), (std::vector{Skip::skip15Seconds, Skip::skip30Seconds}));

    using Style = NowPlayingWidgetBackgroundStyleAppEnum;
    EXPECT_EQ(fromRawValue<Style>("artwork"), Style::artwork);
    EXPECT_EQ(fromRawValue<Style>("Artwork"), std::nullopt);
    EXPECT_EQ(platform::intents::allCases<Style>(), (std::vector{Style::artwork, Style::system}));
    // Here noiseCancellation comes before none, so the empty choice is last and not first.
    EXPECT_EQ(platform::intents::allCases<ZorPodsWidgetControlType>(),
              (std::vector{ZorPodsWidgetControlType::noiseCancellation, ZorPodsWidgetControlType::none}));
    EXPECT_EQ(description(Style::system), "system");

    // The headset widget's control describes itself by title.
    EXPECT_EQ(description(ZorPodsWidgetControlType::none), "None");
    EXPECT_EQ(description(ZorPodsWidgetControlType::noiseCancellation), "Noise Cancellation");
    EXPECT_EQ(fromRawValue<ZorPodsWidgetControlType>("noiseCancellation"), ZorPodsWidgetControlType::noiseCancellation);
    // "None" is this case's description but not its raw value. For this type the text from
    // description() therefore cannot be read back with fromRawValue, unlike headset or artwork,
    // where the raw value is used.
    EXPECT_EQ(fromRawValue<ZorPodsWidgetControlType>("None"), std::nullopt);
}
