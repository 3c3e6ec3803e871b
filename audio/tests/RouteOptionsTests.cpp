/*
 * Applies route options to a headset, found by its Bluetooth address, and checks what the router
 * then does to the in-memory audio devices. The fixture begins with speakers and a microphone as
 * defaults and the headset muted at volume 0.2, so a switch, a volume write or an unmute each
 * leaves a visible trace. Tests go through apply(), which waits for the HAL queue before results
 * are read. The last test looks at the static route listing, which works without a router.
 */
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "testing/LogLines.hpp"

namespace WexAudio::testing {
namespace {

using WexFoundation::WCBluetoothAddress;
using Options = AudioRouteRequest::Options;
using platform::audio::kSystemObject;

const WCBluetoothAddress kOptionsHeadset(WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02});

class RouteOptions : public AudioRouterTest {
protected:
    // The device members below are initialised before this body runs, so their IDs can be used
    // here.
    RouteOptions() {
        setDefault(selector::kDefaultOutput, speakers_, false);
        setDefault(selector::kDefaultInput, microphone_, false);
        system_->setValue(headsetOutput_, {selector::kMute, scope::kOutput}, std::uint32_t{1}, true);
        setVolume(headsetOutput_, scope::kOutput, 0.2F, false);
    }

    void apply(const Options& options) {
        router_->applyOptions(options, kOptionsHeadset);
        // The empty block joins the queue behind the work that applyOptions() put there, so its
        // return means that work has run. Without it the checks could read the devices too early.
        halQueue_.sync([] {});
    }
    // The total covers the whole test, so a caller interested in one step takes the difference
    // between two calls.
    std::size_t defaultOutputWrites() {
        std::size_t count = 0;
        for (const auto& write : system_->writes()) {
            count += write.object == kSystemObject && write.address.selector == selector::kDefaultOutput ? 1 : 0;
        }
        return count;
    }
    // Recognises the claim by the presence of its key in the message arguments, whatever value the
    // key carries.
    bool ownershipSent() {
        for (const auto& message : transport_->sent()) {
            if (message["kBTAudioMsgArgs"].dictionaryValue()->contains("kBTAudioMsgPropertyOwnershipStateChanged")) return true;
        }
        return false;
    }
    float volumeOf(ObjectID id) { return *device(id)->virtualMainVolume(Scope::output); }
    bool mutedOf(ObjectID id) { return *device(id)->isMuted(0, Scope::output); }
    bool logged(WexTesting::LogLines& lines, const std::string& text) {
        WexFoundation::DiskLog::flush();
        return lines.contains(text);
    }

    // The order of these declarations is also the order in which the devices are added, and the
    // route listing test expects its results in that order.
    ObjectID speakers_ = addOutput("speakers");
    ObjectID microphone_ = addInput("mic");
    ObjectID headsetOutput_ = addOutput("AA-BB-CC-DD-EE-02:output", fourCharCode("blue"));
};

TEST_F(RouteOptions, WithoutMembersTheHeadsetStillBecomesTheOutputWithClaimAndSilence) {
    // Empty options still mean "route to the headset": the output switch, the ownership claim and
    // the silence happen regardless. Volume and mute have no option here and keep their starting
    // values, 0.2 and muted.
    apply({});
    EXPECT_EQ(defaultOf(selector::kDefaultOutput), headsetOutput_);
    EXPECT_EQ(defaultOf(selector::kDefaultInput), microphone_);
    EXPECT_TRUE(ownershipSent());
    EXPECT_EQ(streams_->plays().size(), 1U);
    EXPECT_FLOAT_EQ(volumeOf(headsetOutput_), 0.2F);
    EXPECT_TRUE(mutedOf(headsetOutput_));
}

TEST_F(RouteOptions, VolumeIsWrittenAndTheOutputUnmutedWithOneSwitchWhenAlreadyCurrent) {
    struct Case {
        const char* name;
        bool alreadyCurrent;
        float volume;
        std::size_t switches;
    };
    // Volume 0 unmutes here, which differs from a full route request, where a volume of 0 leaves
    // the mute alone. The number of switches is the count of default-output writes: one if the
    // headset was already current, two if it was not.
    const Case cases[] = {
        {"already the current output", true, 0.5F, 1},
        {"another output was current", false, 0.5F, 2},
        {"volume 0 still unmutes", false, 0.0F, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setDefault(selector::kDefaultOutput, c.alreadyCurrent ? headsetOutput_ : speakers_, false);
        // The previous round left the headset unmuted, so the mute has to be restored for the
        // unmute to be observable again.
        system_->setValue(headsetOutput_, {selector::kMute, scope::kOutput}, std::uint32_t{1}, true);
        const auto before = defaultOutputWrites();
        apply({.systemVolume = c.volume});
        EXPECT_EQ(defaultOutputWrites() - before, c.switches);
        EXPECT_FLOAT_EQ(volumeOf(headsetOutput_), c.volume);
        EXPECT_FALSE(mutedOf(headsetOutput_));
    }
}

TEST_F(RouteOptions, MissingDevices) {
    WexTesting::LogLines lines;
    // This fixture's headset has an output device but no input device, so changing the input
    // cannot succeed. That is logged and the remaining steps continue.
    apply({.inputEnabled = false});
    EXPECT_TRUE(logged(lines, "Couldn't find input audio device for aa:bb:cc:dd:ee:02"));
    EXPECT_TRUE(ownershipSent()) << "the later steps run";

    // A missing output, in contrast, ends the call with an error. The thrown text carries no
    // address; the log line adds it, with the bytes 1 to 6 written as 01:02:03:04:05:06.
    EXPECT_EQ(failure([&] { router_->applyOptions({}, WCBluetoothAddress(WexBase::Data{1, 2, 3, 4, 5, 6})); }),
              "Couldn't find output audio device");
    EXPECT_TRUE(logged(lines, "Couldn't find output audio device for 01:02:03:04:05:06"));
}

TEST_F(RouteOptions, SpatialAudioSettingsAreAppliedAndTheirFailureOnlyLogged) {
    system_->setValue(headsetOutput_, {fourCharCode("acsc")}, std::int32_t{7});
    // Eight zero bytes match the size of the record that deviceValue() produces for a mode.
    system_->setProperty(headsetOutput_, {fourCharCode("spcs")}, WexBase::Data(8, 0), true);
    apply({.spatialAudioSettings = WexFoundation::SpatialAudioSettings{.multichannel = WexFoundation::SpatialAudioMode::headTracked}});
    EXPECT_EQ(router_->spatialAudioSettings().value().multichannel, WexFoundation::SpatialAudioMode::headTracked);

    WexTesting::LogLines lines;
    system_->failWrites(headsetOutput_, {fourCharCode("spcs")}, platform::audio::AudioObjectError::Code::unsupported);
    // The failure is confined to the spatial audio step: it is logged and does not reach the
    // caller.
    EXPECT_NO_THROW(apply({.spatialAudioSettings = WexFoundation::SpatialAudioSettings{
                               .multichannel = WexFoundation::SpatialAudioMode::off}}));
    EXPECT_TRUE(logged(lines, "Failed to apply Spatial Audio settings: Internal error"));
}

TEST_F(RouteOptions, FetchRoutesListsInputsThenOutputsWithoutTheRouter) {
    const auto twoWay = system_->addDevice({.uid = "dock", .name = "dock", .outputChannels = 2, .inputChannels = 1});
    const auto routes = AudioRouter::fetchRoutes(*hub_);
    std::vector<std::pair<ObjectID, AudioRoute::Scope>> listed;
    for (const auto& route : routes) listed.emplace_back(route.id, route.scope);
    using S = AudioRoute::Scope;
    // A device with both directions is listed twice, once for each scope. All inputs come before
    // all outputs, and within a scope the devices keep the order in which they were added.
    EXPECT_EQ(listed, (std::vector<std::pair<ObjectID, S>>{{microphone_, S::input}, {twoWay, S::input},
                                                            {speakers_, S::output}, {headsetOutput_, S::output},
                                                            {twoWay, S::output}}));
    // Listing reads the hub directly and leaves the router's own published routes untouched.
    EXPECT_TRUE(router_->availableRoutes().value().empty());

    const auto empty = std::make_shared<InMemoryAudioObjectSystem>();
    const CoreAudioHub nothing(CoreAudioHub::Options{.pool = AudioObjectPool::make(empty)});
    // A system without devices gives an empty list, not an error.
    EXPECT_TRUE(AudioRouter::fetchRoutes(nothing).empty());
}

} // namespace
} // namespace WexAudio::testing
