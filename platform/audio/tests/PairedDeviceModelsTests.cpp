// The Bluetooth model look-up over a paired-device directory: in memory for
// its rules, and over a fake BlueZ for the look-up a program's audio system
// uses.

#include "platform/audio/PairedDeviceModels.hpp"

#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "testing/bluez/BluezFake.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace platform::audio {
namespace {

namespace bt = platform::bluetooth;

bt::PairedDevice device(const char* address, std::optional<std::uint16_t> vendor, std::optional<std::uint16_t> product) {
    return {.address = *bt::BluetoothAddress::fromString(address), .paired = true, .vendorId = vendor, .productId = product};
}

std::string shown(const std::optional<BluetoothModel>& model) {
    return model ? std::to_string(model->vendorId) + " " + std::to_string(model->productId) : "nothing";
}

TEST(PairedDeviceModels, AnswersWhatTheDirectoryKnowsAndMakesItOnce) {
    auto directory = std::make_shared<bt::MemoryPairedDeviceDirectory>();
    directory->update(device("AA:BB:CC:DD:EE:FF", 0x004C, 0x200E));
    directory->update(device("11:22:33:44:55:66", 0x004C, std::nullopt));
    int made = 0;
    const auto lookup = pairedDeviceModels([&] {
        ++made;
        return directory;
    });
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AA:BB:CC:DD:EE:FF", "76 8206"},
        {"aa:bb:cc:dd:ee:ff", "76 8206"},
        {"11:22:33:44:55:66", "nothing"},  // no product
        {"00:00:00:00:00:01", "nothing"},  // unknown
        {"not an address", "nothing"},
    };
    for (const auto& [address, expected] : cases) EXPECT_EQ(shown(lookup(address)), expected) << address;
    EXPECT_EQ(made, 1);
}

TEST(PairedDeviceModels, ADirectoryThatCannotBeMadeAnswersNothingAndIsNotTriedAgain) {
    int tries = 0;
    const auto lookup = pairedDeviceModels([&]() -> std::shared_ptr<bt::PairedDeviceDirectory> {
        ++tries;
        throw std::runtime_error("no system bus");
    });
    EXPECT_EQ(shown(lookup("AA:BB:CC:DD:EE:FF")), "nothing");
    EXPECT_EQ(shown(lookup("AA:BB:CC:DD:EE:FF")), "nothing");
    EXPECT_EQ(tries, 1);
}

// The BlueZ look-up reads the vendor and product from the
// paired device's Modalias on BlueZ.
TEST(PairedDeviceModels, BluezLookUpReadsThePairedDevicesModalias) {
    WexTesting::BluezFake fake;
    fake.addAdapter();
    const auto path = fake.addDevice("00:1A:7D:DA:71:13", "Buds");
    fake.update(path, "org.bluez.Device1", {{"Modalias", sdbus::Variant(std::string("bluetooth:v004Cp200Ed0100"))}});
    WexTesting::TemporaryFolder notifyFolder;
    const auto lookup = bluezPairedDeviceModels(platform::notify::NotifyCenter::open(notifyFolder.path()));
    EXPECT_EQ(shown(lookup("00:1A:7D:DA:71:13")), "76 8206");
    EXPECT_EQ(shown(lookup("00:1A:7D:DA:71:14")), "nothing");
}

} // namespace
} // namespace platform::audio
