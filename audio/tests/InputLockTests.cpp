/*
 * Exercises the input lock's routing provider against the fixture's in-memory audio system:
 * reading and publishing the UID of the default input, and setting that input by UID. Devices and
 * the default input are arranged before make(), so the provider's first reading already reflects
 * them. Outcomes are observed from outside, through the published value, the log text and the
 * writes that the audio system records.
 */
#include "audio/DiskLogAudio.hpp"
#include "audio/InputLock/DefaultAudioInputLockRoutingProvider.hpp"
#include "audio/tests/AudioRouterTestFixture.hpp"

#include "testing/LogLines.hpp"

namespace WexAudio::testing {
namespace {

using platform::audio::kSystemObject;

class InputLockProvider : public AudioRouterTest {
protected:
    std::shared_ptr<DefaultAudioInputLockRoutingProvider> make() {
        return DefaultAudioInputLockRoutingProvider::make(DiskLog::audio().prefixed("InputLock"), {.ca = hub_.get()});
    }
    bool logged(const std::string& text) {
        // The flush has to come before the search, or a line still waiting in the logger could be
        // missed.
        WexFoundation::DiskLog::flush();
        return lines_.contains(text);
    }
    // Defaults arranged with setDefault() do not show up here: a test that arranges one and then
    // sets the route once expects a count of 1.
    std::size_t defaultInputWrites() {
        std::size_t count = 0;
        for (const auto& write : system_->writes()) {
            count += write.object == kSystemObject && write.address.selector == selector::kDefaultInput ? 1 : 0;
        }
        return count;
    }

    // Constructed together with the fixture, before a test can call make(), so that lines logged
    // while the provider starts are captured too.
    WexTesting::LogLines lines_;
};

TEST_F(InputLockProvider, WithoutInputDevicesNothingIsAvailable) {
    const auto output = addOutput("speakers");
    const auto provider = make();
    EXPECT_EQ(provider->currentInputRouteUID().value(), std::nullopt);
    EXPECT_TRUE(logged("No input route"));
    EXPECT_FALSE(provider->isRouteAvailable("speakers")) << "an output is never an input route";
    EXPECT_EQ(failure([&] { provider->setCurrentInputRoute("mic"); }), "Device not found with UID \"mic\".");
    EXPECT_EQ(defaultInputWrites(), 0U);
    (void)output;
}

TEST_F(InputLockProvider, FollowsTheDefaultInputAndWaitsForAMissingUID) {
    const auto microphone = addInput("mic");
    const auto noUID = addInput("pending");
    // The device still exists and becomes the default input, but it cannot be named. The provider
    // then publishes nullopt and logs a different text from the one for having no input at all.
    system_->removeProperty(noUID, {selector::kUID});
    setDefault(selector::kDefaultInput, noUID, false);
    const auto provider = make();
    EXPECT_EQ(provider->currentInputRouteUID().value(), std::nullopt);
    EXPECT_TRUE(logged("Input route device temporarily has no UID; waiting for Core Audio to publish a valid route."));

    std::vector<std::optional<std::string>> published;
    // The sink receives the current value on subscription, which is why the list checked below
    // begins with nullopt before the two "mic" entries. The token is kept in a variable to hold
    // the subscription open until the test ends.
    auto token = provider->currentInputRouteUID().sink([&](const std::optional<std::string>& uid) { published.push_back(uid); });
    setDefault(selector::kDefaultInput, microphone);
    advance(0ms);
    EXPECT_EQ(provider->currentInputRouteUID().value(), "mic");
    EXPECT_EQ(provider->readCurrentInputRouteUID(), "mic");
    EXPECT_TRUE(logged("Current input route: mic"));
    EXPECT_FALSE(provider->isRouteAvailable("pending"));
    EXPECT_TRUE(provider->isRouteAvailable("mic"));

    // Every reading is published, an equal one too.
    setDefault(selector::kDefaultInput, microphone);
    advance(0ms);
    EXPECT_EQ(published, (std::vector<std::optional<std::string>>{std::nullopt, "mic", "mic"}));
}

TEST_F(InputLockProvider, SetsTheDefaultInputByUIDEvenWhenItIsAlready) {
    const auto microphone = addInput("mic");
    const auto dock = system_->addDevice({.uid = "dock", .name = "dock", .outputChannels = 2, .inputChannels = 1});
    setDefault(selector::kDefaultInput, microphone, false);
    const auto provider = make();
    provider->setCurrentInputRoute("mic");
    // The microphone was the default already, yet one write is recorded: the setter does not
    // compare first and skip.
    EXPECT_EQ(defaultInputWrites(), 1U);
    EXPECT_TRUE(logged("Set input route to \"mic\""));
    provider->setCurrentInputRoute("dock");
    EXPECT_EQ(defaultOf(selector::kDefaultInput), dock);

    system_->failWrites(kSystemObject, {selector::kDefaultInput}, platform::audio::AudioObjectError::Code::unsupported);
    EXPECT_EQ(failure([&] { provider->setCurrentInputRoute("mic"); }),
              "Core Audio rejected the request to set \"mic\" as the default input device.");

    const auto route = provider->route("dock");
    ASSERT_TRUE(route);
    EXPECT_EQ(route->id, dock);
    EXPECT_EQ(route->scope, AudioRoute::Scope::input);
    // An unknown UID gives nullopt here, whereas setCurrentInputRoute() throws for one.
    EXPECT_EQ(provider->route("nothing"), std::nullopt);
}

TEST_F(InputLockProvider, ReleaseSaysBye) {
    auto provider = make();
    // The test gives up its reference here, and the farewell must have been logged by the time
    // this returns.
    provider.reset();
    EXPECT_TRUE(logged("👋🏻 Bye"));
}

} // namespace
} // namespace WexAudio::testing
