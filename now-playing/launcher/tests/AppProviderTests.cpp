/*
 * Tests how the app provider combines stored applications, a scan of desktop entries and later
 * registrations, lookups and launches. Creation reads the store and starts the scan, so each test
 * prepares defaults and entries first and then calls makeProvider, which waits for loading to end.
 * Expectations look both at the provider's lists and at the raw stored data, because a change has
 * to reach both.
 */
#include "now-playing/launcher/NowPlayingAppProvider.hpp"

#include "now-playing/launcher/tests/LauncherFixture.hpp"
#include "now-playing/model/NowPlayingProcessInfo.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include "testing/DBusMock.hpp"

#include <gtest/gtest.h>

namespace WexNowPlaying {
namespace {

using testing::kDay;
using testing::kNow;
using WexBase::Value;

struct AppProvider : testing::LauncherFixture {
    // Waiting here lets tests read the lists without racing the scan. A timeout is recorded as a
    // failure but the provider is still returned, so the test goes on.
    std::shared_ptr<NowPlayingAppProvider> makeProvider() {
        auto provider =
            NowPlayingAppProvider::make({.defaults = defaults, .workspace = workspace(), .dataDirectories = {home, system}});
        EXPECT_TRUE(WexTesting::waitUntil([&] { return !provider->isLoading(); }));
        return provider;
    }

    // The stored known map as a dictionary, and the stored ad-hoc set.
    Value::Dictionary storedKnownApps() const {
        // This reads the store directly, to show what was saved rather than what the provider
        // holds in memory. A missing key gives an empty dictionary.
        const auto data = defaults->dataForKey(NowPlayingAppProvider::knownAppsDefaultsKey);
        return data ? *WexBase::ValuePropertyList::read(*data).dictionaryValue() : Value::Dictionary{};
    }
    std::set<std::string> storedAdHoc() const {
        const auto data = defaults->dataForKey(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey);
        return data ? WexFoundation::Coding::fromPropertyList<std::set<std::string>>(*data) : std::set<std::string>{};
    }
    // The caller picks the format, which lets a test store a form the provider would not write
    // itself and so notice a rewrite.
    void store(const std::string& key, const Value& root, WexBase::PropertyListFormat format) {
        defaults->setValue(Value(WexBase::ValuePropertyList::write(root, format)), key);
    }
    // With a parent, the provider registers the parent's identifier; without one, the client's
    // own. The tests below use both forms.
    static NowPlayingProcessInfo process(std::string client, std::optional<std::string> parent, std::string name) {
        return {.pid = 0, .clientBundleIdentifier = std::move(client), .parentAppBundleIdentifier = std::move(parent),
                .name = std::move(name)};
    }
};

TEST_F(AppProvider, NothingStoredAndNoMediaApplicationsWritesNothing) {
    const auto provider = makeProvider();
    EXPECT_TRUE(provider->knownApps().empty());
    EXPECT_TRUE(provider->suggestedApps().empty());
    // The key itself is looked up, because storedKnownApps gives the same empty result for a
    // missing map and an empty one.
    EXPECT_FALSE(defaults->value(NowPlayingAppProvider::knownAppsDefaultsKey));
    EXPECT_FALSE(defaults->value(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey));
}

TEST_F(AppProvider, AnUnreadableStoredEntryStaysOutOfTheListsAndIsKeptAsStored) {
    const auto kept = player("org.ex.Kept", "player 2", kNow.addingTimeInterval(-200 * kDay));
    Value::Dictionary known;
    known.set("org.ex.Kept", WexFoundation::Coding::toValue(
                                 NowPlayingAppRecord::make("org.ex.Kept", "player 2", kept, kNow)));
    // All three readable records name the same existing file. That is enough for the check at
    // creation to keep them, although only org.ex.Kept has an entry of its own.
    known.set("org.ex.Alpha", WexFoundation::Coding::toValue(
                                  NowPlayingAppRecord::make("org.ex.Alpha", "Alpha", kept, kNow)));
    known.set("org.ex.Ten", WexFoundation::Coding::toValue(
                                NowPlayingAppRecord::make("org.ex.Ten", "Player 10", kept, kNow)));
    // The url and lastUsedDate keys are left out. Both are required, so decoding this entry as a
    // record fails.
    Value::Dictionary broken;
    broken.set("id", Value("org.ex.Broken"));
    broken.set("name", Value("No date"));
    known.set("org.ex.Broken", Value(broken));
    store(NowPlayingAppProvider::knownAppsDefaultsKey, Value(known), WexBase::PropertyListFormat::binary);
    store(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey, Value(Value::Array{Value("org.ex.Old")}),
          WexBase::PropertyListFormat::binary);

    const auto provider = makeProvider();
    std::vector<std::string> names;
    for (const auto& record : provider->knownApps()) names.push_back(record.name);
    // The order ignores case and compares digits as numbers. Plain byte order would put "Player
    // 10" before "player 2", both for the capital P and for 1 coming before 2.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "player 2", "Player 10"}));
    // The ad-hoc set differed from the known identifiers: it is replaced.
    const std::set<std::string> identifiers{"org.ex.Alpha", "org.ex.Kept", "org.ex.Ten"};
    EXPECT_EQ(provider->adHocBundleIdentifiers(), identifiers);
    EXPECT_EQ(storedAdHoc(), identifiers);

    // A change writes the new entry and leaves the unreadable one as it was.
    provider->registerApp(process("org.ex.Kept.helper", "org.ex.Extra", "Extra"));
    // No desktop entry carries this identifier yet, so the registration stores nothing. The same
    // call succeeds below once the program and the entry exist.
    EXPECT_FALSE(storedKnownApps().find("org.ex.Extra"));
    program("extra", kNow);
    entry(system, "org.ex.Extra.desktop", "Type=Application\nName=Extra\nExec=extra\n");
    provider->registerApp(process("org.ex.Kept.helper", "org.ex.Extra", "Extra"));
    const auto stored = storedKnownApps();
    ASSERT_TRUE(stored.find("org.ex.Broken"));
    // The whole value is compared, so dropping the entry or filling in its missing keys would both
    // fail here.
    EXPECT_EQ(*stored.find("org.ex.Broken"), Value(broken));
    ASSERT_TRUE(stored.find("org.ex.Extra"));
    const auto extra = WexFoundation::Coding::fromValue<NowPlayingAppRecord>(*stored.find("org.ex.Extra"));
    EXPECT_EQ(extra.name, "Extra");
    EXPECT_EQ(extra.url, system / "applications/org.ex.Extra.desktop");
    // The record is dated at registration and not by the program's own date, hence a tolerance of
    // 60 seconds instead of an exact value.
    EXPECT_NEAR(extra.lastUsedDate.secondsSinceReferenceDate, WexBase::Date::now().secondsSinceReferenceDate, 60);
    EXPECT_TRUE(storedAdHoc().contains("org.ex.Extra"));
}

TEST_F(AppProvider, AnAdHocSetEqualToTheKnownIdentifiersIsNotRewritten) {
    const auto url = player("org.ex.Known", "Known", kNow.addingTimeInterval(-200 * kDay));
    Value::Dictionary known;
    known.set("org.ex.Known", WexFoundation::Coding::toValue(NowPlayingAppRecord::make("org.ex.Known", "Known", url, kNow)));
    store(NowPlayingAppProvider::knownAppsDefaultsKey, Value(known), WexBase::PropertyListFormat::binary);
    // Stored as XML: a rewrite would store the binary form.
    store(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey, Value(Value::Array{Value("org.ex.Known")}),
          WexBase::PropertyListFormat::xml);
    // Taken before the provider exists, since creation is the moment at which the set could be
    // rewritten.
    const auto before = defaults->value(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey);

    const auto provider = makeProvider();
    EXPECT_EQ(defaults->value(NowPlayingAppProvider::adHocBundleIdentifiersDefaultsKey), before);
    EXPECT_EQ(provider->knownApps().size(), 1U);
}

TEST_F(AppProvider, TheCheckAtCreationFollowsMovedApplicationsAndDropsRemovedOnes) {
    // A last use 200 days before kNow keeps the scan from replacing the stored record, so the
    // effect of the check can be seen alone.
    const auto moved = player("org.ex.Moved", "Moved", kNow.addingTimeInterval(-200 * kDay));
    Value::Dictionary known;
    // The stored file does not exist, but the identifier still names an entry elsewhere.
    // org.ex.Removed below has neither and is dropped.
    const auto movedRecord = NowPlayingAppRecord::make("org.ex.Moved", "Old name", "/nowhere/org.ex.Moved.desktop", kNow);
    known.set("org.ex.Moved", WexFoundation::Coding::toValue(movedRecord));
    known.set("org.ex.Removed", WexFoundation::Coding::toValue(NowPlayingAppRecord::make(
                                    "org.ex.Removed", "Removed", "/nowhere/org.ex.Removed.desktop", kNow)));
    store(NowPlayingAppProvider::knownAppsDefaultsKey, Value(known), WexBase::PropertyListFormat::binary);

    const auto provider = makeProvider();
    auto expected = movedRecord;
    // Only the file is corrected: the stored name and date stay, although the entry found is
    // called "Moved".
    expected.url = moved;
    EXPECT_EQ(provider->knownApps(), std::vector<NowPlayingAppRecord>{expected});
    // The removed application has to leave the stored map too, not just the list in memory.
    EXPECT_EQ(storedKnownApps().size(), 1U);
}

TEST_F(AppProvider, ScanResultsReplaceRegisteredRecordsAndRegistrationKeepsKnownOnes) {
    player("org.ex.Recent", "Recent", WexBase::Date::now().addingTimeInterval(-kDay));
    program("plain", WexBase::Date::now());
    // This entry names no categories, so the first scan passes it over and suggests only
    // org.ex.Recent.
    entry(home, "org.ex.Plain.desktop", "Type=Application\nName=Plain\nExec=plain\n");
    {
        // The first provider goes away at the end of this block, so the second can know of
        // org.ex.Plain only through the store.
        const auto first = makeProvider();
        ASSERT_EQ(first->suggestedApps().size(), 1U);
        first->registerApp(process("org.ex.Plain", std::nullopt, "Plain process"));
        const auto registered = first->knownAppsByBundleID().at("org.ex.Plain");
        // A new record takes the name the process reports, here different from the entry's "Plain"
        // so that the two can be told apart.
        EXPECT_EQ(registered.name, "Plain process");
        // Known already: not even the date changes.
        first->registerApp(process("org.ex.Plain", std::nullopt, "Renamed"));
        EXPECT_EQ(first->knownAppsByBundleID().at("org.ex.Plain"), registered);
        // Identifiers that name no application are never looked up as paths.
        first->registerApp(process("../home/applications/org.ex.Plain", std::nullopt, "Path"));
        // The two are org.ex.Recent from the scan and org.ex.Plain from the registration. Joined
        // to a data directory as a path, the identifier above could have led to an existing entry.
        EXPECT_EQ(first->knownApps().size(), 2U);
    }
    // The next scan accepts the registered application whatever its categories.
    const auto second = makeProvider();
    const auto plain = second->knownAppsByBundleID().at("org.ex.Plain");
    // The scan's record, named after the entry, has replaced the registered "Plain process".
    EXPECT_EQ(plain.name, "Plain");
    EXPECT_EQ(second->suggestedApps().size(), 2U);
}

TEST_F(AppProvider, LookupsByIdentifierAndByFile) {
    const auto url = player("org.ex.Known", "Known", kNow.addingTimeInterval(-200 * kDay));
    Value::Dictionary known;
    // The stored name differs from the entry's "Known", so an answer read afresh from the file
    // would not equal this record.
    const auto stale = NowPlayingAppRecord::make("org.ex.Known", "Stored name", url, kNow);
    known.set("org.ex.Known", WexFoundation::Coding::toValue(stale));
    store(NowPlayingAppProvider::knownAppsDefaultsKey, Value(known), WexBase::PropertyListFormat::binary);
    program("nested", kNow);
    const auto nested = entry(system, "kde/viewer.desktop", "Type=Application\nName=Viewer\nExec=nested\n");
    const auto plain = entry(system, "org.ex.Plain.desktop", "Type=Application\nName=Plain\nExec=nested\n");
    const auto link = entry(system, "org.ex.Link.desktop", "Type=Link\nName=Link\n");
    const auto provider = makeProvider();

    // A known file is answered from memory, even though its entry changed.
    EXPECT_EQ(provider->recordForBundleURL(url), stale);
    EXPECT_EQ(provider->recordForBundleID("org.ex.Known"), stale);
    // A file in a subfolder is named by the XDG rule, as the workspace names it.
    const auto viewer = provider->recordForBundleURL(nested);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->id, "kde-viewer");
    EXPECT_EQ(viewer->name, "Viewer");
    EXPECT_EQ(provider->recordForBundleID("kde-viewer"), viewer);
    // Found by the workspace.
    const auto byID = provider->recordForBundleID("org.ex.Plain");
    ASSERT_TRUE(byID);
    EXPECT_EQ(byID->url, plain);
    // The stored application plus the two found by lookup: a successful lookup also adds its
    // record to the known ones.
    EXPECT_EQ(provider->knownApps().size(), 3U);
    EXPECT_TRUE(storedKnownApps().find("kde-viewer"));
    // Nothing to be found: none, and nothing added.
    EXPECT_FALSE(provider->recordForBundleID("org.ex.Absent"));
    // An absolute path given as an identifier finds nothing, even where such a file exists.
    EXPECT_FALSE(provider->recordForBundleID("/etc/passwd"));
    // The file exists and can be read, but its type is Link and not Application.
    EXPECT_FALSE(provider->recordForBundleURL(link));
    EXPECT_FALSE(provider->recordForBundleURL(folder.path() / "nothing.desktop"));
    EXPECT_EQ(provider->knownApps().size(), 3U);
}

TEST_F(AppProvider, LaunchStartsOnlyTheEntryTheIdentifierNamesNow) {
    const auto marker = [&](const std::string& name) { return folder.path() / name; };
    // Each entry's command writes a marker file named after it, so the test can tell which entry
    // was really started.
    const auto writer = [&](const std::string& name) {
        return "Type=Application\nName=" + name + "\nExec=/bin/sh -c \"echo started > " + marker(name).string() + "\"\n";
    };
    entry(home, "org.ex.Good.desktop", writer("good"));
    // This folder is not among the provider's data directories, so the entry can be reached only
    // through the file a record carries.
    const auto other = entry(folder.path() / "elsewhere", "org.ex.Other.desktop", writer("other"));
    const auto provider = makeProvider();

    // An unknown identifier launches nothing, whatever file the record names, and says so.
    EXPECT_THROW(provider->launch(NowPlayingAppRecord::make("org.ex.Unknown", "Unknown", other, kNow)), LodoFoundation::TextError);
    // A record carrying another file launches what its identifier names.
    provider->launch(NowPlayingAppRecord::make("org.ex.Good", "Good", other, kNow));
    // The program runs in its own process, so its marker appears some time after launch returns.
    // The size is checked as well because the shell creates the file before echo writes to it.
    EXPECT_TRUE(WexTesting::waitUntil(
        [&] { return std::filesystem::exists(marker("good")) && std::filesystem::file_size(marker("good")) > 0; }));
    provider->launch(NowPlayingAppRecord::make("org.ex.Good", "Good", other, kNow));
    EXPECT_FALSE(std::filesystem::exists(marker("other")));
}

} // namespace
} // namespace WexNowPlaying
