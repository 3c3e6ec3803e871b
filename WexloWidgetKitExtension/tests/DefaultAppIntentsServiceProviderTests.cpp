// The service provider against the fake helper on a private session bus:
// answers, the helper's errors unchanged, silence until the deadline on a
// manual clock, a restarted helper, an impostor, clients made once under
// concurrent first calls; the inbox after a listening-mode change; and the
// icon cache.

#include "WexloWidgetKitExtension/Service/DefaultAppIntentsServiceProvider.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"
#include "WidgetLogMessages.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <thread>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using WexUI::DeviceActionsError;
using WexUI::FakeHelper;

namespace {

// The fake serves at this address and make() sends its clients there, so both sides must take it
// from here.
platform::xpc::BusServiceAddress helperAddress() {
    return platform::xpc::BusServiceAddress::machService(WexBase::BuildIdentity::identifier("Wexlo.WidgetTestHelper"));
}

// The id "A1" is also what the deep links in these tests name and what the identifier test expects
// back.
WexFoundation::Device headset() {
    WexFoundation::Device device;
    device.id = "A1";
    device.address = {1, 2, 3, 4, 5, 6};
    return device;
}

// Holds everything a provider needs: a bus of its own, a helper serving on it, a clock moved by
// hand and storage in a temporary folder. A test calls make() itself, so it can attach a log or
// change the options first.
class Provider : public ::testing::Test {
protected:
    Provider() {
        // The bus has to run before the helper can take its name on it, hence the optional that is
        // filled here.
        bus_.emplace(folder_.path(), "");
        fake->serve(helperAddress());
    }
    ~Provider() override {
        // Teardown goes against the setup: the provider lets go of its clients first, then the
        // helper leaves the bus, and the bus stops last.
        provider.reset();
        fake->stopServing();
        bus_->stop();
    }

    // The service address is overwritten whatever the caller passes, so a test may set other
    // options, such as the peer policy, without risking a call to a different name. The enabled
    // flag is read through a lambda, so a change to helperEnabled after make() still counts.
    // Deadlines on the client queue follow the manual clock and pass only when a test advances it.
    std::shared_ptr<DefaultAppIntentsServiceProvider> make(WexUI::DeviceActionsClient::Options actions = {}) {
        actions.service = helperAddress();
        return std::make_shared<DefaultAppIntentsServiceProvider>(DefaultAppIntentsServiceProvider::Options{
            .isHelperAppEnabled = [this] { return helperEnabled.load(); },
            .deviceDescriptions = registry,
            .inbox = inbox,
            .clientQueue = platform::dispatch::DispatchQueue("main", {.clock = &clock}),
            .actions = actions,
            .feeds = {.timeout = 2s}});
    }

    // Runs a request on a worker, lets the helper's silence last until the
    // request's deadline on the manual clock, and gives the request's error.
    DeviceActionsError::Code silenceEnds(const std::function<void()>& request, std::size_t callsBefore) {
        // The request blocks its thread until it ends, so it needs a worker while this thread
        // moves the clock.
        auto outcome = std::async(std::launch::async, request);
        // Waits until the helper has recorded the call. Advancing earlier could spend the time
        // before the request is under way, and it would then wait for a deadline that no one
        // brings about.
        fake->calls().waitFor(callsBefore + 1);
        // The step must be longer than the request's deadline, or get() below would block for
        // good.
        clock.advance(35s);
        try {
            // Rethrows on this thread whatever the request threw on the worker.
            outcome.get();
        } catch (const DeviceActionsError& error) {
            return error.code();
        }
        ADD_FAILURE() << "the request ended without an error";
        // The failure is already recorded; this value only has to differ from the timedOut the
        // caller expects.
        return DeviceActionsError::Code::invalidReply;
    }

    // Declared first and so destroyed last: the bus and the suite keep their files in this folder.
    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    platform::dispatch::ManualClock clock;
    std::shared_ptr<FakeHelper> fake = std::make_shared<FakeHelper>();
    std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry = std::make_shared<FakeDeviceDescriptionsStorageManager>();
    std::shared_ptr<platform::defaults::Defaults> suite = platform::defaults::Defaults::open("group.provider", folder_.path());
    std::shared_ptr<ZorPodsWidgetDeviceInbox> inbox = std::make_shared<ZorPodsWidgetDeviceInbox>(ZorPodsWidgetDeviceInbox::Options{*suite});
    std::atomic<bool> helperEnabled{true};
    std::shared_ptr<DefaultAppIntentsServiceProvider> provider;
};

// Pairs a provider call with the member name the fake records for it. The name for the trace is
// separate because two cases use the same provider method.
struct Member {
    const char* name;
    const char* helperMember;
    std::function<void(AppIntentsServiceProvider&)> call;
};

// setListeningMode is listed twice because it reaches a different helper member when no device is
// given. The configuration is captured by copy, since the lambdas outlive this function.
std::vector<Member> helperMembers() {
    const WexUI::NowPlayingWidgetEntryConfiguration configuration{0, true};
    return {
        {"performWidgetAction", "performWidgetAction",
         [](auto& p) { p.performWidgetAction(WexUI::WUIWidgetDeepLink::showStatusWindow("A1")); }},
        {"setListeningMode", "setListeningMode",
         [](auto& p) { (void)p.setListeningMode(WexFoundation::ListeningMode::adaptive, headset()); }},
        {"setListeningMode without device", "setListeningModeOnCurrentHeadset",
         [](auto& p) { (void)p.setListeningMode(WexFoundation::ListeningMode::adaptive, std::nullopt); }},
        {"fetchZorPodsWidgetEntry", "fetchZorPodsWidgetEntry", [](auto& p) { (void)p.fetchZorPodsWidgetEntry(); }},
        {"nowPlayingFetchCurrentInfo", "nowPlayingFetchCurrentInfo", [](auto& p) { (void)p.nowPlayingFetchCurrentInfo(); }},
        {"nowPlayingFetchWidgetEntry", "nowPlayingFetchWidgetEntry",
         [configuration](auto& p) { (void)p.nowPlayingFetchWidgetEntry(configuration); }},
        {"nowPlayingFetchWidgetLauncherState", "nowPlayingFetchWidgetLauncherState",
         [configuration](auto& p) { (void)p.nowPlayingFetchWidgetLauncherState(true, configuration); }},
        {"nowPlayingSendCommand", "nowPlayingSendCommand",
         [](auto& p) { p.nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::play()); }},
        {"nowPlayingPlayContentItem", "nowPlayingPlayContentItem",
         [](auto& p) { p.nowPlayingPlayContentItem(WexNowPlaying::NowPlayingContentItem{.id = "album"}); }},
        {"nowPlayingLaunchApp", "nowPlayingLaunchApp",
         [](auto& p) { p.nowPlayingLaunchApp(WexNowPlaying::NowPlayingAppRecord{.id = "player", .name = "Player"}); }},
    };
}

} // namespace

// Each member is called three times, with an answer, an error and silence, all through one
// provider.
TEST_F(Provider, EveryRequestReachesTheHelperAndItsErrorsComeBackUnchanged) {
    LogRecorder log("ModernWidget");
    // The recorder has to be in place before make(), because the line checked next is written
    // while the provider is constructed.
    provider = make();
    EXPECT_EQ(WidgetTesting::widgetMessages(log).at(0), "DefaultAppIntentsServiceProvider initialized");
    // The helper switched off in the preferences is still asked.
    helperEnabled = false;
    // Counts the calls the helper should have recorded. For the first member the answered call
    // makes it 1 and the failed one 2; the silent one passes 2, waits for the third record and
    // leaves 3, so the next member starts by waiting for 4.
    std::size_t calls = 0;
    for (const auto& member : helperMembers()) {
        SCOPED_TRACE(member.name);
        fake->setAnswer(FakeHelper::Answer::now);
        EXPECT_NO_THROW(member.call(*provider));
        EXPECT_EQ(fake->calls().waitFor(++calls).back(), member.helperMember);

        fake->setAnswer(FakeHelper::Answer::error);
        try {
            member.call(*provider);
            ADD_FAILURE() << "no error";
        } catch (const DeviceActionsError& error) {
            EXPECT_EQ(error.code(), DeviceActionsError::Code::helperFailure);
            // The reason arrives word for word as the helper gave it, with nothing added on the
            // way.
            EXPECT_EQ(error.errorDescription(), FakeHelper::kFailureReason);
        }
        ++calls;

        fake->setAnswer(FakeHelper::Answer::never);
        // The postfix increment hands over the count before this call, which is what silenceEnds()
        // expects.
        EXPECT_EQ(silenceEnds([&] { member.call(*provider); }, calls++), DeviceActionsError::Code::timedOut);
    }
    // Neither errors nor timeouts make the provider replace its client.
    EXPECT_EQ(provider->clientCountsForTesting().actions, 1);
}

TEST_F(Provider, ARestartedHelperIsReachedAgainWithTheSameClient) {
    provider = make();
    // Makes the client and its connection before the restart; no info has been set yet, so the
    // answer is empty.
    EXPECT_EQ(provider->nowPlayingFetchCurrentInfo(), std::nullopt);
    fake->stopServing();
    fake->serve(helperAddress());
    WexNowPlaying::NowPlayingInfo info;
    info.id = "song";
    fake->setNowPlayingInfo(info);
    // The client reconnects on its own; a request meanwhile may find the helper away.
    std::optional<WexNowPlaying::NowPlayingInfo> answered;
    // Sleeping happens only after a failed attempt, so 200 attempts of 25 ms spend at most five
    // seconds asleep.
    for (int attempt = 0; attempt < 200 && !answered; ++attempt) {
        try {
            answered = provider->nowPlayingFetchCurrentInfo();
        } catch (const DeviceActionsError& error) {
            // Only notConnected is accepted while the helper is away; another code ends the test
            // at once.
            ASSERT_EQ(error.code(), DeviceActionsError::Code::notConnected) << error.errorDescription();
            std::this_thread::sleep_for(25ms);
        }
    }
    EXPECT_EQ(answered, info);
    EXPECT_EQ(provider->clientCountsForTesting().actions, 1);
}

TEST_F(Provider, AnImpostorOnTheHelpersNameGetsNothing) {
    // Nothing is installed there: the process serving the name is not ours.
    provider = make({.peerPolicy = platform::xpc::PeerPolicy({"/nonexistent/wexlo"}, ::getuid(), "")});
    try {
        provider->nowPlayingSendCommand(WexNowPlaying::NowPlayingCommand::pause());
        ADD_FAILURE() << "the impostor was asked";
    } catch (const DeviceActionsError& error) {
        // The user id in the policy is the test's own, so it is the path that cannot match.
        EXPECT_EQ(error.code(), DeviceActionsError::Code::refused);
    }
    // The refusal comes before the message is delivered, so the helper has recorded no call at
    // all.
    EXPECT_TRUE(fake->calls().values().empty());
}

// The three requests in each thread need three different clients, so every client has eight
// threads competing to make it first.
TEST_F(Provider, ConcurrentFirstCallsMakeEachClientOnce) {
    provider = make();
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([this] {
            (void)provider->nowPlayingFetchCurrentInfo();
            // An exception leaving a thread function ends the whole process, so the expected
            // failure must be caught inside the thread.
            try {
                (void)provider->fetchDeviceTree();
            } catch (const WexUI::DeviceListClient::FetchError&) {
                // No feeds are served here; only the client counts.
            }
            (void)provider->fetchFilteredDevices();
        });
    }
    // The counts are read only after every thread has finished, when no client can still be in the
    // making.
    for (auto& thread : threads) thread.join();
    const auto counts = provider->clientCountsForTesting();
    EXPECT_EQ(counts.actions, 1);
    EXPECT_EQ(counts.batteriesList, 1);
    EXPECT_EQ(counts.liveList, 1);
}

TEST_F(Provider, AListeningModeChangeStoresTheHelpersDeviceAndAFailureStoresNothing) {
    provider = make();
    // Without a device the helper picks the headset, and the one it returns, "current", is what
    // lands in the inbox.
    EXPECT_EQ(provider->setListeningMode(WexFoundation::ListeningMode::adaptive, std::nullopt).id, "current");
    ASSERT_TRUE(inbox->retrieveDevice().has_value());
    // The second read still finds the device: retrieving does not remove it.
    EXPECT_EQ(inbox->retrieveDevice()->id, "current");

    auto changed = provider->setListeningMode(WexFoundation::ListeningMode::adaptive, headset());
    EXPECT_EQ(changed.currentListeningMode, WexFoundation::ListeningMode::adaptive);
    // The inbox holds one device, so the newer change has replaced "current".
    EXPECT_EQ(inbox->retrieveDevice(), changed);

    fake->setAnswer(FakeHelper::Answer::error);
    EXPECT_THROW((void)provider->setListeningMode(WexFoundation::ListeningMode::transparency, std::nullopt), DeviceActionsError);
    // The failed request wrote nothing, and the device from the last successful change is still
    // there.
    EXPECT_EQ(inbox->retrieveDevice(), changed);
}

TEST_F(Provider, AFailedWidgetActionWritesTheRequestAndTheErrorLines) {
    LogRecorder log("ModernWidget");
    provider = make();
    fake->setAnswer(FakeHelper::Answer::error);
    const auto link = WexUI::WUIWidgetDeepLink::showStatusWindow("A1");
    EXPECT_THROW(provider->performWidgetAction(link), DeviceActionsError);
    const auto lines = WidgetTesting::widgetMessages(log);
    // Needed before the index below: size() is unsigned, and with fewer than two lines the
    // subtraction would wrap around.
    ASSERT_GE(lines.size(), 2u);
    // Counted from the end, because other lines, such as the one from construction, come earlier.
    EXPECT_EQ(lines[lines.size() - 2], "performWidgetAction " + link.description());
    EXPECT_EQ(lines.back(), std::string("performWidgetAction error: ") + FakeHelper::kFailureReason);
}

TEST_F(Provider, IdentifiersComeFromTheRegistryAndTheErrorTextFromThePreference) {
    provider = make();
    // A device the registry does not know is identified by its own id alone.
    EXPECT_EQ(provider->deviceIdentifiers(headset()), (std::set<std::string>{"A1"}));
    auto description = WexFoundation::DeviceDescription::fromDevice(headset());
    // The provider shares this registry, so a description added after make() is found by the next
    // call.
    registry->descriptions.push_back(description);
    EXPECT_EQ(provider->deviceIdentifiers(headset()), registry->allIdentifiers(description));

    // No message means the helper is enabled in the preferences; the text depends on that flag and
    // not on a request to the helper.
    EXPECT_EQ(provider->helperErrorMessage(), std::nullopt);
    helperEnabled = false;
    EXPECT_FALSE(provider->isHelperAppEnabled());
    EXPECT_EQ(provider->helperErrorMessage(), "Wexlo is disabled");
}

namespace {

// An icon whose picture the test sets, under one selector.
struct Icon : WexUI::DeviceIconContainer {
    // Fills the picture with one colour, since the tests look at its size only.
    explicit Icon(int width, int height) : picture{width, height, std::vector<std::uint32_t>(std::size_t(width * height), 0xFF336699u)} {}
    WexUI::DeviceAssetSelector iconAssetSelector() const override { return selector; }
    platform::display::Bitmap iconImage() const override {
        ++renders;
        return picture;
    }
    WexUI::DeviceAssetSelector selector{WexFoundation::DeviceKind::headset, "Model", 1, WexFoundation::Battery::Position::main};
    platform::display::Bitmap picture;
    // Mutable because iconImage() is const. It is a plain int, so concurrent callers depend on the
    // provider rendering from one thread only.
    mutable int renders = 0;
};

// Data that cannot be decoded gives a null image of size 0 by 0, which matches none of the
// expected sizes.
QSize pngSize(const WexBase::Data& png) {
    return QImage::fromData(png.data(), static_cast<int>(png.size()), "PNG").size();
}

} // namespace

TEST_F(Provider, IconsAreFittedIntoSixteenPointsAndRenderedOncePerSelector) {
    provider = make();
    // The longer side becomes 16 and the other keeps the proportion: 32x16 is halved to 16x8,
    // 10x10 is enlarged to 16x16, and 8x32 becomes 4x16.
    const std::vector<std::tuple<int, int, QSize>> sizes = {{32, 16, QSize(16, 8)}, {10, 10, QSize(16, 16)}, {8, 32, QSize(4, 16)}};
    int model = 0;
    for (const auto& [width, height, fitted] : sizes) {
        Icon icon(width, height);
        // A new model makes a new selector; with the old one the second round would get the first
        // round's picture from the cache.
        icon.selector.model = "Model" + std::to_string(model++);
        const auto png = provider->iconAssetData(icon);
        ASSERT_TRUE(png.has_value());
        EXPECT_EQ(pngSize(*png), fitted) << width << "x" << height;
        // Another picture behind the same selector is not rendered again.
        icon.picture = Icon(64, 64).picture;
        EXPECT_EQ(provider->iconAssetData(icon), png);
        EXPECT_EQ(icon.renders, 1);
    }
}

TEST_F(Provider, AFailedEncodingIsTriedAgainAndThenKept) {
    std::atomic<int> encodings{0};
    // Hides the fixture's member, because make() has no way to pass an encoder. The counter is
    // declared before it and so outlives the encoder that refers to it.
    auto provider = std::make_shared<DefaultAppIntentsServiceProvider>(DefaultAppIntentsServiceProvider::Options{
        .isHelperAppEnabled = [] { return true; },
        .deviceDescriptions = registry,
        .inbox = inbox,
        .encodePNG = [&](const QImage& image) -> std::optional<WexBase::Data> {
            if (encodings++ == 0) return std::nullopt;
            // The single byte carries the width of the image passed in, so 16 below shows that the
            // 32-wide icon was fitted before encoding.
            return WexBase::Data{static_cast<std::uint8_t>(image.width())};
        }});
    Icon icon(32, 32);
    EXPECT_EQ(provider->iconAssetData(icon), std::nullopt);
    EXPECT_EQ(provider->iconAssetData(icon), WexBase::Data{16});
    EXPECT_EQ(provider->iconAssetData(icon), WexBase::Data{16});
    // The first call failed and was not kept, the second encoded, and the third came from the
    // cache.
    EXPECT_EQ(encodings, 2);

    // Eight callers of one new selector render it once.
    Icon other(20, 10);
    // A selector of its own, or the callers would be served the PNG kept from the first icon.
    other.selector.model = "Other";
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) threads.emplace_back([&] { EXPECT_TRUE(provider->iconAssetData(other).has_value()); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(other.renders, 1);
}
