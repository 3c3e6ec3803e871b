#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "WexFoundation/Version/ReleaseTrain.hpp"

#include "testing/TemporaryFolder.hpp"
#include "platform/defaults/Defaults.hpp"

#include "wexlo/BuildSettings.hpp"

#include <gtest/gtest.h>


using namespace WexFoundation;

namespace {

class ReleaseTrainTest : public ::testing::Test {
protected:
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> standard = platform::defaults::Defaults::open("org.example.trains", folder.path());

    static std::string releaseFeed() {
        return std::string("https://") + wexlo::build::updateHost + "/XbLmCvDsJu/appcast_orvane.xml";
    }
    static std::string betaFeed() {
        return std::string("https://") + wexlo::build::updateHost + "/qTrWkzPnHe/appcast_orvane.xml";
    }
    static std::string notes(const std::string& path) {
        return std::string("https://") + wexlo::build::releaseNotesHost + path;
    }
};

} // namespace

TEST_F(ReleaseTrainTest, RawValuesDescriptionsAndExactParsing) {
    const std::string storeName = wexlo::build::storeEditionName;
    const struct {
        ReleaseTrain train;
        std::string_view raw;
        std::string description;
    } table[] = {
        {ReleaseTrain::release, "RELEASE-ORVANE-6B2D9F04-E8A1-4C73-95BE-D0471A3C8F26", "Release"},
        {ReleaseTrain::releaseKestri, "RELEASE-C4F07A93-6E1D-4B52-8F3A-7D902E6B51C8", "Kestri Release"},
        {ReleaseTrain::beta, "BETA-4A9C17E2-D03B-4F86-9E51-27B8C6A0F4D9", "Beta"},
        {ReleaseTrain::EOL, "EOL-91D5B7E0-3C2A-4E69-A8F1-0B6D4C2E7F53", "2.x Release"},
        {ReleaseTrain::tavvi, "E7B3091C-2A6F-4E58-8D14-F9C2A05B76E3", storeName},
        {ReleaseTrain::tavviBeta, "0C5A8F3E-7B21-4D96-B4E8-61F0A2D9C357", storeName + " Beta"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(rawValue(row.train), row.raw);
        EXPECT_EQ(description(row.train), row.description);
        EXPECT_EQ(fromRawValue<ReleaseTrain>(row.raw), row.train);
        EXPECT_EQ(std::hash<ReleaseTrain>{}(row.train), std::hash<std::string_view>{}(row.raw));
    }
    EXPECT_EQ(rawValue(ReleaseTrain::releaseKestri).size(), 44u);
    EXPECT_EQ(rawValue(ReleaseTrain::beta).size(), 41u);
    EXPECT_EQ(rawValue(ReleaseTrain::EOL).size(), 40u);

    for (const std::string_view text : {"beta-4a9c17e2-d03b-4f86-9e51-27b8c6a0f4d9", " BETA-4A9C17E2-D03B-4F86-9E51-27B8C6A0F4D9 ",
                                        "4A9C17E2-D03B-4F86-9E51-27B8C6A0F4D9", ""}) {
        EXPECT_EQ(fromRawValue<ReleaseTrain>(text), std::nullopt) << text;
    }
    EXPECT_EQ(currentReleaseTrain(), ReleaseTrain::release);
    EXPECT_FALSE(isRunningTavviBuild);
}

TEST_F(ReleaseTrainTest, FeedsAndReleaseNotesByTrain) {
    const struct {
        ReleaseTrain train;
        std::string feed;
        std::optional<std::string> notes;
    } table[] = {
        {ReleaseTrain::release, releaseFeed(), notes("/Orvane/Release")},
        {ReleaseTrain::releaseKestri, releaseFeed(), notes("/Release")},
        {ReleaseTrain::beta, betaFeed(), notes("/Beta")},
        {ReleaseTrain::EOL, releaseFeed(), std::nullopt},
        {ReleaseTrain::tavvi, releaseFeed(), std::nullopt},
        {ReleaseTrain::tavviBeta, betaFeed(), std::nullopt},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(caseName(row.train)));
        EXPECT_EQ(updateFeedURL(row.train, *standard), row.feed);
        EXPECT_EQ(releaseNotesURL(row.train), row.notes);
        EXPECT_FALSE(hasAppCastURLOverride(row.train, *standard));
    }
}

TEST_F(ReleaseTrainTest, AnHttpsOverrideReplacesEveryFeedAndIsReadAnewOnEveryCall) {
    standard->setValue("https://mirror.example.org/feed.xml", "WMOverrideAppCastURL");
    for (const auto train : allCases<ReleaseTrain>()) {
        EXPECT_EQ(updateFeedURL(train, *standard), "https://mirror.example.org/feed.xml");
        EXPECT_TRUE(hasAppCastURLOverride(train, *standard));
    }
    EXPECT_EQ(releaseNotesURL(ReleaseTrain::beta), notes("/Beta"));

    standard->setValue(nullptr, "WMOverrideAppCastURL");
    EXPECT_FALSE(hasAppCastURLOverride(ReleaseTrain::release, *standard));
    EXPECT_EQ(updateFeedURL(ReleaseTrain::release, *standard), releaseFeed());
}

// Only https counts, so another program cannot send update downloads to a
// plain-http or local address; each read that ignores a text logs one line.
TEST_F(ReleaseTrainTest, AnOverrideThatIsNoHttpsURLIsIgnoredWithOneLogLine) {
    LogRecorder log("ReleaseTrain");
    const std::pair<WexBase::Value, std::size_t> cases[] = {
        {WexBase::Value("http://mirror.example.org/feed.xml"), 1}, {WexBase::Value("file:///tmp/feed.xml"), 1},
        {WexBase::Value("https://mirror.example.org/a feed.xml"), 1}, {WexBase::Value("not a url"), 1},
        {WexBase::Value("https:///x"), 1}, {WexBase::Value(42), 0}, // no text at all: nothing to log
    };
    for (const auto& [stored, lines] : cases) {
        standard->setValue(stored, "WMOverrideAppCastURL");
        const auto before = log.lines().size();
        EXPECT_EQ(updateFeedURL(ReleaseTrain::beta, *standard), betaFeed()) << stored;
        EXPECT_EQ(log.lines().size() - before, lines) << stored;
        EXPECT_FALSE(hasAppCastURLOverride(ReleaseTrain::beta, *standard)) << stored;
    }
    const auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("WMOverrideAppCastURL"), std::string::npos) << lines.front();
}
