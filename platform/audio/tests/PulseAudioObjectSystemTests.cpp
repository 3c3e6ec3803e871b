#include "platform/audio/PulseAudioObjectSystem.hpp"
#include "platform/audio/Selectors.hpp"

#include "testing/Inbox.hpp"
#include "testing/PulseAudioServer.hpp"

#include "platform/audio/tests/FailureOf.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

namespace platform::audio {
namespace {

using namespace std::chrono_literals;
using Event = std::pair<ObjectID, PropertyAddress>;
using Code = AudioObjectError::Code;
using tests::failureOf;

const std::string kHeadsetSink = "bluez_sink.AA_BB_CC_DD_EE_FF.a2dp_sink";

// A daemon with speakers, a USB DAC, a Bluetooth headset and its microphone,
// and a backend on it.
class PulseAudioObjectSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
        server_ = std::make_unique<WexTesting::PulseAudioServer>();
        addDevices();
        system_ = PulseAudioObjectSystem::make(
            {.server = server_->address(), .bluetoothModel = [](const std::string& address) {
                 return address == "AA:BB:CC:DD:EE:FF" ? std::optional(BluetoothModel{0x004C, 0x200E}) : std::nullopt;
             }});
        ASSERT_TRUE(waitForDevices(4));
    }

    void addDevices() {
        speakers_ = server_->loadModule(
            "module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers device.bus=pci "
                                "device.form_factor=internal'");
        usb_ = server_->loadModule("module-null-sink",
                                   "sink_name=usb_dac sink_properties='device.description=\"USB DAC\" device.bus=usb "
                                   "device.vendor.id=046d device.product.id=0a44 device.product.name=DAC'");
        headset_ = server_->loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                               " sink_properties='device.description=Headset "
                                                               "device.bus=bluetooth api.bluez5.address=AA:BB:CC:DD:EE:FF'");
        microphone_ = server_->loadModule(
            "module-remap-source", "master=" + kHeadsetSink + ".monitor source_name=bluez_source.AA_BB_CC_DD_EE_FF.hfp "
                                   "source_properties='device.description=\"Headset Mic\" device.bus=bluetooth "
                                   "api.bluez5.address=AA:BB:CC:DD:EE:FF'");
    }

    std::vector<ObjectID> devices() const { return getIDs(*system_, kSystemObject, {selector::kDevices}); }

    template <class Done>
    static bool eventually(Done done, std::chrono::milliseconds bound = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    bool waitForDevices(std::size_t count) {
        return eventually([&] { return devices().size() == count; });
    }

    ObjectID idOf(const std::string& uid) const {
        return readValue<ObjectID>(*system_, kSystemObject, {selector::kDeviceForUID}, bytesOf(uid)).value_or(0);
    }
    std::string text(ObjectID object, FourCharCode selector) const {
        return getString(*system_, object, {selector});
    }
    std::uint32_t channels(ObjectID device, FourCharCode scope) const {
        const std::vector<ObjectID> streams = getIDs(*system_, device, {selector::kStreams, scope});
        if (streams.size() != 1) return 0;
        return system_->get(streams[0], {selector::kPhysicalFormat, scope}).at(objectclass::kFormatChannelsOffset);
    }

    std::unique_ptr<WexTesting::PulseAudioServer> server_;
    std::shared_ptr<PulseAudioObjectSystem> system_;
    std::uint32_t speakers_ = 0, usb_ = 0, headset_ = 0, microphone_ = 0;
};

// A headset whose link's sides are listed needs no profile switch, card or
// not; one the server knows nothing of waits for its card until the write
// time-out, then says so.
TEST_F(PulseAudioObjectSystemTest, ShowDevicesNeedsNoCardForListedSidesAndWaitsForAnUnknownHeadsetsCard) {
    EXPECT_EQ(system_->showDevices("AA:BB:CC:DD:EE:FF", BluetoothAudioLink::a2dp), std::nullopt);
    EXPECT_EQ(system_->showDevices("AA:BB:CC:DD:EE:FF", BluetoothAudioLink::sco), std::nullopt);
    const auto quick = PulseAudioObjectSystem::make({.server = server_->address(), .writeTimeout = 200ms});
    ASSERT_TRUE(eventually([&] { return quick->isConnected(); }));
    EXPECT_EQ(quick->showDevices("11:22:33:44:55:66", BluetoothAudioLink::a2dp),
              "The sound server has no card for 11:22:33:44:55:66");
}

TEST_F(PulseAudioObjectSystemTest, SinksAndSourcesBecomeDevicesWithUIDsTransportsAndStreams) {
    struct Case {
        std::string uid;
        std::string name;
        FourCharCode transport;
        FourCharCode scope;
        std::optional<std::string> modelUID;
    };
    const std::vector<Case> cases{
        {"speakers", "Speakers", fourCharCode("bltn"), scope::kOutput, std::nullopt},
        {"usb_dac", "USB DAC", fourCharCode("usb "), scope::kOutput, "DAC:046d:0a44"},
        {"AA-BB-CC-DD-EE-FF:output", "Headset", fourCharCode("blue"), scope::kOutput, "200e 004c"},
        {"AA-BB-CC-DD-EE-FF:input", "Headset Mic", fourCharCode("blue"), scope::kInput, "200e 004c"},
    };
    std::vector<ObjectID> ids;
    for (const auto& c : cases) {
        const ObjectID id = idOf(c.uid);
        ASSERT_GT(id, kSystemObject) << c.uid;
        ids.push_back(id);
        EXPECT_EQ(text(id, selector::kUID), c.uid);
        EXPECT_EQ(text(id, selector::kName), c.name);
        EXPECT_EQ(readValue<FourCharCode>(*system_, id, {selector::kTransport}), c.transport) << c.uid;
        EXPECT_EQ(readValue<FourCharCode>(*system_, id, {selector::kClass}), objectclass::kDevice);
        EXPECT_TRUE(system_->hasProperty(id, {selector::kIsAlive}));
        EXPECT_FALSE(system_->hasProperty(id, {selector::kPlayThru, c.scope}));
        std::optional<std::string> model;
        try {
            model = getString(*system_, id, {selector::kModelUID});
        } catch (const AudioObjectError& error) {
            EXPECT_EQ(error.code(), AudioObjectError::Code::unknownProperty) << c.uid;
        }
        EXPECT_EQ(model, c.modelUID) << c.uid;
        const FourCharCode other = c.scope == scope::kOutput ? scope::kInput : scope::kOutput;
        EXPECT_EQ(channels(id, c.scope), 2U) << c.uid;
        EXPECT_EQ(channels(id, other), 0U) << c.uid;
    }
    // Monitors are not devices; the list is in ID order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(devices(), ids);
    EXPECT_EQ(idOf("speakers.monitor"), kUnknownObject);
}

TEST_F(PulseAudioObjectSystemTest, IDsSurviveAReloadAndADaemonRestart) {
    const ObjectID headset = idOf("AA-BB-CC-DD-EE-FF:output");
    const ObjectID speakers = idOf("speakers");
    server_->unloadModule(microphone_);
    server_->unloadModule(headset_);
    ASSERT_TRUE(waitForDevices(2));
    EXPECT_EQ(system_->hasProperty(headset, {selector::kUID}), false);
    // A profile switch: the headset comes back under another sink name.
    server_->loadModule("module-null-sink", "sink_name=bluez_sink.AA_BB_CC_DD_EE_FF.handsfree_head_unit "
                                            "sink_properties='device.bus=bluetooth'");
    ASSERT_TRUE(waitForDevices(3));
    EXPECT_EQ(idOf("AA-BB-CC-DD-EE-FF:output"), headset);

    server_->stop();
    ASSERT_TRUE(waitForDevices(0));
    EXPECT_FALSE(system_->isConnected());
    server_->start();
    addDevices();
    ASSERT_TRUE(waitForDevices(4));
    EXPECT_EQ(idOf("AA-BB-CC-DD-EE-FF:output"), headset);
    EXPECT_EQ(idOf("speakers"), speakers);
}

TEST_F(PulseAudioObjectSystemTest, DefaultsAreReadAndWrittenThroughTheServer) {
    const ObjectID usb = idOf("usb_dac");
    const ObjectID microphone = idOf("AA-BB-CC-DD-EE-FF:input");
    setValue(*system_, kSystemObject, {selector::kDefaultOutput}, usb);
    EXPECT_EQ(readValue<ObjectID>(*system_, kSystemObject, {selector::kDefaultOutput}), usb);
    EXPECT_EQ(readValue<ObjectID>(*system_, kSystemObject, {selector::kDefaultSystemOutput}), usb);
    EXPECT_THAT(server_->pactl({"info"}), ::testing::HasSubstr("Default Sink: usb_dac"));

    const ObjectID speakers = idOf("speakers");
    setValue(*system_, kSystemObject, {selector::kDefaultSystemOutput}, speakers);
    EXPECT_EQ(readValue<ObjectID>(*system_, kSystemObject, {selector::kDefaultOutput}), speakers);

    setValue(*system_, kSystemObject, {selector::kDefaultInput}, microphone);
    EXPECT_EQ(readValue<ObjectID>(*system_, kSystemObject, {selector::kDefaultInput}), microphone);
    // An output is no input; a monitor source as default reads as none.
    EXPECT_EQ(failureOf([&] { setValue(*system_, kSystemObject, {selector::kDefaultInput}, usb); }), Code::badObject);
    server_->pactl({"set-default-source", "speakers.monitor"});
    EXPECT_TRUE(eventually([&] {
        return readValue<ObjectID>(*system_, kSystemObject, {selector::kDefaultInput}) == kUnknownObject;
    }));
}

TEST_F(PulseAudioObjectSystemTest, APlaybackStreamPlaysOnTheDefaultSinkUntilCancelled) {
    server_->pactl({"set-default-sink", "usb_dac"});
    const auto sinkInputs = [&] { return server_->pactl({"list", "short", "sink-inputs"}); };
    auto stream = system_->play(PCMSound{8000, 1, WexBase::Data(16000, 0)});
    ASSERT_NE(stream, nullptr);
    // "Sink: <index of usb_dac>" among the sink inputs' details.
    const auto sinks = server_->pactl({"list", "short", "sinks"});
    const auto line = sinks.substr(0, sinks.find("\tusb_dac"));
    const auto usbIndex = line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
    EXPECT_TRUE(eventually([&] {
        return server_->pactl({"list", "sink-inputs"}).find("Sink: " + usbIndex + "\n") != std::string::npos;
    })) << server_->pactl({"list", "sink-inputs"});
    stream->cancel();
    stream->cancel();
    EXPECT_TRUE(eventually([&] { return sinkInputs().empty(); })) << sinkInputs();

    server_->stop();
    EXPECT_EQ(system_->play(PCMSound{8000, 1, WexBase::Data(16000, 0)}), nullptr) << "no server, no stream";
}

TEST_F(PulseAudioObjectSystemTest, VolumeReadsClampAndWritesScaleTheChannels) {
    const ObjectID speakers = idOf("speakers");
    const PropertyAddress volume{selector::kVirtualMainVolume, scope::kOutput};
    server_->pactl({"set-sink-volume", "speakers", "150%"});
    EXPECT_TRUE(eventually([&] { return readValue<float>(*system_, speakers, volume) == 1.0F; }));
    EXPECT_EQ(readValue<float>(*system_, speakers, {selector::kVolumeScalar, scope::kOutput}), 1.0F);

    setValue(*system_, speakers, volume, 0.5625F);
    EXPECT_EQ(readValue<float>(*system_, speakers, volume), 0.5625F);
    EXPECT_THAT(server_->pactl({"get-sink-volume", "speakers"}), ::testing::HasSubstr("36864 /  56%"));

    const PropertyAddress mute{selector::kMute, scope::kOutput};
    setValue(*system_, speakers, mute, std::uint32_t{1});
    EXPECT_EQ(readValue<std::uint32_t>(*system_, speakers, mute), 1U);
    EXPECT_THAT(server_->pactl({"get-sink-mute", "speakers"}), ::testing::HasSubstr("yes"));

    struct Refusal {
        PropertyAddress address;
        WexBase::Data value;
        Code failure;
    };
    for (const auto& refusal : std::vector<Refusal>{
             {volume, bytesOf(std::nanf("")), Code::unsupported},
             {volume, bytesOf(0.5), Code::badSize},
             {{selector::kName}, bytesOf(std::string("Loud")), Code::unsupported},
             {{selector::kVirtualMainVolume, scope::kInput}, bytesOf(0.5F), Code::unknownProperty},
         }) {
        EXPECT_EQ(failureOf([&] { system_->set(speakers, refusal.address, refusal.value); }), refusal.failure)
            << fourCharCodeText(refusal.address.selector);
    }
    EXPECT_EQ(failureOf([&] { system_->set(999, volume, bytesOf(0.5F)); }), Code::badObject);
}

TEST_F(PulseAudioObjectSystemTest, EachChangeGivesOneCallbackWithOneAddressOffThePulseThread) {
    const ObjectID speakers = idOf("speakers");
    const std::thread::id testThread = std::this_thread::get_id();
    WexTesting::Inbox<Event> events;
    std::atomic<bool> onTestThread{false};
    const auto record = [&](ObjectID object, const std::vector<PropertyAddress>& changed) {
        if (std::this_thread::get_id() == testThread) onTestThread = true;
        EXPECT_EQ(changed.size(), 1U);
        for (const auto& address : changed) events.push({object, address});
    };
    const PropertyAddress everything{kWildcard, kWildcard, kWildcardElement};
    auto onSystem = system_->addListener(kSystemObject, everything, record);
    auto onSpeakers = system_->addListener(speakers, everything, record);

    server_->pactl({"set-sink-volume", "speakers", "40%"});
    server_->pactl({"set-default-sink", "speakers"});
    server_->pactl({"set-default-sink", "usb_dac"});
    server_->loadModule("module-null-sink", "sink_name=extra");
    server_->pactl({"set-sink-mute", "speakers", "1"});  // the marker: everything before it has arrived
    const auto seen = events.waitUntil([&](const std::vector<Event>& values) {
        return !values.empty() && values.back().second.selector == selector::kMute;
    });
    const std::vector<Event> expected{
        {speakers, {selector::kVolumeScalar, scope::kOutput}},
        {speakers, {selector::kVirtualMainVolume, scope::kOutput}},
        {kSystemObject, {selector::kDefaultOutput}},
        {kSystemObject, {selector::kDefaultSystemOutput}},
        {kSystemObject, {selector::kDefaultOutput}},
        {kSystemObject, {selector::kDefaultSystemOutput}},
        {kSystemObject, {selector::kOwnedObjects}},
        {speakers, {selector::kMute, scope::kOutput}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_FALSE(onTestThread);
}

TEST(PulseAudioObjectSystem, WithoutAServerListsNothingAndConnectsWhenOneAppears) {
    if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio and pactl are not installed";
    WexTesting::PulseAudioServer server;
    server.stop();
    auto system = PulseAudioObjectSystem::make({.server = server.address()});
    std::this_thread::sleep_for(300ms);  // a while without a server: nothing to list
    EXPECT_FALSE(system->isConnected());
    std::vector<ObjectID> ids = getIDs(*system, kSystemObject, {selector::kDevices});
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(readValue<ObjectID>(*system, kSystemObject, {selector::kDefaultOutput}), kUnknownObject);

    server.start();
    server.loadModule("module-null-sink", "sink_name=late");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ids.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        ids = getIDs(*system, kSystemObject, {selector::kDevices});
    }
    EXPECT_EQ(ids.size(), 1U);
    EXPECT_TRUE(system->isConnected());
}

} // namespace
} // namespace platform::audio

namespace platform::audio {
namespace {

// The manual check against the user's own server (PipeWire's pulse server or
// PulseAudio), run by hand: WEXLO_AUDIO_LIVE_SERVER=1. Prints what the layer
// sees and checks what must hold of any server.
TEST(PulseAudioLiveServer, ListsTheUsersDevices) {
    if (!std::getenv("WEXLO_AUDIO_LIVE_SERVER")) GTEST_SKIP() << "set WEXLO_AUDIO_LIVE_SERVER=1 to read your own server";
    auto system = PulseAudioObjectSystem::make();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!system->isConnected() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(system->isConnected());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the lists arrive
    const std::vector<ObjectID> ids = getIDs(*system, kSystemObject, {selector::kDevices});
    std::set<std::string> uids;
    for (const ObjectID id : ids) {
        const std::string uid = getString(*system, id, {selector::kUID});
        std::string name;
        try {
            name = getString(*system, id, {selector::kName});
        } catch (const AudioObjectError&) {
        }
        const auto transport = readValue<FourCharCode>(*system, id, {selector::kTransport}).value_or(0);
        std::printf("%u\t%s\t%s\t%s\n", id, fourCharCodeText(transport).c_str(), uid.c_str(), name.c_str());
        EXPECT_GT(id, kSystemObject);
        EXPECT_TRUE(uids.insert(uid).second) << uid;
    }
    for (const auto selector : {selector::kDefaultOutput, selector::kDefaultInput}) {
        const auto id = readValue<ObjectID>(*system, kSystemObject, {selector}).value_or(0);
        std::printf("%s\t%u\n", fourCharCodeText(selector).c_str(), id);
        if (id != kUnknownObject) EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end());
    }
}

} // namespace
} // namespace platform::audio
