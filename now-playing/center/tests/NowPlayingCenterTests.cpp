// The now-playing center: origin updates, coalescing, events, invalidation,
// upkeep and the control operations.

#include "now-playing/center/SafariNowPlayingInvalidationPolicy.hpp"
#include "now-playing/center/tests/NowPlayingCenterTestSupport.hpp"

#include <cmath>
#include <limits>

using namespace WexNowPlayingTesting;

namespace {

// Each step starts from the container that the steps before it left, so their order is part of the
// test and a step cannot be moved or run alone.
TEST_F(NowPlayingCenterTest, OriginUpdatesBuildContainersStepByStep) {
    struct Step {
        const char* name;
        NowPlayingOriginData origin;
        std::optional<Value::Dictionary> info;
        std::optional<NowPlayingProcessData> process;
        std::optional<std::vector<NowPlayingCommandData>> commands;
        std::optional<std::string> title; // of the stored local info
        std::optional<std::int32_t> pid;
        std::size_t commandCount;
    };
    const NowPlayingCommandData pauseData(1, true, std::nullopt);
    // The second step sends nothing but the item's id, yet title and command stay, since pid 10 is
    // unchanged. With pid 11 nothing is inherited from pid 10: the dictionary with a title but no
    // id leaves no stored info at all. The last two steps carry full items and the pids 12 and 99,
    // and still the container has to look as the step before them left it: pid 11, no info.
    const std::vector<Step> steps{
        {"first item", localOrigin(), itemInfo("a", "One"), processData(10), std::vector{pauseData}, "One", 10, 1},
        {"same process applies to the stored info", localOrigin(),
         Value::Dictionary{{std::string(kNowPlayingInfoContentItemIdentifier), "a"}}, processData(10), std::nullopt, "One", 10, 1},
        {"a new pid starts from the placeholder", localOrigin(),
         Value::Dictionary{{"kMRMediaRemoteNowPlayingInfoTitle", "Two"}}, processData(11), std::nullopt, std::nullopt, 11, 0},
        {"new item of that process", localOrigin(), itemInfo("b", "Two"), processData(11), std::vector{pauseData}, "Two", 11, 1},
        {"empty command list clears the table", localOrigin(), itemInfo("b", "Two"), processData(11),
         std::vector<NowPlayingCommandData>{}, "Two", 11, 0},
        {"no dictionary: no info", localOrigin(), std::nullopt, processData(11), std::nullopt, std::nullopt, 11, 0},
        {"origin without a device is ignored", NowPlayingOriginData(1, "x", true, std::nullopt), itemInfo("c", "Three"),
         processData(12), std::nullopt, std::nullopt, 11, 0},
        {"ignored process is dropped", localOrigin(), itemInfo("d", "Four"), processData(99), std::nullopt, std::nullopt, 11, 0},
    };
    center(false);
    // Drops reports of pid 99 alone, so the earlier steps pass the filter untouched.
    main_.sync([&] { center_->setShouldIgnoreProcessUpdate([](const NowPlayingProcessData& p) { return p.pid == 99; }); });
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        push(step.origin, step.info, step.process, step.commands);
        const auto container = stored(1);
        ASSERT_TRUE(container);
        EXPECT_EQ(container->nowPlayingInfo ? std::optional(container->nowPlayingInfo->title) : std::nullopt, step.title);
        EXPECT_EQ(container->process ? std::optional(container->process->pid) : std::nullopt, step.pid);
        EXPECT_EQ(container->nowPlayingInfo ? container->nowPlayingInfo->playback.commands.size() : 0, step.commandCount);
        // The local container and the one found by id 1 have to be the same state, not two copies
        // that drift apart.
        EXPECT_EQ(center_->localContainer(), container);
    }
    // One of the eight steps has an origin without a device; a second line would mean that a good
    // origin was turned away.
    EXPECT_EQ(log_.linesHolding("Ignoring callback for invalid origin #1"), 1U);
}

TEST_F(NowPlayingCenterTest, AnApplicationIsRegisteredOncePerChangeOfApplicationNotOnEveryReport) {
    // No desktop entry has these ids: each registration ends in a fault line.
    const std::string other = "org.example.NoEntryOne";
    center(false);
    // Three reports with new titles from one pid and application give one registration. The
    // application then changes to the second id, which reports twice and is registered once, and
    // back to the first, which is registered again: two lines for the first id, one for the
    // second.
    for (const auto* title : {"One", "Two", "Three"}) push(localOrigin(), itemInfo("a", title), processData(10, other));
    push(localOrigin(), itemInfo("b", "Four"), processData(11, "org.example.NoEntryTwo"));
    push(localOrigin(), itemInfo("b", "Five"), processData(11, "org.example.NoEntryTwo"));
    push(localOrigin(), itemInfo("c", "Six"), processData(12, other));
    EXPECT_EQ(log_.linesHolding("Couldn't get URL for now playing app " + other), 2U);
    EXPECT_EQ(log_.linesHolding("Couldn't get URL for now playing app org.example.NoEntryTwo"), 1U);
}

TEST_F(NowPlayingCenterTest, AvailableOriginsMakeBareContainersThatAreNeverRemoved) {
    center();
    // Given as 7, 3, 5 so that the ascending order expected below cannot come from the order of
    // arrival.
    main_.sync([&] { center_->handleAvailableOrigins(std::vector{originData(7), originData(3, true), originData(5, true)}); });
    settle();
    // Leaves out 3 and 5. Their containers have to survive, since a list of available origins adds
    // containers and does not take them away.
    main_.sync([&] { center_->handleAvailableOrigins(std::vector{originData(7)}); });
    settle();
    std::vector<std::int64_t> ids;
    for (const auto& container : center_->containers()) {
        ids.push_back(container.id());
        EXPECT_FALSE(container.process || container.nowPlayingInfo);
    }
    EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 5, 7}));
    ASSERT_TRUE(center_->localContainer());
    EXPECT_EQ(center_->localContainer()->id(), 3); // the smaller of two local origins
}

TEST_F(NowPlayingCenterTest, ABurstOfThreeOrFiftyMillisecondsPublishesOnceAndInTheHelperYieldsOneEvent) {
    center(false);
    std::optional<WexFoundation::AsyncStream<NowPlayingCenter::Event>> events;
    // The stream is opened before the first report, so its opening event shows the state without
    // info.
    main_.sync([&] { events.emplace(center_->events()); });
    const auto report = [&](const std::string& title) {
        // Reports go in without push(), whose settle() would advance the clock and close the group
        // after each single value.
        main_.sync([&] { center_->processOriginUpdate({localOrigin(), itemInfo("a", title), processData(10), {}}); });
        main_.sync([] {}); // stored, and handed to the chain
        main_.sync([] {});
    };
    report("v1");
    report("v2");
    EXPECT_FALSE(center_->coalescedLocalNowPlayingInfo()); // two values, no time passed
    report("v3");                                          // the third closes the group at once
    ASSERT_TRUE(center_->coalescedLocalNowPlayingInfo());
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->title, "v3");
    // Opens a new group, so v3 stays published until that group's own 50 ms are over: 49 ms are
    // not enough, one more is.
    report("v4");
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->title, "v3");
    clock_.advance(49ms);
    main_.sync([] {});
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->title, "v3");
    clock_.advance(1ms);
    main_.sync([] {});
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->title, "v4");

    std::vector<std::optional<std::string>> newTitles, oldTitles;
    // Takes the events that are already there; the drains above have let the publishing work
    // finish.
    while (auto event = events->tryNext()) {
        newTitles.push_back(event->newInfo ? std::optional(event->newInfo->title) : std::nullopt);
        oldTitles.push_back(event->oldInfo ? std::optional(event->oldInfo->title) : std::nullopt);
    }
    using Titles = std::vector<std::optional<std::string>>;
    // Four reports give three events: the opening one without info, v3 in place of nothing, and v4
    // in place of v3. The titles v1 and v2 were overtaken within their group and appear nowhere,
    // not even as old info.
    EXPECT_EQ(newTitles, (Titles{std::nullopt, "v3", "v4"}));
    EXPECT_EQ(oldTitles, (Titles{std::nullopt, std::nullopt, "v3"}));
}

// The second argument turns the helper switch off. An empty first result from next() means that
// the stream has ended, without even the opening event that a stream in the helper delivers.
TEST_F(NowPlayingCenterTest, OutsideTheHelperTheEventStreamFinishesAtOnce) {
    center(false, false);
    std::optional<WexFoundation::AsyncStream<NowPlayingCenter::Event>> events;
    main_.sync([&] { events.emplace(center_->events()); });
    EXPECT_FALSE(events->next());
}

TEST_F(NowPlayingCenterTest, CoalescingKeepsTheLatestAndBorrowsArtworkOfAnEarlierReportOfTheSameItem) {
    NowPlayingInfo withArt = NowPlayingInfo::placeholder();
    withArt.id = "a";
    withArt.title = "early";
    withArt.artworkCacheKey = "key-1";
    withArt.artwork.wrappedValue = pngBytes(1);
    withArt.artworkData = pngBytes(1);
    // A copy, so it has the same cache key as withArt; the artwork bytes are what shows which of
    // the two lent its picture.
    NowPlayingInfo otherArt = withArt;
    otherArt.id = "b";
    otherArt.artwork.wrappedValue = pngBytes(2);
    otherArt.artworkData = pngBytes(2);
    // Has the id and title of withArt but no artwork. The genre is what tells the latest report
    // from the earlier one after merging.
    NowPlayingInfo latest = NowPlayingInfo::placeholder();
    latest.id = "a";
    latest.title = "early";
    latest.genre = "late"; // the latest state

    // The empty values are passed over, also the one at the end, so the result is built on latest.
    // Its id is "a", hence the artwork comes from withArt and not from otherArt, although both
    // came earlier.
    const auto merged = NowPlayingCenter::coalesceLocalInfo({otherArt, withArt, std::nullopt, latest, std::nullopt});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->genre, "late");
    EXPECT_EQ(merged->artworkCacheKey, "key-1");
    EXPECT_EQ(merged->artworkData, pngBytes(1));
    EXPECT_EQ(NowPlayingCenter::coalesceLocalInfo({otherArt, latest})->artworkData, std::nullopt); // another item lends nothing
    EXPECT_EQ(NowPlayingCenter::coalesceLocalInfo({withArt, otherArt})->artworkData, pngBytes(2));     // latest has its own
    EXPECT_FALSE(NowPlayingCenter::coalesceLocalInfo({std::nullopt, std::nullopt}));
}

TEST(SafariNowPlayingInvalidationPolicyTest, ExpiresByMinutesSinceTheLastReport) {
    struct Case {
        const char* name;
        double minutes; // since the report
        bool live;
        double duration;
        double elapsed;
        MRPlaybackState state;
        bool valid;
    };
    // The limits work on whole minutes, so 59.9 counts as 59 and 9.99 as 9, and both are still
    // inside. The item played past its end started 12 minutes ago and lasts 10, so no time is left
    // and the 10 minute limit applies; paused at its start, the same item has 600 s left and gets
    // 30 minutes.
    const std::vector<Case> cases{
        {"report in the future", -5, false, 0, 0, 2, true},
        {"live at 59 min", 59.9, true, 0, 0, 1, true},
        {"live at 60 min", 60, true, 0, 0, 1, false},
        {"no duration at 9 min", 9.99, false, 0, 0, 2, true},
        {"no duration at 10 min", 10, false, 0, 0, 2, false},
        {"2 s before the end at 10 min", 10, false, 602, 600, 2, false},
        {"2 s before the end at 9 min", 9, false, 602, 600, 2, true},
        {"long item playing at 45 min", 45, false, 3600, 0, 1, true},
        {"long item paused at 45 min", 45, false, 3600, 0, 2, false},
        {"10 min item paused at 12 min", 12, false, 600, 0, 2, true},
        {"10 min item paused at 30 min", 30, false, 600, 0, 2, false},
        {"10 min item played past its end", 12, false, 600, 0, 1, false},
        {"paused at 29 min", 29.5, false, 3600, 0, 2, true},
        {"timestamp 0", -1, false, 3600, 0, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SafariNowPlayingInvalidationPolicy policy([] { return WexBase::Date{kNow}; });
        NowPlayingInfo info = NowPlayingInfo::placeholder();
        info.isAlwaysLive = c.live;
        info.playback.duration = c.duration;
        info.playback.elapsedTime = c.elapsed;
        info.playback.state = c.state;
        info.playback.playbackRate = c.state == 1 ? 1 : 0;
        // A value of -1 marks the case with timestamp 0 and cannot stand for a report one minute
        // ahead; the future case uses -5, which gives kNow + 300. Timestamp 0 is over 13 million
        // minutes before kNow, so that report is far past the limit.
        info.playback.elapsedTimeTimestamp = c.minutes == -1 ? 0 : kNow - c.minutes * 60;
        // Sets the start so that the position at the time of the report equals the elapsed value;
        // from there a playing item runs on until kNow.
        if (c.state == 1) info.playback.playbackStartTime = info.playback.elapsedTimeTimestamp - c.elapsed;
        EXPECT_EQ(policy.isValid(info), c.valid);
    }
}

TEST_F(NowPlayingCenterTest, PoliciesApplyToBrowsersOnlyAndRejectInfoWithoutAProcess) {
    center();
    NowPlayingInfo stale = NowPlayingInfo::placeholder();
    stale.playback.elapsedTimeTimestamp = kNow - 11 * 60; // no duration: 10 min
    // Builds the container by hand, so isValid() is tested without an origin update, which would
    // apply the policies itself.
    const auto container = [](std::optional<NowPlayingProcessData> data) {
        return NowPlayingContainer{*NowPlayingOriginInfo::make(localOrigin()),
                                   data ? std::optional(NowPlayingProcessInfo::make(*data)) : std::nullopt, std::nullopt};
    };
    for (const auto& browser : SafariNowPlayingInvalidationPolicy::browserBundleIdentifiers())
        EXPECT_FALSE(center_->isValid(stale, container(processData(5, browser)))) << browser;
    // The process's own id belongs to no browser; the browser's id in the third argument is enough
    // to put it under the policy.
    EXPECT_FALSE(center_->isValid(stale, container(NowPlayingProcessData(5, "x.helper", kBrowser, "F", 2, std::nullopt))));
    // The same stale info passes here: no policy names the player, so its age does not matter.
    EXPECT_TRUE(center_->isValid(stale, container(processData(5, kPlayer))));
    EXPECT_FALSE(center_->isValid(stale, container(std::nullopt)));
    // One line for each browser id and one for the helper process. The container without a process
    // is rejected too, but not in the name of a policy, so it adds no line.
    EXPECT_EQ(log_.linesHolding("Info invalidated by policy: Safari"), SafariNowPlayingInvalidationPolicy::browserBundleIdentifiers().size() + 1);
}

TEST_F(NowPlayingCenterTest, ARejectedReportIsStoredWithoutInfoAndItsOriginRefreshed) {
    // A report one hour old without a duration is far beyond the 10 minute limit, so the policy
    // rejects it on arrival.
    push(localOrigin(), adding(itemInfo("a", "Tab"), kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey, kNow - 3600), processData(5, kBrowser));
    EXPECT_TRUE(serviceSees("refresh #1"));
    ASSERT_TRUE(stored(1));
    // The process is kept although its info is dropped: the container still tells which
    // application reported last.
    EXPECT_TRUE(stored(1)->process);
    EXPECT_FALSE(stored(1)->nowPlayingInfo);
}

TEST_F(NowPlayingCenterTest, TheScheduledCheckExpiresStaleLocalInfoForGoodOnlyWhilePoliciesAreOn) {
    for (const bool policies : {true, false}) {
        SCOPED_TRACE(policies);
        // Drops the center of the previous pass, since center(policies) would otherwise return it
        // with the old switch. The relay and its list of requests carry over from pass to pass.
        center_.reset();
        now_ = kNow;
        // Lists the browser's pid as running, so that the info can go because of its age and not
        // because its process has ended.
        workspace_->setRunning(kBrowser, {5});
        center(policies);
        push(localOrigin(), adding(itemInfo("a", "Tab"), kNowPlayingInfoInjectedElapsedTimeTimestampTimeKey, kNow), processData(5, kBrowser));
        ASSERT_TRUE(center_->coalescedLocalNowPlayingInfo());
        now_ = kNow + 15 * 60; // no duration: expires at 10 min
        // The inbox is shared by both passes, so the runs so far are counted first and exactly one
        // more is expected after the clock has moved.
        const auto runs = checks_.waitFor(0, 0ms).size();
        schedulerClock_.advance(std::chrono::seconds(420));
        ASSERT_EQ(checks_.waitFor(runs + 1).size(), runs + 1);
        // The check runs in both passes; with policies off it has to leave the 15 minute old info
        // in place.
        EXPECT_EQ(center_->coalescedLocalNowPlayingInfo().has_value(), !policies);
        // A store of another origin must not bring the rejected info back.
        push(originData(2), std::nullopt, std::nullopt);
        EXPECT_EQ(center_->localContainer()->nowPlayingInfo.has_value(), !policies);
        EXPECT_EQ(stored(1)->nowPlayingInfo.has_value(), !policies);
        EXPECT_EQ(center_->coalescedLocalNowPlayingInfo().has_value(), !policies);
        // The refresh goes out on the task pool: wait for it, not for a lucky schedule.
        if (policies) EXPECT_TRUE(serviceSees("refresh #1"));
    }
    // Counted over both passes: the one refresh belongs to the pass with policies on, and the
    // other pass must not add any.
    EXPECT_EQ(relay_->count("refresh #1"), 1U);
}

TEST_F(NowPlayingCenterTest, TerminationOfThePlayingApplicationClearsTheLocalInfoAfterOneSecond) {
    constexpr pid_t kGonePid = 5'000'000; // above any pid the kernel hands out
    workspace_->setRunning(kPlayer, {kGonePid});
    center();
    push(localOrigin(), itemInfo("a", "Song"), processData(kGonePid));
    ASSERT_TRUE(center_->coalescedLocalNowPlayingInfo());
    // The end of an application that is not the playing one must start nothing; the log count at
    // the end would show a second clearing.
    main_.sync([&] { center_->handleApplicationTermination("org.example.Other"); });
    workspace_->terminate(kPlayer);
    // Lets the termination reach the main queue and start its delay before the clock moves.
    // Otherwise the 999 ms could pass before there is a delay to count them.
    main_.sync([] {});
    clock_.advance(999ms);
    main_.sync([] {});
    EXPECT_TRUE(center_->coalescedLocalNowPlayingInfo());
    clock_.advance(1ms);
    main_.sync([] {});
    EXPECT_FALSE(center_->coalescedLocalNowPlayingInfo());
    EXPECT_FALSE(center_->localContainer()->process);
    EXPECT_EQ(log_.linesHolding("Now playing process \"org.example.Player\" (5000000) is no longer running (application terminated)"), 1U);
    EXPECT_TRUE(serviceSees("refresh #1"));
}

// The first argument of handlePlaybackStateChange() is the origin and the second the new state.
// The call (2, 1) is about origin 2, so the local info keeps state 2; the call (1, 1) is about the
// local origin and sets state 1.
TEST_F(NowPlayingCenterTest, APlaybackStateChangeReanchorsOnlyTheLocalCoalescedInfo) {
    center(false);
    push(localOrigin(), adding(itemInfo("a", "Song"), kNowPlayingInfoInjectedPlaybackStateKey, 2), processData(10));
    main_.sync([&] { center_->handlePlaybackStateChange(2, 1); });
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->playback.state, MRPlaybackState{2});
    main_.sync([&] { center_->handlePlaybackStateChange(1, 1); });
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->playback.state, MRPlaybackState{1});
    // The position is counted from the moment of the change, so the report time moves to the
    // current time along with the state.
    EXPECT_EQ(center_->coalescedLocalNowPlayingInfo()->playback.elapsedTimeTimestamp, kNow);
    // The stored container keeps what the origin reported; the change is applied to the coalesced
    // info alone.
    EXPECT_EQ(stored(1)->nowPlayingInfo->playback.state, MRPlaybackState{2});
    EXPECT_EQ(log_.linesHolding("Playback state changed for #"), 1U);
}

TEST_F(NowPlayingCenterTest, APlaybackStateChangeEventCarriesTheInfoItReplaced) {
    center(false);
    push(localOrigin(), adding(itemInfo("a", "Song"), kNowPlayingInfoInjectedPlaybackStateKey, 1), processData(10));
    std::optional<WexFoundation::AsyncStream<NowPlayingCenter::Event>> events;
    // Opened after the push, so the stream may begin with the state already published; the loop
    // below therefore keeps the last event it finds.
    main_.sync([&] { events.emplace(center_->events()); });
    main_.sync([&] { center_->handlePlaybackStateChange(1, 2); });
    main_.sync([] {});
    std::optional<NowPlayingCenter::Event> last;
    while (auto event = events->tryNext()) last = std::move(event);
    ASSERT_TRUE(last && last->oldInfo && last->newInfo);
    EXPECT_EQ(last->oldInfo->playback.state, MRPlaybackState{1});
    EXPECT_EQ(last->newInfo->playback.state, MRPlaybackState{2});
    // The center's own record of the previous info has to agree with what the event carried, state
    // 1, and not with the info after the change.
    EXPECT_EQ(main_.sync([&] { return center_->previousLocalInfo(); }), last->oldInfo);
}

TEST(NowPlayingInfoCommandsTest, BackAndForwardFollowTheItemsKind) {
    struct Case {
        const char* name;
        MRContentItemMediaType type;
        MRContentItemMediaSubType subtype;
        double duration;
        bool skip;          // skip command, else track command
        bool forcedOff;     // track command disabled whatever is supported
    };
    // The length decides for items without a subtype, with 600 s as the first value that skips.
    // Elsewhere the kind decides: a podcast of 100 s skips, music of 200 s changes track. Media
    // type 2 skips even with the music subtype. The unknown subtype 8 gets track commands that
    // stay disabled even when the info supports them.
    const std::vector<Case> cases{
        {"music", 1, 1, 200, false, false},          {"home media", 1, 7, 200, false, false},
        {"podcast", 1, 4, 100, true, false},         {"no subtype, 599 s", 1, 0, 599, false, false},
        {"no subtype, 600 s", 1, 0, 600, true, false}, {"video with music subtype", 2, 1, 100, true, false},
        {"tv show", 1, 2, 100, true, false},         {"movie", 1, 3, 100, true, false},
        {"audiobook", 1, 5, 100, true, false},       {"itunes u", 1, 6, 100, true, false},
        {"unknown subtype", 1, 8, 100, false, true},
    };
    for (const bool supported : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (supported ? " supported" : " unsupported"));
            NowPlayingInfo info = NowPlayingInfo::placeholder();
            info.mediaType = c.type;
            info.mediaSubType = c.subtype;
            info.playback.duration = c.duration;
            if (supported) {
                // The supported skips are by 30 s while the calls below ask for 15, so the
                // interval checked at the end can only come from the argument.
                for (const auto& command : {NowPlayingCommand::previousTrack(), NowPlayingCommand::nextTrack(),
                                            NowPlayingCommand::skipBackward(30), NowPlayingCommand::skipForward(30)})
                    info.playback.commands.insert_or_assign(command.id, command);
            }
            const auto back = info.backCommand(15);
            const auto forward = info.forwardCommand(15);
            EXPECT_EQ(back.id, c.skip ? MRCommand::skipBackward : MRCommand::previousTrack);
            EXPECT_EQ(forward.id, c.skip ? MRCommand::skipForward : MRCommand::nextTrack);
            // An unsupported command is still returned, with the id that fits the item, but
            // disabled; a caller gets a command in either case.
            EXPECT_EQ(back.isEnabled, supported && !c.forcedOff);
            EXPECT_EQ(forward.isEnabled, supported && !c.forcedOff);
            EXPECT_EQ(back.options.has_value(), c.skip);
            if (c.skip) EXPECT_EQ(back.skipInterval(), 15.0);
        }
    }
}

TEST_F(NowPlayingCenterTest, CommandsReachTheLocalOriginAndLikeRefreshesIt) {
    center(false);
    // Without a local container nothing reaches the service.
    EXPECT_THROW(
        {
            try {
                // The inner handler checks the message and throws again, so that EXPECT_THROW
                // still sees the exception.
                center_->sendRawLocalCommand(NowPlayingCommand::play());
            } catch (const std::exception& error) {
                EXPECT_STREQ(error.what(), "No local container");
                throw;
            }
        },
        std::exception);
    // Unlike the raw send above, toggling without a local container does not throw; it leaves a
    // line in the log.
    main_.sync([&] { center_->togglePlaying(); });
    EXPECT_EQ(log_.linesHolding("Toggle playback command not available"), 1U);

    Value::Dictionary playing = adding(itemInfo("a", "Song"), kNowPlayingInfoInjectedPlaybackStateKey, 1);
    // Lists command 5 as the one supported command, so togglePlaying() finds no toggle and has to
    // choose by the playing state.
    push(localOrigin(), adding(playing, kNowPlayingInfoInjectedMediaSubtypeKey, 1), processData(10),
         std::vector{NowPlayingCommandData(5, true, std::nullopt)});
    center_->togglePlaying(); // no toggle supported, playing: pause
    EXPECT_TRUE(serviceSees("command 1 enabled 1 #1"));
    // A skip by 15.9 s of a music item goes back a track.
    center_->send(NowPlayingCommand::skipBackward(15.9));
    EXPECT_TRUE(serviceSees("command 5 enabled 1 #1"));
    center_->seek(-4);
    EXPECT_TRUE(serviceSees("command 24 enabled 1 #1"));
    // Neither of the first two is a finite number, and 1e19 is beyond a signed 64-bit integer,
    // which ends near 9.2e18. Each has to be refused with a log line of its own.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e19})
        center_->send(NowPlayingCommand::skipForward(bad));
    EXPECT_EQ(log_.linesHolding("Refusing skipForward"), 3U);
    center_->sendRawLocalCommand(NowPlayingCommand{MRMediaRemoteCommand{21}, true, std::nullopt});
    // The refresh has happened when the send returns.
    const auto seen = relay_->requests.waitFor(0, 0ms);
    // The last two requests are compared in order: the command goes out first and the refresh
    // follows it. Nothing is waited for, because the send returns after both.
    EXPECT_EQ(std::vector(seen.end() - 2, seen.end()), (std::vector<std::string>{"command 21 enabled 1 #1", "refresh #1"}));
    // A plain play is the counterpart: its command is the last request and the number of refreshes
    // stays at one.
    center_->sendRawLocalCommand(NowPlayingCommand::play());
    EXPECT_EQ(relay_->requests.waitFor(0, 0ms).back(), "command 0 enabled 1 #1");
    EXPECT_EQ(relay_->count("refresh #1"), 1U);
}

TEST_F(NowPlayingCenterTest, FetchingTheLocalInfoEndsWithTheFirstPresentInfoOrNoneAfterOneSecond) {
    center(false);
    std::vector<std::optional<std::string>> results;
    center_->fetchLocalNowPlayingInfo([&](std::optional<NowPlayingInfo> info) {
        results.push_back(info ? std::optional(info->title) : std::nullopt);
    });
    // Lets the fetch begin on the main queue before the clock moves, so that the whole second
    // counts toward its time limit.
    main_.sync([] {});
    clock_.advance(1s);
    main_.sync([] {});
    push(localOrigin(), itemInfo("a", "Song"), processData(10));
    center_->fetchLocalNowPlayingInfo([&](std::optional<NowPlayingInfo> info) {
        results.push_back(info ? std::optional(info->title) : std::nullopt);
    });
    main_.sync([] {});
    main_.sync([] {});
    // Runs well past the time limit of the second fetch, which has already delivered "Song". A
    // limit that was still active would add a third result to the list, so this also checks that
    // each callback runs once.
    clock_.advance(2s);
    main_.sync([] {});
    EXPECT_EQ(results, (std::vector<std::optional<std::string>>{std::nullopt, "Song"}));
}

} // namespace
