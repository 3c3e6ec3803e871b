// The host's dump command: its arguments are outside input and refused
// with a reason; a good request gives the widget's entry and reload policy.

#include "ScriptedServiceProvider.hpp"

#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"

#include "WexBase/ValueJSON.hpp"

#include <gtest/gtest.h>

using namespace WexloWidgetKitExtension;

// Runs the dump command's two steps, `WidgetDumpRequest::parse` and then `dumpWidget`, over a
// scripted provider installed for the length of each test. The first test feeds in bad argument
// lists and checks both the reason given and that the provider was never asked. The second checks
// the JSON of one widget that loads and one that meets a disabled helper.
TEST(WidgetDump, BadArgumentsAreRefusedWithTheReason) {
    WidgetTesting::InstalledScriptedProvider installed;
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"BatteriesWidget"}, "usage: wexlo-widgets --dump <kind> <family> [--config JSON]"},
        {{"BatteriesWidget", "systemSmall", "--conf", "{}"}, "usage: wexlo-widgets --dump <kind> <family> [--config JSON]"},
        {{"BatteriesWidget", "systemSmall", "--config", "{"}, "the configuration is not JSON: "},
        {{"BatteriesWidget", "systemSmall", "--config", "[]"}, "the configuration must be a JSON object"},
        {{"BatteriesWidget", "systemSmall", "--config", R"({"colour": "red"})"}, "unknown configuration key colour"},
        {{"BatteriesWidget", "systemSmall", "--config", R"({"showPercentage": "yes"})"}, "showPercentage must be true or false"},
        {{"NowPlayingWidget", "systemSmall", "--config", R"({"skipInterval": 15})"}, "skipInterval must be one of its values, not 15"},
        {{"NowPlayingWidget", "huge"}, "unknown family huge"},
        {{"ClockWidget", "systemSmall"}, "unknown widget kind ClockWidget"},
    };
    for (const auto& [arguments, reason] : cases) {
        SCOPED_TRACE(reason);
        try {
            (void)dumpWidget(WidgetDumpRequest::parse(arguments));
            // Reached only when nothing was thrown. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const WidgetDumpError& error) {
            // `rfind` with position 0 can match only at the start, so this is a prefix test: the
            // "not JSON: " reason may be followed by the parser's own words.
            EXPECT_EQ(error.errorDescription().rfind(reason, 0), 0u) << error.errorDescription();
        }
    }
    // One provider serves all nine cases, so a single request from any of them would show here.
    EXPECT_TRUE(installed.provider->requests.values().empty());
}

TEST(WidgetDump, AGoodRequestGivesTheEntryAndItsReload) {
    WidgetTesting::InstalledScriptedProvider installed;
    WexFoundation::Device headset;
    headset.id = "H1";
    headset.name = "Pods";
    installed.provider->tree.devices.push_back({WexCore::DeviceFeedKind::headset, headset});
    const auto batteries = dumpWidget(WidgetDumpRequest::parse({"BatteriesWidget", "systemLarge", "--config", R"({"showPercentage": true})"}));
    EXPECT_EQ(batteries["entry"]["widgetData"]["devices"][0]["id"], WexBase::Value("H1"));
    EXPECT_EQ(batteries["entry"]["widgetData"]["showPercentage"], WexBase::Value(true));
    // A timed reload is an object whose "after" holds a number, while a widget with none gives the
    // plain text "never", as below.
    EXPECT_NE(batteries["reload"]["after"].doubleValue(), std::nullopt);

    // Set only after the batteries dump, which needs a provider that answers.
    installed.provider->helperEnabled = false;
    const auto nowPlaying = dumpWidget(WidgetDumpRequest::parse({"NowPlayingWidget", "systemSmall", "--config", R"({"backgroundStyle": "system"})"}));
    EXPECT_EQ(nowPlaying["entry"]["errorMessage"], WexBase::Value("Wexlo is disabled"));
    EXPECT_EQ(nowPlaying["entry"]["configuration"], WexBase::Value("(backgroundStyle: artwork, skipInterval:30)"))
        << "an error entry carries the default configuration";
    EXPECT_EQ(nowPlaying["reload"], WexBase::Value("never"));
}
