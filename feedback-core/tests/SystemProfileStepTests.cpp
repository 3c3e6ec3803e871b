// The system-profile step over a fake sysfs root and os-release file, with
// BlueZ played by python3-dbusmock's bluez5 template on a private system bus.

#include "feedback-core/Diagnosis/SystemProfileStep.hpp"

#include "WexBase/ValuePropertyList.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace TellkitCore;
using WexBase::Value;

namespace {

// Ends the text with a newline, as sysfs attributes do. The expected values below have none, so
// the step has to strip it. Parent folders are made as needed.
void put(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text << "\n";
}

// Section type -> its items.
std::map<std::string, Value::Array> sectionsOf(const WexBase::Data& document) {
    // Keyed by type, so if a type appeared twice, the later section would replace the earlier one.
    // Each section must have both keys, because the values are dereferenced unchecked.
    std::map<std::string, Value::Array> sections;
    const Value profile = WexBase::ValuePropertyList::read(document);
    for (const auto& section : *profile.arrayValue()) {
        sections[*section["_dataType"].stringValue()] = *section["_items"].arrayValue();
    }
    return sections;
}

// A starting point in which no source answers: the paths lead nowhere until a test writes files
// there, and each function returns nullopt. A test then replaces just the sources it is about.
SystemProfileStep::Options quietOptions(const std::filesystem::path& root) {
    return {.sysRoot = root / "sys",
            .osRelease = root / "os-release",
            .bluetooth = [] { return std::nullopt; },
            .hostPowerSources = [] { return std::nullopt; },
            .accessoryPowerSources = [] { return std::nullopt; },
            .soundServerName = [] { return std::nullopt; }};
}

} // namespace

TEST(SystemProfileStep, DescribesTheComputerFromItsSources) {
    WexTesting::TemporaryFolder folder;
    const auto sys = folder.path() / "sys";
    put(sys / "class/dmi/id/sys_vendor", "Framework");
    // The space after \xff matters in C++: a hex escape takes all the hex digits that follow, so
    // "\xff13" would be a single escape too large for a char.
    put(sys / "class/dmi/id/product_name", "Laptop \xff 13");
    put(sys / "class/net/wlan0/address", "aa:bb:cc:dd:ee:ff");
    put(sys / "class/net/wlan0/operstate", "up");
    put(sys / "class/drm/card0-eDP-1/status", "connected");
    put(sys / "class/drm/card0/dev", "226:0");  // the card itself, no connector
    // Covers quoted values and a comment line, which the os-release format allows.
    put(folder.path() / "os-release", "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n# note\n");
    auto options = quietOptions(folder.path());
    options.hostPowerSources = [] { return std::optional<std::vector<Value::Dictionary>>({{{"Name", "BAT0"}}}); };
    options.soundServerName = [] { return std::optional<std::string>("PulseAudio (on PipeWire 1.0.2)"); };

    const auto sections = sectionsOf(SystemProfileStep(options).onQueueRunSystemProfiler());
    EXPECT_EQ(*sections.at("SPHardwareDataType").at(0)["sys_vendor"].stringValue(), "Framework");
    // The invalid byte is replaced by U+FFFD, so the profile can still be written as a property
    // list.
    EXPECT_EQ(*sections.at("SPHardwareDataType").at(0)["product_name"].stringValue(), "Laptop \xEF\xBF\xBD 13");
    // The quotes belong to the file's syntax and must not show up in the value.
    EXPECT_EQ(*sections.at("SPSoftwareDataType").at(0)["PRETTY_NAME"].stringValue(), "Debian GNU/Linux 12 (bookworm)");
    // No file in the fake root supplies the kernel release, so only its presence is checked.
    EXPECT_TRUE(sections.at("SPSoftwareDataType").at(0).dictionaryValue()->contains("kernel_release"));
    EXPECT_EQ(*sections.at("SPEthernetDataType").at(0)["operstate"].stringValue(), "up");
    // Two folders lie under class/drm, but only the one for a connector becomes an item.
    ASSERT_EQ(sections.at("SPDisplaysDataType").size(), 1u);
    EXPECT_EQ(*sections.at("SPDisplaysDataType").at(0)["name"].stringValue(), "card0-eDP-1");
    EXPECT_EQ(*sections.at("SPPowerDataType").at(0)["Name"].stringValue(), "BAT0");
    EXPECT_EQ(*sections.at("SPAudioDataType").at(0)["sound_server"].stringValue(), "PulseAudio (on PipeWire 1.0.2)");
    // A source that answers nullopt gets no section at all, not an empty one.
    EXPECT_FALSE(sections.contains("SPBluetoothDataType"));
}

TEST(SystemProfileStep, NothingAnsweringGivesAnEmptyProfile) {
    WexTesting::TemporaryFolder folder;
    auto options = quietOptions(folder.path());
    const auto document = SystemProfileStep(options).onQueueRunSystemProfiler();
    const auto sections = sectionsOf(document);
    // The locale section comes from the environment, which a test cannot empty safely.
    EXPECT_LE(sections.size(), 1u);
    // If one section is left, it must be the locale one.
    for (const auto& [type, items] : sections) EXPECT_EQ(type, "SPInternationalDataType");
}

TEST(SystemProfileStep, ListsTheBluezAdaptersAndDevices) {
    WexTesting::TemporaryFolder folder;
    // The bus has to exist before the mock that connects to it, and being declared first it is
    // also destroyed last. The bus, the mock and gdbus below must all use the system kind, or they
    // would not meet.
    WexTesting::PrivateSessionBus bus(folder.path(), "", WexTesting::BusKind::system);
    WexTesting::DBusMock bluez("bluez5", "{}", WexTesting::BusKind::system);
    // Calls a method of the mock through gdbus and repeats the whole command until it exits with 0
    // or ten seconds pass. The result tells whether it succeeded.
    const auto call = [](const std::string& method, const std::vector<std::string>& arguments) {
        std::vector<std::string> command = {"/usr/bin/gdbus", "call", "--system", "--dest", "org.bluez", "--object-path",
                                            "/org/bluez", "--method", "org.bluez.Mock." + method};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // The mock takes a moment to own its name.
        return WexTesting::waitUntil(
            [&] {
                const auto result = platform::posix::ChildProcess::run({.arguments = command});
                return result.status.exited() && result.status.value == 0;
            },
            std::chrono::seconds(10));
    };
    // The adapter comes first because the device is added under its name, hci0.
    ASSERT_TRUE(call("AddAdapter", {"hci0", "Desk"}));
    ASSERT_TRUE(call("AddDevice", {"hci0", "11:22:33:44:55:66", "Studio Buds"}));

    auto options = quietOptions(folder.path());
    // An empty function is not the same as one returning nullopt: it makes the step ask the bus
    // itself.
    options.bluetooth = {};  // the real BlueZ client
    const auto sections = sectionsOf(SystemProfileStep(options).onQueueRunSystemProfiler());
    ASSERT_TRUE(sections.contains("SPBluetoothDataType"));
    bool adapter = false;
    bool device = false;
    for (const auto& item : sections.at("SPBluetoothDataType")) {
        // The flags add up over all items, so the order of adapter and device does not matter.
        // Every item must have a kind.
        adapter |= *item["kind"].stringValue() == "controller";
        // The address is tested before it is dereferenced, so a device without one simply does not
        // match.
        device |= *item["kind"].stringValue() == "device" && item["address"].stringValue() &&
                  *item["address"].stringValue() == "11:22:33:44:55:66";
    }
    EXPECT_TRUE(adapter);
    EXPECT_TRUE(device);
}
