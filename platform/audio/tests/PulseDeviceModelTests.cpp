#include "platform/audio/PulseDeviceModel.hpp"

#include <gtest/gtest.h>

namespace platform::audio {
namespace {

TEST(PulseDeviceModel, UIDsFollowTheBluetoothAddressWhereverItIsGiven) {
    struct Case {
        const char* what;
        PulseNode node;
        std::string uid;
    };
    const std::vector<Case> cases{
        {"PipeWire property", {true, "bluez_output.x.1", {{"api.bluez5.address", "aa:bb:cc:dd:ee:0f"}}, {}},
         "AA-BB-CC-DD-EE-0F:output"},
        {"PulseAudio bluez device string", {false, "headset", {{"device.api", "bluez"}, {"device.string", "00:11:22:33:44:55"}}, {}},
         "00-11-22-33-44-55:input"},
        {"device string of another api", {true, "alsa_output.pci", {{"device.string", "00:11:22:33:44:55"}}, {}},
         "alsa_output.pci"},
        {"the card's address", {true, "card-sink", {}, {{"api.bluez5.address", "01:02:03:04:05:06"}}},
         "01-02-03-04-05-06:output"},
        {"the name", {true, "bluez_sink.C0_FF_EE_00_11_22.a2dp_sink", {}, {}}, "C0-FF-EE-00-11-22:output"},
        {"an input name", {false, "bluez_input.c0_ff_ee_00_11_22.0", {}, {}}, "C0-FF-EE-00-11-22:input"},
        {"a malformed name", {true, "bluez_sink.C0_FF_EE", {}, {}}, "bluez_sink.C0_FF_EE"},
        {"a malformed property", {true, "odd", {{"api.bluez5.address", "not an address at all"}}, {}}, "odd"},
        {"no Bluetooth", {true, "alsa_output.usb-Desk", {{"device.bus", "usb"}}, {}}, "alsa_output.usb-Desk"},
    };
    for (const auto& c : cases) EXPECT_EQ(pulseDeviceUID(c.node), c.uid) << c.what;
}

TEST(PulseDeviceModel, TransportsComeFromTheBusAndVirtualNodes) {
    struct Case {
        PulseNode::Properties properties;
        FourCharCode transport;
    };
    const std::vector<Case> cases{
        {{{"device.bus", "bluetooth"}}, fourCharCode("blue")},
        {{{"device.bus", "bluetooth"}, {"api.bluez5.profile", "bap-sink"}}, fourCharCode("blea")},
        {{{"device.bus", "usb"}}, fourCharCode("usb ")},
        {{{"device.bus", "pci"}}, fourCharCode("pci ")},
        {{{"device.bus", "pci"}, {"device.form_factor", "internal"}}, fourCharCode("bltn")},
        {{{"device.bus", "hdmi"}}, fourCharCode("hdmi")},
        {{{"device.bus", "displayport"}}, fourCharCode("dprt")},
        {{{"device.bus", "raop"}}, fourCharCode("airp")},
        {{{"device.class", "abstract"}}, fourCharCode("virt")},
        {{{"device.class", "filter"}}, fourCharCode("virt")},
        {{{"factory.name", "support.null-audio-sink"}}, fourCharCode("virt")},
        {{{"device.class", "sound"}}, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pulseTransport({true, "n", c.properties, {}}), c.transport) << fourCharCodeText(c.transport);
    }
}

TEST(PulseDeviceModel, ModelUIDsForUSBAndLookedUpBluetoothDevices) {
    const PulseNode usb{true, "alsa_output.usb",
                        {{"device.bus", "usb"}, {"device.vendor.id", "046d"}, {"device.product.id", "0a44"},
                         {"device.product.name", "Desk DAC"}},
                        {}};
    EXPECT_EQ(pulseModelUID(usb, {}), "Desk DAC:046d:0a44");
    PulseNode partial = usb;
    partial.properties.erase("device.product.id");
    EXPECT_EQ(pulseModelUID(partial, {}), std::nullopt);

    const PulseNode headset{true, "bluez_sink.AA_BB_CC_DD_EE_FF.a2dp_sink", {{"device.bus", "bluetooth"}}, {}};
    std::string asked;
    const BluetoothModelLookup lookup = [&](const std::string& address) -> std::optional<BluetoothModel> {
        asked = address;
        return BluetoothModel{0x004C, 0x200E};
    };
    EXPECT_EQ(pulseModelUID(headset, lookup), "200e 004c");
    EXPECT_EQ(asked, "AA:BB:CC:DD:EE:FF");
    EXPECT_EQ(pulseModelUID(headset, {}), std::nullopt);
    EXPECT_EQ(pulseModelUID(headset, [](const std::string&) { return std::optional<BluetoothModel>(); }), std::nullopt);
}

} // namespace
} // namespace platform::audio
