/*
 * Builds a fake DRM folder on disk and checks what DrmDisplays makes of it: connector records,
 * display ids, built-in and active flags, and UUIDs. A fixture test fills the temporary folder
 * through add and write, then queries displays, which was constructed on that folder while it was
 * still empty. The results therefore depend on the folder being read when a query is made. The
 * last test needs no folder, since it calls a static function.
 */
#include "platform/display/DrmDisplays.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using platform::display::DisplayConnector;
using platform::display::DrmDisplays;

struct Connector {
    std::string name;
    std::string status;
    std::string enabled;
    // Without a value no connector_id file is written, which is the case that needs an id derived
    // from the name.
    std::optional<std::string> connectorID;
    std::vector<std::uint8_t> edid;
};

class DrmDisplaysTest : public ::testing::Test {
protected:
    void write(const std::filesystem::path& file, const std::string& text) {
        // An ofstream does not create missing folders; without this the write would fail silently.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    void add(const Connector& connector) {
        const auto folder = root.path() / connector.name;
        write(folder / "status", connector.status + "\n");
        write(folder / "enabled", connector.enabled + "\n");
        if (connector.connectorID) write(folder / "connector_id", *connector.connectorID + "\n");
        // The iterator pair keeps zero bytes, and edidOf starts with one. An empty edid still
        // leaves an empty file behind.
        write(folder / "edid", std::string(connector.edid.begin(), connector.edid.end()));
    }

    // Must stay declared before displays, whose initializer calls root.path().
    WexTesting::TemporaryFolder root;
    DrmDisplays displays{root.path()};
};

std::vector<std::uint8_t> edidOf(std::uint8_t seed) {
    std::vector<std::uint8_t> edid(128, seed);
    edid[0] = 0x00;
    return edid;
}

// The records come back in byte order of their names, not in the order added: 'H' sorts before
// 'e', so HDMI is first.
TEST_F(DrmDisplaysTest, ConnectorsReadTypeStateAndIDSkippingOtherFolders) {
    add({"card0-eDP-1", "connected", "enabled", "77", edidOf(1)});
    add({"card0-HDMI-A-1", "disconnected", "disabled", std::nullopt, {}});
    add({"card1-DSI-2", "connected", "disabled", "12", {}});
    // Three entries that are no connectors: a card, a render node and a plain file.
    write(root.path() / "card0" / "dev", "226:0\n");
    write(root.path() / "renderD128" / "dev", "226:128\n");
    write(root.path() / "version", "drm 1.1.0\n");

    const auto all = displays.connectors();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].name, "card0-HDMI-A-1");
    EXPECT_EQ(all[0].connectorType, "HDMI-A");
    EXPECT_EQ(all[0].displayID, DrmDisplays::displayIDForName("card0-HDMI-A-1"));
    EXPECT_FALSE(all[0].isBuiltIn());
    EXPECT_TRUE(all[0].edid.empty());
    EXPECT_EQ(all[1].connectorType, "eDP");
    EXPECT_EQ(all[1].displayID, 77u);
    EXPECT_TRUE(all[1].isActive());
    EXPECT_EQ(all[1].edid, edidOf(1));
    EXPECT_EQ(all[2].connectorType, "DSI");
    EXPECT_FALSE(all[2].isActive()); // connected but not enabled
}

TEST_F(DrmDisplaysTest, BuiltInByConnectorType) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"card0-eDP-1", true}, {"card0-LVDS-1", true}, {"card0-DSI-1", true},
        {"card0-DP-1", false}, {"card0-HDMI-A-1", false}, {"card0-Virtual-1", false}};
    std::uint32_t id = 1;
    for (const auto& [name, builtIn] : cases) add({name, "connected", "enabled", std::to_string(id++), {}});
    // Restarts the count so that the ids match those handed out above, 1 for eDP up to 6 for
    // Virtual.
    id = 1;
    for (const auto& [name, builtIn] : cases) EXPECT_EQ(displays.isBuiltInDisplay(id++), builtIn) << name;
    EXPECT_FALSE(displays.isBuiltInDisplay(99));
    EXPECT_FALSE(displays.isBuiltInDisplay(std::uint64_t{1} << 32 | 1)); // not truncated onto display 1
}

TEST_F(DrmDisplaysTest, ActiveDisplaysAreConnectedAndEnabledAtMostSixteen) {
    for (int index = 0; index < 20; ++index) {
        // Numbering from 10 keeps these names apart from DP-1 and DP-2 below.
        add({"card0-DP-" + std::to_string(index + 10), "connected", "enabled", std::to_string(100 + index), {}});
    }
    add({"card0-DP-1", "connected", "disabled", "1", {}});
    add({"card0-DP-2", "disconnected", "enabled", "2", {}});

    const auto active = displays.activeDisplayIDs();
    EXPECT_EQ(active.size(), DrmDisplays::maximumActiveDisplays);
    EXPECT_FALSE(active.contains(1));
    EXPECT_FALSE(active.contains(2));
}

TEST_F(DrmDisplaysTest, NoConnectorsOrNoFolderGivesNoDisplays) {
    EXPECT_TRUE(displays.activeDisplayIDs().empty());
    EXPECT_TRUE(DrmDisplays(root.path() / "missing").connectors().empty());
}

TEST_F(DrmDisplaysTest, UUIDFollowsTheEDIDNotThePort) {
    add({"card0-DP-1", "connected", "enabled", "1", edidOf(7)});
    add({"card0-DP-2", "connected", "enabled", "2", edidOf(7)});
    add({"card0-DP-3", "connected", "enabled", "3", edidOf(8)});
    add({"card0-DP-4", "connected", "enabled", "4", {}});

    const auto first = displays.displayUUID(1);
    ASSERT_TRUE(first.has_value());
    // Equal EDIDs on two ports give one UUID; a display without an EDID, or an unknown id, gives
    // none.
    EXPECT_EQ(displays.displayUUID(2), first);
    EXPECT_NE(displays.displayUUID(3), first);
    EXPECT_EQ(displays.displayUUID(4), std::nullopt);
    EXPECT_EQ(displays.displayUUID(5), std::nullopt);
    // A name-based version 5 UUID with the standard variant.
    EXPECT_EQ(first->bytes()[6] >> 4, 5);
    // The top two bits must be 10, so masking with 0xC0 leaves 0x80.
    EXPECT_EQ(first->bytes()[8] & 0xC0, 0x80);
}

TEST_F(DrmDisplaysTest, OversizedEDIDAndBadConnectorIDReadAsAbsent) {
    // 32769 bytes, one more than 256 blocks of 128. Either bad file costs the connector that one
    // value, not its place in the list.
    add({"card0-DP-1", "connected", "enabled", "not-a-number", std::vector<std::uint8_t>(256 * 128 + 1, 1)});
    const auto found = displays.connectors();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].edid.empty());
    EXPECT_EQ(found[0].displayID, DrmDisplays::displayIDForName("card0-DP-1"));
}

TEST(DrmDisplayIDs, NameDerivedIDsAreStableAndAboveKernelIDs) {
    EXPECT_EQ(DrmDisplays::displayIDForName("card0-DP-1"), DrmDisplays::displayIDForName("card0-DP-1"));
    EXPECT_NE(DrmDisplays::displayIDForName("card0-DP-1"), DrmDisplays::displayIDForName("card0-DP-2"));
    // With the top bit set, derived ids stay clear of small connector ids such as 77.
    EXPECT_GE(DrmDisplays::displayIDForName("card0-DP-1"), 0x80000000u);
}

} // namespace
