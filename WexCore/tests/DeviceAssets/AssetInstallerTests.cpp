// The artwork installer with ZIP archives made at test time: a good install,
// a table of archives that must fail and leave nothing, a folder that an
// earlier install left, and two processes installing one entry at once.

#include "ArtworkArchives.hpp"

#include "WexCore/DeviceAssets/AssetInstaller.hpp"

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace WexCore;
using namespace ArtworkTesting;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Feeds real ZIP files to AssetInstaller and checks what is on disk afterwards. The fixture's
// `install` waits for the completion and turns it into text, and `cacheListing` then shows
// whatever the attempt left in the cache folder, staging folders included. The variable named here
// joins the last two tests: the parent puts an archive and a destination into it and starts this
// same program again, and the child test reads it. In an ordinary run the variable is unset and
// the child test skips itself.
constexpr const char* kInstallChildVariable = "WEXLO_ASSET_INSTALL_CHILD";

// Gives every central-directory record the Unix file mode `mode` (libarchive
// writes no devices into ZIP files, other tools do).
void setModeInCentralDirectory(const fs::path& file, std::uint32_t mode) {
    std::string bytes = fileBytes(file);
    // Looks for the signature that begins each central-directory record and resumes after its four
    // bytes, so no record is changed twice.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos; at = bytes.find("PK\x01\x02", at + 4)) {
        // ZIP files made on Unix keep the file mode in the upper 16 bits of the external
        // attributes.
        const std::uint32_t attributes = mode << 16;
        // The field lies 38 bytes into the record, lowest byte first. Mode S_IFCHR | 0644 is
        // 0x21A4, so the attributes are 0x21A40000 and the bytes 00 00 A4 21.
        for (int i = 0; i < 4; ++i) bytes[at + 38 + i] = static_cast<char>((attributes >> (8 * i)) & 0xff);
    }
    // Bytes were only overwritten, so the length and the offsets stored in the archive still hold.
    writeBytes(file, bytes);
}

class AssetInstallerTest : public ::testing::Test {
protected:
    // Installs `zip` into the entry folder and gives the error's description ("" when installed).
    std::string install(const fs::path& zip, const fs::path& destination) {
        WexTesting::Inbox<std::string> done;
        installer->install(entry, zip, destination, [&](std::exception_ptr error) {
            // The completion runs on the installer's own queue, so this helper must be called from
            // another thread: waiting there would block the very queue that has to answer.
            EXPECT_TRUE(installer->queue().isCurrent());
            done.push(error ? LodoFoundation::describe(error) : "");
        });
        const auto values = done.waitFor(1, 60s);
        // A text of its own for a timeout, since "" would look like a successful install.
        return values.empty() ? "no answer" : values.front();
    }

    // What the asset cache folder holds, hidden lock files aside.
    std::vector<std::string> cacheListing() const {
        std::vector<std::string> names;
        for (const auto& item : fs::recursive_directory_iterator(cache)) {
            const auto name = item.path().lexically_relative(cache).string();
            // A staging folder does not end in ".lock", so one left behind appears in the list and
            // fails the comparison.
            if (!name.ends_with(".lock")) names.push_back(name);
        }
        // Directory iteration has no fixed order, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    }

    WexTesting::TemporaryFolder folder;
    // Initialised from `folder`, and `entryFolder` from this in turn, so the three must stay in
    // this order.
    fs::path cache = folder.path() / "Assets";
    fs::path entryFolder = cache / "X9_CL1";
    SharingDeviceAsset entry{.compatibilityVersion = 2, .model = "X9", .color = 1};
    std::shared_ptr<AssetInstaller> installer = AssetInstaller::make();
};

} // namespace

TEST_F(AssetInstallerTest, GoodArchiveBecomesAnEntryFolderWithPresenceLast) {
    const auto zip = folder.path() / "download.zip";
    writeZip(zip, kGoodBundle);
    ASSERT_EQ(install(zip, entryFolder), "");
    // An exact list, so an extra file or a leftover staging folder fails it as well as a missing
    // file.
    EXPECT_EQ(cacheListing(), (std::vector<std::string>{
                                  "X9_CL1", "X9_CL1/AssetData", "X9_CL1/AssetData/X9-W.devicebundle",
                                  "X9_CL1/AssetData/X9-W.devicebundle/ProxCard_loop.mov",
                                  "X9_CL1/AssetData/X9-W.devicebundle/Resources",
                                  "X9_CL1/AssetData/X9-W.devicebundle/Resources/ProxCard_L.png",
                                  "X9_CL1/AssetData/X9-W.devicebundle/link.png", "X9_CL1/presence"}));
    EXPECT_EQ(fileBytes(entryFolder / "AssetData/X9-W.devicebundle/link.png"), "left");
    // The marker carries no content; its being there is what counts.
    EXPECT_EQ(fs::file_size(entryFolder / "presence"), 0u);
    EXPECT_TRUE(AssetInstaller::isInstalled(entryFolder));
    // A successful install uses up the archive, while a failed one leaves it for the caller.
    EXPECT_FALSE(fs::exists(zip));

    // A newer archive replaces the installed folder as a whole.
    writeZip(zip, {{"AssetData/X9-B.devicebundle/ProxCard_loop.mov", "newer"}});
    ASSERT_EQ(install(zip, entryFolder), "");
    EXPECT_FALSE(fs::exists(entryFolder / "AssetData/X9-W.devicebundle"));
    EXPECT_EQ(fileBytes(entryFolder / "AssetData/X9-B.devicebundle/ProxCard_loop.mov"), "newer");
    EXPECT_TRUE(AssetInstaller::isInstalled(entryFolder));
}

TEST_F(AssetInstallerTest, BadArchivesFailLeaveNothingAndAGoodOneInstallsAfter) {
    std::vector<ZipEntry> manyEntries;
    // Counts from 0 through 10,000, which is 10,001 entries and so one above the limit.
    for (int i = 0; i <= 10'000; ++i) manyEntries.push_back({"f" + std::to_string(i)});
    // The size limit is 256 << 20 = 268,435,456 bytes, and the "bomb" row asks for 257 << 20 =
    // 269,484,032. Where the reason is empty only the common prefix is checked, because searching
    // for "" succeeds in any text.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason; // a piece of the failure reason
    } cases[] = {
        {"zip-slip", [](const fs::path& zip) { writeZip(zip, {{"AssetData/../../escaped", "x"}}); }, "leads out"},
        {"absolute path", [](const fs::path& zip) { writeZip(zip, {{"/tmp/wexlo-absolute-entry", "x"}}); },
         "absolute path"},
        {"link out", [](const fs::path& zip) { writeZip(zip, {{"AssetData/out", "", AE_IFLNK, "../../../etc"}}); },
         "link leads out"},
        {"device entry",
         [](const fs::path& zip) {
             // Written as an ordinary file first; its mode is then changed to a character device
             // in the finished archive.
             writeZip(zip, {{"AssetData/device", "x"}});
             setModeInCentralDirectory(zip, S_IFCHR | 0644);
         },
         "not a file"},
        {"too many entries", [&](const fs::path& zip) { writeZip(zip, manyEntries); }, "more than 10000 entries"},
        {"bomb", [](const fs::path& zip) { writeZip(zip, {{"AssetData/zeros", "", AE_IFREG, "", (257ull << 20)}}); },
         "exceeds the limit of 268435456 bytes"},
        {"corrupt file",
         [](const fs::path& zip) {
             writeZip(zip, kGoodBundle);
             // A ZIP file has its directory at the end, so keeping the first half cuts that off.
             const auto bytes = fileBytes(zip);
             writeBytes(zip, bytes.substr(0, bytes.size() / 2));
         },
         ""},
        {"empty body", [](const fs::path& zip) { writeBytes(zip, ""); }, ""},
        {"leading dash", [](const fs::path& zip) { writeZip(zip, {{"AssetData/-rf", "x"}}); }, "begins with \"-\""},
    };
    const auto zip = folder.path() / "download.zip";
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        each.make(zip);
        const std::string error = install(zip, entryFolder);
        // The common beginning of the reported reason, whichever rule the archive broke.
        EXPECT_NE(error.find("Couldn't unzip asset: "), std::string::npos) << error;
        EXPECT_NE(error.find(each.reason), std::string::npos) << error;
        // Neither the entry folder nor a staging folder may remain, even if extraction had begun.
        EXPECT_EQ(cacheListing(), std::vector<std::string>{});
        EXPECT_TRUE(fs::exists(zip)) << "the caller's archive stays";
        EXPECT_FALSE(fs::exists(folder.path() / "escaped"));
    }
    EXPECT_FALSE(fs::exists("/tmp/wexlo-absolute-entry"));

    // The same installer and destination after the whole series of failures: none of them may
    // leave a lock or state that blocks a good install.
    writeZip(zip, kGoodBundle);
    EXPECT_EQ(install(zip, entryFolder), "");
    EXPECT_TRUE(AssetInstaller::isInstalled(entryFolder));
}

TEST_F(AssetInstallerTest, ExtractionErrorCarriesTheCoreDomainAndCodeZero) {
    const auto zip = folder.path() / "download.zip";
    writeBytes(zip, "not a zip");
    WexTesting::Inbox<std::exception_ptr> done;
    // Keeps the exception itself, because the fixture's helper reduces it to text and would lose
    // the type, domain and code.
    installer->install(entry, zip, entryFolder, [&](std::exception_ptr error) { done.push(error); });
    const auto values = done.waitFor(1);
    ASSERT_EQ(values.size(), 1u);
    try {
        std::rethrow_exception(values[0]);
    } catch (const WexFoundation::CodableError& error) {
        EXPECT_EQ(error.domain(), WexBase::BuildIdentity::identifier("WexCore"));
        EXPECT_EQ(error.code(), 0);
        // Must stop the test when there is no reason, as the next line dereferences it.
        ASSERT_TRUE(error.failureReason());
        EXPECT_TRUE(error.failureReason()->starts_with("Couldn't unzip asset: ")) << *error.failureReason();
    } catch (...) {
        ADD_FAILURE() << "another error";
    }
}

TEST_F(AssetInstallerTest, StagingLeftByAKilledInstallIsRemovedAndAReleasedInstallerCallsNothing) {
    // Imitates an install that was cut short: the folder name carries the entry's name and a
    // suffix. The next install of that entry has to clear it away.
    fs::create_directories(cache / ".X9_CL1.staging-abcdef/AssetData");
    const auto zip = folder.path() / "download.zip";
    writeZip(zip, kGoodBundle);
    ASSERT_EQ(install(zip, entryFolder), "");
    EXPECT_FALSE(fs::exists(cache / ".X9_CL1.staging-abcdef"));

    // Work queued for an installer that is gone does nothing.
    writeZip(zip, kGoodBundle);
    // Taken before the installer is released, as the queue is still needed afterwards to wait for
    // the work on it.
    auto queue = installer->queue();
    std::atomic<bool> called{false};
    // Keeps the queue busy for 50 ms, so the installer is gone before its queued work gets a turn.
    queue.async([] { std::this_thread::sleep_for(50ms); });
    installer->install(entry, zip, cache / "X9_CL2", [&](std::exception_ptr) { called = true; });
    installer.reset();
    // Waits until the work queued earlier has run. Checked sooner, `called` could be false merely
    // because nothing had started yet.
    queue.sync([] {});
    EXPECT_FALSE(called);
    EXPECT_FALSE(fs::exists(cache / "X9_CL2"));
}

// The child half: installs the archive named in the environment.
TEST(AssetInstallerChild, InstallsOneArchive) {
    const char* spec = std::getenv(kInstallChildVariable);
    // An ordinary run of the whole suite also comes through here, without the variable.
    if (spec == nullptr) GTEST_SKIP() << "runs as a child only";
    const std::string text(spec);
    // The text is "archive|destination" and is cut at the first bar, so the archive path itself
    // must not contain one.
    const auto split = text.find('|');
    const auto installer = AssetInstaller::make();
    WexTesting::Inbox<std::string> done;
    installer->install({.model = "X9", .color = 1}, text.substr(0, split), text.substr(split + 1),
                       [&](std::exception_ptr error) { done.push(error ? LodoFoundation::describe(error) : ""); });
    const auto values = done.waitFor(1, 60s);
    ASSERT_EQ(values.size(), 1u);
    // A failure here gives the child a nonzero exit status, which is how the parent learns of it.
    EXPECT_EQ(values[0], "");
}

TEST_F(AssetInstallerTest, TwoProcessesInstallingOneEntryEndWithOneGoodFolder) {
    std::vector<ZipEntry> large = kGoodBundle;
    // 300 more files make extraction longer, so the two processes are more likely to overlap.
    for (int i = 0; i < 300; ++i) large.push_back({"AssetData/X9-W.devicebundle/f" + std::to_string(i), "x"});
    std::vector<WexTesting::SpawnedChild> children;
    for (int i = 0; i < 2; ++i) {
        // Each child needs its own archive, since a successful install removes the one it was
        // given.
        const auto zip = folder.path() / ("download" + std::to_string(i) + ".zip");
        writeZip(zip, large);
        ::setenv(kInstallChildVariable, (zip.string() + "|" + entryFolder.string()).c_str(), 1);
        // The child receives the environment as it is when spawned, so the variable is set just
        // before and cleared right after. The filter limits the child to the one test above;
        // without it the child would run this test too.
        children.push_back(WexTesting::spawnWithOutput(
            {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=AssetInstallerChild.*"}));
        ::unsetenv(kInstallChildVariable);
    }
    for (const auto& child : children) {
        ASSERT_GT(child.pid, 0);
        // Output is read before waiting for the exit, so a child with much to print is not held up
        // by a reader that is itself waiting.
        const auto output = WexTesting::readOutput(child.output, 60s);
        const auto status = WexTesting::waitForExit(child.pid, 60s);
        ::close(child.output);
        ASSERT_TRUE(status);
        // Both halves are needed: the exit status means something only if the child was not ended
        // by a signal.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << output.value_or("");
    }
    EXPECT_TRUE(AssetInstaller::isInstalled(entryFolder));
    std::size_t items = 0;
    for (const auto& item : fs::directory_iterator(cache)) {
        // Counts hidden names too, apart from lock files, so a staging folder left by either
        // process makes the total two.
        if (!item.path().filename().string().ends_with(".lock")) ++items;
    }
    EXPECT_EQ(items, 1u) << "no staging folder left";
    // The 300 added files plus the three items directly inside the good bundle: the movie, the
    // link and the "Resources" folder. The count does not go into subfolders.
    EXPECT_EQ(std::distance(fs::directory_iterator(entryFolder / "AssetData/X9-W.devicebundle"), {}), 303);
}
