/*
 * Checks how Bluetooth blocks are read from a folder tree shaped like the rfkill class in Linux
 * sysfs. Each case builds its own tree, then compares the detailed result with the yes or no
 * answer, which is true if either kind of block is set.
 */
#include "platform/bluetooth/Rfkill.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace platform::bluetooth {
namespace {

void addSwitch(const std::filesystem::path& root, const std::string& name, const std::string& type, bool soft, bool hard) {
    std::filesystem::create_directories(root / name);
    std::ofstream(root / name / "type") << type << "\n";
    std::ofstream(root / name / "soft") << (soft ? 1 : 0) << "\n";
    std::ofstream(root / name / "hard") << (hard ? 1 : 0) << "\n";
}

// Soft and hard blocks are told apart; only Bluetooth switches count.
TEST(Rfkill, TellsSoftFromHardBlocks) {
    struct Case {
        const char* name;
        bool soft;
        bool hard;
        RfkillBlock expected;
    };
    for (const auto& row : {Case{"open", false, false, {}}, Case{"soft", true, false, {.soft = true}},
                            Case{"hard", false, true, {.hard = true}},
                            Case{"both", true, true, {.soft = true, .hard = true}}}) {
        WexTesting::TemporaryFolder root;
        // Blocked both ways in each case, so counting this switch by mistake would break the
        // "open" row.
        addSwitch(root.path(), "rfkill0", "wlan", true, true);
        addSwitch(root.path(), "rfkill1", "bluetooth", row.soft, row.hard);
        EXPECT_EQ(bluetoothRfkillBlock(root.path()), row.expected) << row.name;
        EXPECT_EQ(isBluetoothBlocked(root.path()), row.soft || row.hard) << row.name;
    }
    // A missing folder reads as no block, not as an error.
    EXPECT_EQ(bluetoothRfkillBlock("/nonexistent/rfkill"), RfkillBlock{});
}

} // namespace
} // namespace platform::bluetooth
