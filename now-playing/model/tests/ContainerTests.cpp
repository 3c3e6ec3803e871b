/*
 * Checks how raw device, origin and process records become the model's info types, and how a
 * container names and describes the three together. The raw records come from the shared fixtures,
 * and a test changes one field at a time to show what that field decides. Process liveness and
 * placeholder names are asked of an in-memory workspace, so the applications a test sees are the
 * ones it registers itself; pids, though, are real ones of the system.
 */
#include "NowPlayingFixtures.hpp"

#include "now-playing/model/NowPlayingContainer.hpp"
#include "now-playing/model/NowPlayingDeviceInfo.hpp"
#include "now-playing/model/NowPlayingOriginInfo.hpp"
#include "now-playing/model/NowPlayingProcessInfo.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace WexNowPlaying;
using namespace WexNowPlaying::testing;

namespace {

// Separates two questions: whether a raw number names a class at all, and which class a converted
// record ends up with.
TEST(NowPlayingDevice, ClassNumbersAndConversion) {
    struct Case {
        std::int64_t raw;
        std::optional<NowPlayingDeviceClass> deviceClass;
        NowPlayingDeviceClass converted;
    };
    // -1 is the raw value of unknown itself, so it is found; 0, 5, 8, -2 and 10 name no class,
    // give no value, and become unknown on conversion.
    const std::vector<Case> cases = {
        {7, NowPlayingDeviceClass::HomePod, NowPlayingDeviceClass::HomePod},
        {-1, NowPlayingDeviceClass::unknown, NowPlayingDeviceClass::unknown},
        {9, NowPlayingDeviceClass::Mac, NowPlayingDeviceClass::Mac},
        {0, std::nullopt, NowPlayingDeviceClass::unknown},
        {5, std::nullopt, NowPlayingDeviceClass::unknown},
        {8, std::nullopt, NowPlayingDeviceClass::unknown},
        {-2, std::nullopt, NowPlayingDeviceClass::unknown},
        {10, std::nullopt, NowPlayingDeviceClass::unknown},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WexFoundation::fromRawValue<NowPlayingDeviceClass>(c.raw), c.deviceClass) << c.raw;
        // The rest of the record stays valid, so the class number alone decides the result.
        NowPlayingDeviceData data = fullDeviceData();
        data.deviceClass = c.raw;
        EXPECT_EQ(NowPlayingDeviceInfo::make(data).deviceClass, c.converted) << c.raw;
    }
    EXPECT_EQ(description(NowPlayingDeviceClass::HomePod), "HomePod");
    EXPECT_EQ(description(NowPlayingDeviceClass::unknown), "Unknown");

    const NowPlayingDeviceInfo device = NowPlayingDeviceInfo::make(fullDeviceData());
    EXPECT_EQ(device.id, "DEV-1");
    EXPECT_EQ(device.model, "AudioAccessory5,1");
    EXPECT_EQ(device.localizedModel, "HomePod mini");
    // The stereo pair counts in equality but not in the id: two records of one device can differ
    // and still share "DEV-1".
    NowPlayingDeviceInfo unpaired = device;
    unpaired.stereoPairID.reset();
    EXPECT_NE(unpaired, device);
    EXPECT_EQ(unpaired.id, device.id);
}

TEST(NowPlayingDevice, PayloadComparisonAndDescription) {
    const NowPlayingDeviceData data = fullDeviceData();
    EXPECT_EQ(data.description(), "Kitchen (AudioAccessory5,1 - DEV-1)");
    // An empty group name and an absent one are different values; treating both as "no name" would
    // make this comparison true.
    NowPlayingDeviceData emptyGroup = data;
    emptyGroup.groupName = "";
    NowPlayingDeviceData noGroup = data;
    noGroup.groupName.reset();
    EXPECT_FALSE(emptyGroup.isEqualToDeviceData(&noGroup));
    // Comparing with null is allowed and answers false.
    EXPECT_FALSE(data.isEqualToDeviceData(nullptr));
    const NowPlayingDeviceData copy = data;
    EXPECT_TRUE(data.isEqualToDeviceData(&copy));
}

TEST(NowPlayingOrigin, ConversionAndComparison) {
    // An origin without a device converts to nothing, so callers must test the result before using
    // it.
    NowPlayingOriginData deviceless(3, "Den", false, std::nullopt);
    EXPECT_FALSE(NowPlayingOriginInfo::make(deviceless));
    // With no name of its own the origin takes the device's, "Kitchen", while the raw record's
    // description still prints <nil>.
    NowPlayingOriginData nameless(3, std::nullopt, true, fullDeviceData());
    const auto origin = NowPlayingOriginInfo::make(nameless);
    ASSERT_TRUE(origin);
    EXPECT_EQ(origin->name, "Kitchen");
    EXPECT_TRUE(origin->isLocal);
    EXPECT_EQ(nameless.description(), "<nil> (3)");
    EXPECT_EQ(fullOriginData().description(), "Kitchen (42)");

    // Without a device the comparison is false even against an exact copy, so this method is not a
    // plain field-by-field equality.
    const NowPlayingOriginData otherDeviceless = deviceless;
    EXPECT_FALSE(deviceless.isEqualToProcessData(&otherDeviceless));
    EXPECT_FALSE(fullOriginData().isEqualToProcessData(nullptr));
    const NowPlayingOriginData same = fullOriginData();
    EXPECT_TRUE(fullOriginData().isEqualToProcessData(&same));

    // Both start equal; the change sits one level down, which shows that equality reaches into the
    // nested device.
    auto moved = *NowPlayingOriginInfo::make(fullOriginData());
    auto original = moved;
    moved.device.name = "Bedroom";
    EXPECT_NE(moved, original);
}

// The fixture's process is a helper acting for a parent application, so the client and the
// displayed identifier differ; the solo record has no parent.
TEST(NowPlayingProcess, IdentifiersDescriptionAndEquality) {
    const NowPlayingProcessData data = fullProcessData();
    EXPECT_EQ(data.displayBundleIdentifier(), "com.example.player");
    EXPECT_EQ(data.description(),
              "Player (501 com.example.player via com.example.player.helper, visibility: Background)");
    // Without a parent the "via" part disappears and the client itself is shown. Visibility 1
    // reads as Always, where the fixture's 2 reads as Background.
    const NowPlayingProcessData solo(7, "com.example.solo", std::nullopt, "Solo", 1, std::nullopt);
    EXPECT_EQ(solo.description(), "Solo (7 com.example.solo, visibility: Always)");

    const auto process = NowPlayingProcessInfo::make(data);
    // The id is the parent's identifier, the one shown to the user, while bundleIdentifier stays
    // that of the helper.
    EXPECT_EQ(process.id(), "com.example.player");
    EXPECT_EQ(process.bundleIdentifier(), "com.example.player.helper");
    // Tint is part of equality in both forms, the converted one here and the raw one below.
    NowPlayingProcessInfo tinted = process;
    tinted.tintColor = WexFoundation::Color::displayP3(1, 0, 0, 1);
    EXPECT_NE(tinted, process);

    NowPlayingProcessData otherColor = data;
    otherColor.tintColor.reset();
    EXPECT_FALSE(data.isEqualToProcessData(&otherColor));
    EXPECT_FALSE(data.isEqualToProcessData(nullptr));
    EXPECT_FALSE(NowPlayingProcessInfo::placeholderBundleID().empty());
}

// A pid that no process has any more: a child that has been reaped.
pid_t reapedChildPid() {
    const pid_t child = ::fork();
    // _exit ends the child at once, without running exit handlers or flushing test output buffers
    // inherited from the parent.
    if (child == 0) ::_exit(0);
    // Waiting matters: until it is reaped, an ended child remains as a zombie and its pid still
    // exists.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// Either sign of life is enough: a live pid, or else a running application under the displayed
// identifier.
TEST(NowPlayingProcess, RunningByPidThenByTheDisplayApplication) {
    platform::workspace::InMemoryWorkspace workspace;
    workspace.setRunning("com.example.live", {4242});
    // Registered as running and then terminated, which differs from "com.example.none", an
    // identifier the workspace has not heard of.
    workspace.setRunning("com.example.ended", {4343});
    workspace.terminate("com.example.ended");
    const pid_t gone = reapedChildPid();
    struct Row {
        const char* what;
        std::int32_t pid;
        const char* client;
        std::optional<std::string> parent;
        bool running;
    };
    // The first row passes on the pid alone, as its application is unknown. Pid 0 and -5 prove
    // nothing, so there the application decides. In the last two rows a parent is given and it
    // alone is looked up: a live client under an absent parent counts as not running.
    const Row rows[] = {
        {"our own pid, no application", static_cast<std::int32_t>(::getpid()), "com.example.none", std::nullopt, true},
        {"gone pid, no application", gone, "com.example.none", std::nullopt, false},
        {"gone pid, application live", gone, "com.example.live", std::nullopt, true},
        {"pid 0, application live", 0, "com.example.live", std::nullopt, true},
        {"pid 0, application ended", 0, "com.example.ended", std::nullopt, false},
        {"negative pid, application live", -5, "com.example.live", std::nullopt, true},
        {"auxiliary: the parent is asked", 0, "com.example.live.helper", "com.example.live", true},
        {"auxiliary: not the client itself", 0, "com.example.live", "com.example.none", false},
    };
    for (const auto& row : rows) {
        const NowPlayingProcessInfo process{row.pid, row.client, row.parent, "Name", std::nullopt, std::nullopt};
        EXPECT_EQ(process.isRunning(workspace), row.running) << row.what;
    }
}

// The name falls back to the identifier in two cases, an installed application with an empty name
// and one that is not installed.
TEST(NowPlayingProcess, PlaceholderIsNamedAfterTheInstalledApplication) {
    platform::workspace::InMemoryWorkspace workspace;
    workspace.addApplication({.identifier = "org.example.Player", .name = "Player"});
    workspace.addApplication({.identifier = "org.example.Nameless", .name = ""});
    const std::pair<const char*, const char*> rows[] = {{"org.example.Player", "Player"},
                                                        {"org.example.Nameless", "org.example.Nameless"},
                                                        {"org.example.Missing", "org.example.Missing"}};
    for (const auto& [identifier, name] : rows) {
        const auto placeholder = NowPlayingProcessInfo::placeholder(identifier, workspace);
        // Whole-record comparison also fixes the other fields: pid 0, no parent, visibility always
        // and no tint.
        EXPECT_EQ(placeholder, (NowPlayingProcessInfo{0, identifier, std::nullopt, name,
                                                      NowPlayingProcessVisibility::always, std::nullopt}))
            << identifier;
    }
}

// Covers the fixed placeholder first, then a filled container whose names are taken away step by
// step.
TEST(NowPlayingContainer, PlaceholderNamesAndDescription) {
    const NowPlayingContainer placeholder = NowPlayingContainer::placeholder();
    EXPECT_EQ(placeholder.id(), 0);
    EXPECT_EQ(placeholder.name(), "Placeholder");
    EXPECT_EQ(placeholder.displayName(), "Placeholder");
    EXPECT_EQ(placeholder.origin.device.deviceClass, NowPlayingDeviceClass::iPhone);
    // Missing parts are spelled out in the description instead of being left blank.
    EXPECT_EQ(placeholder.description(), "\"Placeholder\" (\"Placeholder\" <no process> <no info>)");
    EXPECT_EQ(NowPlayingContainer::placeholder(), placeholder);

    NowPlayingContainer container{*NowPlayingOriginInfo::make(fullOriginData()), NowPlayingProcessInfo::make(fullProcessData()),
                                  fullInfo()};
    // The description shortens this id to its leading "4C1D".
    container.nowPlayingInfo->id = "4C1D-77-AB";
    // A name found nowhere else, so the description shows it comes from the origin while the
    // display name does not.
    container.origin.name = "Origin name";
    EXPECT_EQ(container.displayName(), "Downstairs");
    EXPECT_EQ(container.description(), "\"Downstairs\" (\"Origin name\" com.example.player 4C1D)");
    // The display name prefers the device's group, "Downstairs"; without one it falls to the
    // device's own name, "Kitchen".
    container.origin.device.groupName.reset();
    EXPECT_EQ(container.displayName(), "Kitchen");

    // Losing the info changes equality and hash but not the id, so the container keeps its
    // identity when playback information goes away.
    NowPlayingContainer empty = container;
    empty.nowPlayingInfo.reset();
    EXPECT_NE(empty, container);
    EXPECT_EQ(empty.id(), container.id());
    EXPECT_NE(std::hash<NowPlayingContainer>{}(empty), std::hash<NowPlayingContainer>{}(container));
}

} // namespace
