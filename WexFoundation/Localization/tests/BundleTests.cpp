/*
 * Tests the lookup of localized texts from catalogue to finished string. The fixture writes small
 * .po files, compiles them with msgfmt, which must be installed, and reads them back through
 * Bundle, FormatString and LocalizedStringTable; the tests without the fixture cover concurrency,
 * the replaceable bundle, domain binding and resource paths. Two kinds of state outlive a test:
 * the localization bundle, which tests that replace it set back at their end, and the folder bound
 * to a text domain, for which each test uses domain names of its own.
 */
#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStringResource.hpp"
#include "WexFoundation/Localization/LocalizedStringTable.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace WexTesting;

using namespace WexFoundation;

namespace {

// The tests read these by index, so their order matters: 0, 1 and 3 are looked up, and 4 must stay
// the first index past the end.
constexpr LocalizedStringEntry testEntries[] = {
    {"loc_StatusThisMac", "STATUS_THIS_MAC", "This Mac"},
    {"loc_DevicePartLeft", "DEVICE_PART_LEFT", "Left"},
    {"loc_IncompatibleSystemVersionNotificationFormat", "HEADSET_INCOMPATIBLE_SYSTEM_VERSION_NOTIFICATION_FORMAT",
     "%1$@ requires macOS %2$@ or later"},
    {"loc_BatteryAlertLowBatteryDescriptionFormat", "BATTERY_ALERT_LOW_BATTERY_DESCRIPTION_FORMAT", "%@ Low"},
};

} // namespace

// Catalogues compiled with msgfmt into a folder of their own, read in German.
class BundleTranslations : public ::testing::Test {
protected:
    // The locale is "C.UTF-8" rather than "C" because gettext ignores LANGUAGE under plain "C",
    // and the German catalogues would never be read.
    void SetUp() override {
        environment_.set("LC_ALL", "C.UTF-8");
        environment_.set("LANGUAGE", "de");
    }

    // A bundle with a fresh text domain whose German catalogue holds `messages`.
    std::shared_ptr<const Bundle> bundleWith(const std::string& messages, const std::string& language = "de") {
        // A domain stays bound to its first folder for the life of the process, while each test
        // has a temporary folder of its own. The counter therefore runs across tests, so no domain
        // is asked for twice.
        static int made = 0;
        const std::string domain = "WexloTest" + std::to_string(getpid()) + "_" + std::to_string(++made);
        const auto catalogueFolder = folder_ / language / "LC_MESSAGES";
        std::filesystem::create_directories(catalogueFolder);
        const auto po = folder_ / (domain + ".po");
        // The first entry is the catalogue's header; its charset tells gettext how to read the
        // non-ASCII messages. The unnamed stream is destroyed at the end of this statement, which
        // writes the file out before msgfmt opens it.
        std::ofstream(po) << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" << messages;
        const std::string command =
            "msgfmt -o '" + (catalogueFolder / (domain + ".mo")).string() + "' '" + po.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return Bundle::make(domain, folder_);
    }

    ScopedEnvironment environment_;
    TemporaryFolder temporary_;
    // Refers into temporary_, so it must be declared after it.
    const std::filesystem::path& folder_ = temporary_.path();
};

TEST_F(BundleTranslations, CatalogueOverridesItsKeysAndDefaultsFillTheRest) {
    const auto bundle = bundleWith("msgid \"STATUS_THIS_MAC\"\nmsgstr \"Dieser Mac “hier”\"\n");
    // The curly quotes also show that multi-byte characters survive the trip through the
    // catalogue.
    EXPECT_EQ(bundle->localizedString("STATUS_THIS_MAC", "This Mac"), "Dieser Mac “hier”");
    EXPECT_EQ(bundle->localizedString("DEVICE_PART_LEFT", "Left"), "Left");
    // Keys outside the table (shortcut titles, sound names) go the same way.
    EXPECT_EQ(bundle->localizedString("KEYBOARD_SHORTCUT_TOGGLE_AUDIO_INPUT_LOCK", "Toggle Audio Input Lock"),
              "Toggle Audio Input Lock");
    EXPECT_EQ(bundle->localizedString("", "Fallback"), "Fallback");
}

TEST_F(BundleTranslations, LanguageComesFromTheEnvironment) {
    const auto bundle = bundleWith("msgid \"STATUS_THIS_MAC\"\nmsgstr \"Dieser Mac\"\n");
    // The same bundle is kept throughout: only the environment changes, and each lookup must read
    // it again.
    environment_.set("LANGUAGE", "fr");
    EXPECT_EQ(bundle->localizedString("STATUS_THIS_MAC", "This Mac"), "This Mac");
    // The list is tried in order. There is no French catalogue for this domain, so the German one
    // answers.
    environment_.set("LANGUAGE", "fr:de");
    EXPECT_EQ(bundle->localizedString("STATUS_THIS_MAC", "This Mac"), "Dieser Mac");
    environment_.set("LANGUAGE", std::nullopt);
    environment_.set("LC_ALL", "de_DE.UTF-8");  // not installed on a bare machine: language list still read
    environment_.set("LANGUAGE", "de");
    EXPECT_EQ(bundle->localizedString("STATUS_THIS_MAC", "This Mac"), "Dieser Mac");
    // LANGUAGE is still "de" here, so the English result shows that the C locale overrides it.
    environment_.set("LC_ALL", "C");  // the C locale means untranslated, as for every gettext program
    EXPECT_EQ(bundle->localizedString("STATUS_THIS_MAC", "This Mac"), "This Mac");
}

TEST_F(BundleTranslations, PositionalTranslationKeepsTheCallersArgumentOrder) {
    const auto bundle = bundleWith(
        "msgid \"HEADSET_INCOMPATIBLE_SYSTEM_VERSION_NOTIFICATION_FORMAT\"\n"
        "msgstr \"macOS %2$@ oder neuer wird für %1$@ benötigt\"\n");
    // The translation names argument 2 before argument 1, yet both numbers keep their kind, so it
    // is accepted. The caller goes on passing the headset first and the version second.
    const auto format = bundle->localizedString("HEADSET_INCOMPATIBLE_SYSTEM_VERSION_NOTIFICATION_FORMAT",
                                                "%1$@ requires macOS %2$@ or later");
    EXPECT_EQ(FormatString::format(format, "Headset", "15.0"), "macOS 15.0 oder neuer wird für Headset benötigt");
}

TEST_F(BundleTranslations, TranslationWithOtherPlaceholdersIsRefused) {
    const auto bundle = bundleWith("msgid \"BATTERY_ALERT_LOW_BATTERY_DESCRIPTION_FORMAT\"\nmsgstr \"%d %@ niedrig\"\n\n"
                                   "msgid \"ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION\"\nmsgstr \"0 %\"\n");
    // The translation takes an integer as argument 1 and a text as argument 2, where the default
    // takes a single text, so the default is returned.
    EXPECT_EQ(bundle->localizedString("BATTERY_ALERT_LOW_BATTERY_DESCRIPTION_FORMAT", "%@ Low"), "%@ Low");
    // The '%' at the end of either text starts no directive. Neither text consumes an argument, so
    // they match and the translation stands.
    EXPECT_EQ(bundle->localizedString("ACTION_HUD_AUDIO_MIN_VOLUME_SHORT_DESCRIPTION", "0%"), "0 %");
}

TEST_F(BundleTranslations, TextKeepsTheBundleOfItsFirstRead) {
    const auto framework = bundleWith("msgid \"STATUS_THIS_MAC\"\nmsgstr \"Dieser Mac\"\n\n"
                                      "msgid \"DEVICE_PART_LEFT\"\nmsgstr \"Links\"\n");
    const auto own = bundleWith("msgid \"BATTERY_ALERT_LOW_BATTERY_DESCRIPTION_FORMAT\"\nmsgstr \"%@ schwach\"\n");
    auto current = framework;
    // The lambda captures `current` by reference, so assigning to it changes the bundle that later
    // first reads will ask.
    LocalizedStringTable table(testEntries, [&] { return current; });

    EXPECT_EQ(table.text(0), "Dieser Mac");
    current = own;
    EXPECT_EQ(table.text(0), "Dieser Mac") << "read before the replacement";
    // The earlier bundle has "Links" for this key. Getting the English default shows that a first
    // read asks the current bundle alone.
    EXPECT_EQ(table.text(1), "Left") << "the new bundle does not translate it";
    EXPECT_EQ(table.text(3), "%@ schwach");
    environment_.set("LANGUAGE", "fr");
    EXPECT_EQ(table.text(3), "%@ schwach") << "kept in the language of its first read";
    EXPECT_THROW(table.text(4), std::out_of_range);
}

TEST(LocalizedStringTable, ConcurrentFirstReadsLookUpOnce) {
    // Counts calls of the bundle source, which the table makes once per lookup. Eight threads
    // reading four texts make 32 reads but must leave this at 4.
    std::atomic<int> lookups = 0;
    const auto bundle = Bundle::wexFoundation();
    LocalizedStringTable table(testEntries, [&] {
        ++lookups;
        return bundle;
    });
    std::vector<std::thread> readers;
    // Sized before the threads start, so each one writes only its own element and no lock is
    // needed.
    std::vector<const std::string*> seen(8);
    for (std::size_t reader = 0; reader < seen.size(); ++reader) {
        readers.emplace_back([&, reader] {
            // Each pass overwrites the last, so every thread leaves the address of the final text.
            for (std::size_t index = 0; index < std::size(testEntries); ++index) seen[reader] = &table.text(index);
        });
    }
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(lookups, static_cast<int>(std::size(testEntries)));
    // Compares addresses, not contents: all threads must be given the one kept string.
    for (const auto* text : seen) EXPECT_EQ(text, seen[0]);
}

TEST(Bundle, LocalizationBundleStartsAsTheFrameworkBundleAndIsReplaceable) {
    const auto framework = Bundle::wexFoundation();
    EXPECT_EQ(framework->textDomain(), "WexFoundation");
    // Holds only while no earlier test in the process has left another bundle in place.
    EXPECT_EQ(Bundle::localizationBundle(), framework);

    // The folder need not exist for a bundle to be made.
    const auto own = Bundle::make("WexloTestOwnBundle", "/nonexistent/locale");
    Bundle::setLocalizationBundle(own);
    EXPECT_EQ(Bundle::localizationBundle(), own);
    // Deferred resources always name the framework's bundle.
    EXPECT_EQ(LocalizedStringResource::BundleDescription::localizationBundle().bundle, framework);
    // The extra parentheses are needed because the preprocessor would split the macro's arguments
    // at the comma inside the braces.
    EXPECT_EQ((LocalizedStringResource{"AIRPODS_WIDGET_TITLE", "ZorPods"}.localized()), "ZorPods");
    EXPECT_THROW(Bundle::setLocalizationBundle(nullptr), Error);
    // The refused null must leave the previous bundle in place.
    EXPECT_EQ(Bundle::localizationBundle(), own);
    Bundle::setLocalizationBundle(framework);
}

TEST(Bundle, ReplacementIsSafeWhileOtherThreadsRead) {
    const auto framework = Bundle::wexFoundation();
    const auto own = Bundle::make("WexloTestRacingBundle", "/nonexistent/locale");
    std::atomic<bool> done = false;
    std::thread reader([&] {
        while (!done) {
            const auto bundle = Bundle::localizationBundle();
            // A failed assertion returns from this lambda only, which ends the reader but not the
            // test body.
            ASSERT_TRUE(bundle == framework || bundle == own);
        }
    });
    // Even rounds set `own` and odd ones `framework`, so the bundle changes under the reader all
    // the time.
    for (int round = 0; round < 1000; ++round) Bundle::setLocalizationBundle(round % 2 ? framework : own);
    // Must come before join(), as the reader loops until it sees the flag.
    done = true;
    reader.join();
    Bundle::setLocalizationBundle(framework);
}

TEST(Bundle, TextDomainIsBoundToOneFolder) {
    const auto first = Bundle::make("WexloTestBoundOnce", "/nonexistent/a");
    // Another spelling of the same folder is no conflict: "/nonexistent/a/../a" reduces to
    // "/nonexistent/a".
    EXPECT_EQ(Bundle::make("WexloTestBoundOnce", "/nonexistent/a/../a")->localeDirectory(), first->localeDirectory());
    EXPECT_THROW(Bundle::make("WexloTestBoundOnce", "/nonexistent/b"), Error);
    EXPECT_THROW(Bundle::make("", "/nonexistent/a"), Error);
    EXPECT_THROW(Bundle::make("../escape", "/nonexistent/a"), Error);
}

TEST(Bundle, ResourcesAreRegularFilesOfItsResourceFolder) {
    const TemporaryFolder folder;
    std::ofstream(folder.path() / "Data.bin") << "x";
    std::ofstream(folder.path() / "README") << "x";
    // Has a matching name but is a directory, so the lookup of "Folder" with "bundle" below must
    // find nothing.
    std::filesystem::create_directory(folder.path() / "Folder.bundle");
    const auto bundle = Bundle::make("WexloTestResources", "/nonexistent/locale", folder.path());
    EXPECT_EQ(bundle->pathForResource("Data", "bin"), folder.path() / "Data.bin");
    EXPECT_EQ(bundle->pathForResource("README", ""), folder.path() / "README");
    EXPECT_FALSE(bundle->pathForResource("Data", "json"));
    EXPECT_FALSE(bundle->pathForResource("Folder", "bundle"));
    // This path leads back to the existing Data.bin, so it is the '/' in the name that must make
    // it fail, not a missing file.
    EXPECT_FALSE(bundle->pathForResource("../" + folder.path().filename().string() + "/Data", "bin"));
    EXPECT_FALSE(bundle->pathForResource("", "bin"));
    // A folder of resources, which names cannot leave.
    std::filesystem::create_directory(folder.path() / "AssetSigning");
    std::ofstream(folder.path() / "AssetSigning" / "K1") << "x";
    EXPECT_EQ(bundle->pathForResource("K1", "", "AssetSigning"), folder.path() / "AssetSigning" / "K1");
    EXPECT_FALSE(bundle->pathForResource("..", "", "AssetSigning"));
    EXPECT_FALSE(bundle->pathForResource("K1", "", ".."));
    EXPECT_FALSE(bundle->pathForResource("K1", "", "Asset/Signing"));
    // A folder of several components, each a plain name.
    std::filesystem::create_directories(folder.path() / "Docs" / "Legal");
    std::ofstream(folder.path() / "Docs" / "Legal" / "EULA.html") << "x";
    EXPECT_EQ(bundle->pathForResource("EULA", "html", "Docs/Legal"), folder.path() / "Docs" / "Legal" / "EULA.html");
    // Spellings such as "Docs//Legal" and "Docs/../Docs/Legal" would reach the existing file on
    // disk, so the check of the components has to refuse them. A '/' at either end counts as an
    // empty component.
    for (const char* subdirectory : {"Docs/Legal/", "/Docs/Legal", "Docs//Legal", "Docs/./Legal",
                                     "Docs/Legal/../Legal", "Docs/../Docs/Legal"}) {
        EXPECT_FALSE(bundle->pathForResource("EULA", "html", subdirectory)) << subdirectory;
    }
    // Without a resource folder a bundle has no resources.
    EXPECT_FALSE(Bundle::make("WexloTestNoResources", folder.path())->pathForResource("Data", "bin"));
}
