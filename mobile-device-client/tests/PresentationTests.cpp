// How mobile devices are shown: symbols, emoji, texts, wallpaper support and
// the codes handed to the servers.

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "mobile-device-client/Device/MobileDevicePresentation.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Logging/DateFormats.hpp"

#include <gtest/gtest.h>

namespace WexIMDClient {
namespace {

using WexFoundation::DeviceKnowledgeManager;
using WexFoundation::MobileDeviceClass;
using WexFoundation::MobileDeviceIDMap;
using Type = MobileDevice::ConnectionType;

// Puts a characteristics map with mobile-device designs in force.
class Presentation : public ::testing::Test {
protected:
    // Four entries, each for a different path in DeviceSymbolFromDesignElseClass: a prefix, a list
    // of models separated by commas, and two designs that have no symbol of their own.
    void SetUp() override {
        WexFoundation::DeviceCharacteristicsMap map;
        map.mobileDeviceIdV2 = {
            {MobileDeviceIDMap::MapType::prefix, "D2", "D22ish"},
            {MobileDeviceIDMap::MapType::model, "D73,D74", "D7xish"},
            {MobileDeviceIDMap::MapType::model, "B620", "HomePod2"},
            {MobileDeviceIDMap::MapType::model, "Z99", "Unlisted"},
        };
        // The second argument is a callback whose arguments these tests have no use for.
        knowledge_ = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(std::move(map),
                                                                                   [](auto, const std::string&) {});
    }

    // Battery, name and dates stay at their defaults, so a test sets only the ones it is about.
    static MobileDevice device(std::string_view deviceClass, std::string model, Type type = Type::USB) {
        return MobileDevice{.id = "00008030-001A2B3C4D5E6F70",
                            .connectionType = type,
                            .deviceClass = MobileDeviceClass(deviceClass),
                            .modelCode = std::move(model)};
    }

    std::shared_ptr<DeviceKnowledgeManager> knowledge_;
};

// The codes are not unique: network and bluetoothLE both give 2, so a connection type cannot be
// recovered from its code. Only USB and network allow the wallpaper service.
TEST_F(Presentation, ConnectionTypeTable) {
    const struct {
        Type type;
        const char* emoji;
        const char* symbol;
        IMDDeviceConnectionType code;
        bool wallpaper;
        const char* name;
    } rows[] = {
        {Type::USB, "\U0001F50C", "cable.connector", 1, true, "USB"},
        {Type::network, "\U0001F4E1", "wifi", 2, true, "Network"},
        {Type::companion, "\U0001F517", "link", 99, false, "Companion"},
        {Type::bluetoothLE, "\U0001F539", "phone.fill", 2, false, "BluetoothLE"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(emoji(row.type), row.emoji);
        EXPECT_EQ(systemImage(row.type), row.symbol);
        EXPECT_EQ(imdConnectionType(row.type), row.code);
        EXPECT_EQ(supportsWallpaperService(row.type), row.wallpaper);
        EXPECT_EQ(description(row.type), row.name);
    }
    EXPECT_EQ(imdWallpaper(MobileDevice::Wallpaper::lockScreen), WexIMD::IMDWallpaperName::lockScreen);
    EXPECT_EQ(imdWallpaper(MobileDevice::Wallpaper::homeScreen), WexIMD::IMDWallpaperName::homeScreen);
    EXPECT_EQ(description(MobileDevice::Wallpaper::homeScreen), "Home Screen");
}

TEST_F(Presentation, DeviceSymbolFromDesignElseClass) {
    // The model is turned into a design first, and the design into a symbol; the device class
    // decides when either step finds nothing. "D73AP" loses its "AP" and matches the list
    // "D73,D74", which leads to "iphone.gen3". "B620AP" does find "HomePod2", but as that has no
    // symbol the class gives "homepod.mini".
    const struct {
        const char* deviceClass;
        const char* model;
        const char* symbol;
    } cases[] = {
        {"iPhone", "D22AP", "iphone.gen2"},        // prefix entry
        {"iPhone", "D73AP", "iphone.gen3"},        // model entry, normalised
        {"iPhone", "N841AP", "iphone"},            // no design
        {"AudioAccessory", "B620AP", "homepod.mini"}, // "HomePod2" is no design with a symbol
        {"HomeAccessory", "Z99", "widget.small"},  // design without a symbol
        {"DovezDisplay", "X1", "smartphone"},
        {"iPod", "X1", "smartphone"},
        {"Watch", "X1", "applewatch"},
        {"iPad", "X1", "ipad"},
        {"DovezTV", "X1", "appletv"},
        {"RealityDevice", "X1", "vision.pro"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(device(c.deviceClass, c.model).systemImage(*knowledge_), c.symbol) << c.deviceClass << " " << c.model;
    }
}

TEST_F(Presentation, WallpaperNeedsBothConnectionAndClass) {
    // The same class with two connections: an iPod qualifies over USB and not as a companion. The
    // loop then shows the reverse, a Watch that no connection type can make eligible.
    EXPECT_TRUE(device("iPod", "X").supportsWallpaperService());
    EXPECT_FALSE(device("iPod", "X", Type::companion).supportsWallpaperService());
    for (const Type type : {Type::USB, Type::network, Type::companion, Type::bluetoothLE}) {
        EXPECT_FALSE(device("Watch", "X", type).supportsWallpaperService());
    }
    // This overload judges the class alone, without a connection.
    EXPECT_TRUE(supportsWallpaperService(MobileDeviceClass::iPad()));
    EXPECT_FALSE(supportsWallpaperService(MobileDeviceClass::HomePod()));
}

TEST_F(Presentation, BatteryAndConnectionTexts) {
    auto phone = device("iPhone", "N841AP");
    // No battery has been set yet, and that is shown as unknown, not as 0%.
    EXPECT_EQ(phone.shortBatteryDescription(), "?");
    // The sign is a plus when the device is charging or plugged in, either being enough, and a
    // minus otherwise. The level is rounded, not cut off: 0.876 is 87.6 percent and shows as 88.
    const struct {
        double level;
        bool charging, pluggedIn;
        const char* text;
    } batteries[] = {{0.5, false, false, "-50%"}, {0.5, false, true, "+50%"}, {0, true, false, "+0%"},
                     {0.876, false, false, "-88%"}};
    for (const auto& b : batteries) {
        phone.battery = MobileDeviceBattery{.level = b.level, .charging = b.charging, .pluggedIn = b.pluggedIn};
        EXPECT_EQ(phone.shortBatteryDescription(), b.text);
    }
    // Depends on the last row above, which left the battery at 0.876. Only the part of the
    // identifier after the hyphen is shown.
    EXPECT_EQ(phone.description(), "\U0001F50C 001A2B3C4D5E6F70 <iPhone N841AP -88%>");

    // The device still counts as connected, so the disconnection date set here must have no effect
    // on the text.
    auto viaLE = device("iPhone", "N841AP", Type::bluetoothLE);
    viaLE.disconnectedAt = WexBase::Date{7e8};
    EXPECT_EQ(viaLE.connectionStateDescription(), "Connected (BluetoothLE)");
    auto gone = device("iPhone", "N841AP");
    // The date is optional: without one the text ends after the connection type, and with one it
    // is added after "on".
    gone.isConnected = false;
    EXPECT_EQ(gone.connectionStateDescription(), "Disconnected from USB");
    gone.disconnectedAt = WexBase::Date{7e8};
    EXPECT_EQ(gone.connectionStateDescription(),
              "Disconnected from USB on " + WexFoundation::formattedForLog(WexBase::Date{7e8}));
}

TEST(MobileDeviceIDMap, ModelEntriesWinOverPrefixesAndFoundDesignsAreKept) {
    WexFoundation::DeviceCharacteristicsMap map;
    // The order matters to the checks below. "D22AP" fits the prefix "D", which comes first, yet
    // the later model entry wins. "D9aAP" fits both prefixes, and there the earlier one wins.
    map.mobileDeviceIdV2 = {{MobileDeviceIDMap::MapType::prefix, "D", "First"},
                            {MobileDeviceIDMap::MapType::model, "J1,D22", "Listed"},
                            {MobileDeviceIDMap::MapType::prefix, "", "Anything"}};
    WexFoundation::InMemoryDeviceKnowledgeManager manager(map, [](auto, const std::string&) {});
    EXPECT_EQ(manager.mobileDeviceIndustrialDesign("D22AP"), "Listed");
    EXPECT_EQ(manager.mobileDeviceIndustrialDesign("D9aAP"), "First");
    EXPECT_EQ(manager.mobileDeviceIndustrialDesign("Q1"), "Anything"); // an empty prefix matches every model
    // After this the manager has no entries, so a design it still returns can only be one it
    // remembered. "D22AP" was looked up before the change and keeps its answer; "D1" was not, and
    // although the old prefix "D" would have matched it, it now finds nothing.
    map.mobileDeviceIdV2.clear();
    manager.setMap(map);
    EXPECT_EQ(manager.mobileDeviceIndustrialDesign("D22AP"), "Listed"); // memoised
    EXPECT_EQ(manager.mobileDeviceIndustrialDesign("D1"), std::nullopt);
    // A code made up of the suffix alone must not match a listed model.
    EXPECT_FALSE((MobileDeviceIDMap{MobileDeviceIDMap::MapType::model, "D22", "X"}).matches("AP"));
}

} // namespace
} // namespace WexIMDClient
