// Device bundles built in a temporary folder at test time: finding the bundle
// of an installed asset, each accessor's fallbacks, small variants, the loop
// snapshot, the adjustments file, links out of the bundle, the thrown texts,
// the model prefixes and the keyed form.

#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

using namespace WexCore;
namespace fs = std::filesystem;
using BundleResource = std::optional<fs::path>;

namespace {

// The PNG signature followed by four zero bytes. There is no image data behind it, yet the
// snapshot test expects it to be taken as a picture and handed back byte for byte, so the check
// under test looks no further than the start of the file.
const WexBase::Data kSnapshotPNG = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};

// Creates the parent folders first, because an output stream does not. The default single byte
// serves tests where only the file's name matters; the same byte is also no valid property list.
// An existing file is replaced, and the stream is closed on return, so a reader may open the file
// right after the call.
void writeBundleFile(const fs::path& path, const WexBase::Data& bytes = {'x'}) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

WexBase::Data bundlePlist(const WexBase::Value& value) {
    return WexBase::ValuePropertyList::write(value, WexBase::PropertyListFormat::xml);
}

// Builds each bundle on disk below one temporary folder and opens it. Tests may go on adding files
// through bundleURL() after the bundle has been opened, which only works for what the bundle looks
// up on demand.
class DeviceBundleFolder {
public:
    // A bundle directory named `name` holding `files` (paths inside it).
    std::shared_ptr<ModernDeviceBundle> bundle(const std::vector<std::string>& files,
                                               const std::string& name = "X9-W.devicebundle") {
        // Each call gets its own numbered parent, so the same bundle name can be used again
        // without mixing files: 0/X9-W.devicebundle, then 1/X9-W.devicebundle. The number cannot
        // go into the bundle's own name, because the model prefixes are read from it.
        const fs::path root = folder_.path() / std::to_string(count_++) / name;
        // Needed for an empty file list: no file would then create the directory, and opening a
        // missing one gives null.
        fs::create_directories(root);
        for (const auto& file : files)
            writeBundleFile(root / file);
        return ModernDeviceBundle::fromDeviceBundleURL(root);
    }
    const fs::path& path() const { return folder_.path(); }

private:
    WexTesting::TemporaryFolder folder_;
    int count_ = 0;
};

// Cuts off the temporary path so that expectations can be written as paths inside the bundle. The
// comparison is purely lexical: a link keeps its own name here and is not replaced by its target.
// An accessor that found nothing reads as "none".
std::string bundleRelative(const BundleResource& found, const ModernDeviceBundle& bundle) {
    return found ? found->lexically_relative(bundle.bundleURL()).string() : "none";
}

} // namespace

// Only a visible directory directly inside AssetData counts, its extension compared without regard
// to case. With several candidates the lowest name wins, whatever the order of creation: Z is made
// before M, and M is expected.
TEST(ModernDeviceBundle, FindsTheBundleOfAnInstalledAsset) {
    const struct {
        const char* name;
        std::vector<std::string> directories;
        std::vector<std::string> files;
        std::string expected;
    } cases[] = {
        {"upper-case extension", {"AssetData/A.DeviceBundle"}, {}, "A.DeviceBundle"},
        {"the first of two by name", {"AssetData/Z.devicebundle", "AssetData/M.devicebundle"}, {}, "M.devicebundle"},
        {"only nested", {"AssetData/sub/B.devicebundle"}, {}, "none"},
        {"only hidden", {"AssetData/.H.devicebundle"}, {}, "none"},
        {"other extension", {"AssetData/C.bundle"}, {}, "none"},
        {"no AssetData", {"D.devicebundle"}, {}, "none"},
        {"a file with the extension", {}, {"AssetData/E.devicebundle"}, "none"},
    };
    for (const auto& c : cases) {
        // A fresh asset folder for each case, as a directory left from an earlier one could be
        // found instead.
        WexTesting::TemporaryFolder asset;
        for (const auto& directory : c.directories)
            fs::create_directories(asset.path() / directory);
        for (const auto& file : c.files)
            writeBundleFile(asset.path() / file);
        const auto bundle = ModernDeviceBundle::fromAssetDataURL(asset.path());
        EXPECT_EQ(bundle ? bundle->bundleURL().filename().string() : "none", c.expected) << c.name;
    }
}

// Each case lists the files present and the one that must be chosen. The loops differ in their
// last resort: the charged loop goes from loop-charged over loop to connect-loop, the charging
// loop stops at loop, and the regular loop tries connect-loop before loop and never takes a
// charged one.
TEST(ModernDeviceBundle, EachAccessorFallsBackInItsOrder) {
    using Accessor = BundleResource (ModernDeviceBundle::*)() const;
    const struct {
        const char* name;
        Accessor accessor;
        // The place outranks the extension and the order in this list: Contents/Resources comes
        // first, then Resources, then the bundle's root. Resources/ProxCard_R.tiff therefore wins
        // over ProxCard_R.gif in the root. Each case needs at least one file, since the failure
        // message reads the first.
        std::vector<std::string> files;
        std::string expected;
    } cases[] = {
        {"regular loop",
         &ModernDeviceBundle::regularLoopVideoURL,
         {"ProxCard_connect-loop.mov", "ProxCard_loop.mov"},
         "ProxCard_connect-loop.mov"},
        {"regular loop", &ModernDeviceBundle::regularLoopVideoURL, {"ProxCard_loop.mov"}, "ProxCard_loop.mov"},
        {"regular loop", &ModernDeviceBundle::regularLoopVideoURL, {"ProxCard_loop-charged.mov"}, "none"},
        {"charging loop",
         &ModernDeviceBundle::statusLoopChargingVideoURL,
         {"ProxCard_loop-charging.mov", "ProxCard_loop.mov"},
         "ProxCard_loop-charging.mov"},
        {"charging loop", &ModernDeviceBundle::statusLoopChargingVideoURL, {"ProxCard_loop.mov"}, "ProxCard_loop.mov"},
        {"charging loop", &ModernDeviceBundle::statusLoopChargingVideoURL, {"ProxCard_connect-loop.mov"}, "none"},
        {"charged loop",
         &ModernDeviceBundle::statusLoopChargedVideoURL,
         {"ProxCard_loop-charged.mov", "ProxCard_loop.mov"},
         "ProxCard_loop-charged.mov"},
        {"charged loop",
         &ModernDeviceBundle::statusLoopChargedVideoURL,
         {"ProxCard_loop.mov", "ProxCard_connect-loop.mov"},
         "ProxCard_loop.mov"},
        {"charged loop",
         &ModernDeviceBundle::statusLoopChargedVideoURL,
         {"ProxCard_connect-loop.mov"},
         "ProxCard_connect-loop.mov"},
        {"engagement",
         &ModernDeviceBundle::regularEngagementVideoURL,
         {"ProxCard_connect-engage.mov"},
         "ProxCard_connect-engage.mov"},
        {"host swap", &ModernDeviceBundle::hostSwapVideoURL, {"HostSwap.MOV"}, "none"},
        {"host swap",
         &ModernDeviceBundle::hostSwapVideoURL,
         {"HostSwap.mov", "Resources/HostSwap.mov"},
         "Resources/HostSwap.mov"},
        {"host swap",
         &ModernDeviceBundle::hostSwapVideoURL,
         {"Resources/HostSwap.mov", "Contents/Resources/HostSwap.mov"},
         "Contents/Resources/HostSwap.mov"},
        {"closed case charging",
         &ModernDeviceBundle::caseClosedChargingImageURL,
         {"ProxCard_case-closed-charging.gif", "ProxCard_case-closed.png"},
         "ProxCard_case-closed-charging.gif"},
        {"closed case charging",
         &ModernDeviceBundle::caseClosedChargingImageURL,
         {"ProxCard_case-closed.jpg", "ProxCard_case-closed-charging@2x.png"},
         "ProxCard_case-closed.jpg"},
        {"closed case charging",
         &ModernDeviceBundle::caseClosedChargingImageURL,
         {"ProxCard_case-closed-charging@2x.png", "ProxCard_case-closed@2x.png"},
         "ProxCard_case-closed-charging@2x.png"},
        {"closed case charging",
         &ModernDeviceBundle::caseClosedChargingImageURL,
         {"ProxCard_case-closed@2x.png"},
         "ProxCard_case-closed@2x.png"},
        {"closed case charged",
         &ModernDeviceBundle::caseClosedChargedImageURL,
         {"ProxCard_case-closed@2x.png"},
         "ProxCard_case-closed@2x.png"},
        {"closed case charged",
         &ModernDeviceBundle::caseClosedChargedImageURL,
         {"ProxCard_case-closed-charging.png", "ProxCard_case-closed-charged.tiff"},
         "ProxCard_case-closed-charged.tiff"},
        {"left bud", &ModernDeviceBundle::leftBudImageURL, {"ProxCard_L.jpeg", "ProxCard_L.png"}, "ProxCard_L.png"},
        {"left bud",
         &ModernDeviceBundle::leftBudImageURL,
         {"ProxCard_L@2x.png", "ProxCard_L.bmp"},
         "ProxCard_L@2x.png"},
        {"right bud",
         &ModernDeviceBundle::rightBudImageURL,
         {"Resources/ProxCard_R.tiff", "ProxCard_R.gif"},
         "Resources/ProxCard_R.tiff"},
        {"right bud", &ModernDeviceBundle::rightBudImageURL, {"ProxCard_L.png"}, "none"},
    };
    DeviceBundleFolder folder;
    for (const auto& c : cases) {
        const auto bundle = folder.bundle(c.files);
        ASSERT_TRUE(bundle);
        // The accessor is a pointer to a member function, so the outer parentheses are required:
        // the call would otherwise bind before the .* operator.
        EXPECT_EQ(bundleRelative(((*bundle).*c.accessor)(), *bundle), c.expected)
            << c.name << " from " << c.files.front();
    }
}

// A small variant is found from the regular file: same folder, same name with -small added. The
// regular file is thus looked up first, and it is also the answer when no small one lies next to
// it.
TEST(ModernDeviceBundle, SmallVariantsLieBesideTheRegularFile) {
    DeviceBundleFolder folder;
    // One pair lies in the root and the other in Resources, so the small file has to be sought in
    // the folder where its regular file was found.
    const auto both =
        folder.bundle({"ProxCard_connect-loop.mov", "ProxCard_connect-loop-small.mov",
                       "Resources/ProxCard_connect-engage.mov", "Resources/ProxCard_connect-engage-small.mov"});
    EXPECT_EQ(bundleRelative(both->loopVideoURL(VideoAssetVariant::small), *both), "ProxCard_connect-loop-small.mov");
    EXPECT_EQ(bundleRelative(both->loopVideoURL(VideoAssetVariant::regular), *both), "ProxCard_connect-loop.mov");
    EXPECT_EQ(bundleRelative(both->engagementVideoURL(VideoAssetVariant::small), *both),
              "Resources/ProxCard_connect-engage-small.mov");

    // A small file elsewhere than beside the regular one is not its variant.
    const auto apart = folder.bundle({"Resources/ProxCard_loop.mov", "ProxCard_loop-small.mov"});
    EXPECT_EQ(bundleRelative(apart->loopVideoURL(VideoAssetVariant::small), *apart), "Resources/ProxCard_loop.mov");
    // With no regular engagement video there is nothing to fall back to, and the result is empty.
    EXPECT_EQ(bundleRelative(apart->engagementVideoURL(VideoAssetVariant::small), *apart), "none");
    // A raw value outside the enumeration must give an empty optional and not an unnamed variant.
    EXPECT_FALSE(WexFoundation::fromRawValue<VideoAssetVariant>(2));
}

// The picture shares the loop video's folder and name, with .png as its extension. If only a
// charged loop exists, its picture is used. A picture without a video beside it is not loaded, and
// neither is one whose bytes are not those of a picture.
TEST(ModernDeviceBundle, LoopSnapshotIsThePictureBesideTheLoopVideo) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, WexBase::Data>> files;
        bool loaded;
    } cases[] = {
        {"only loop video", {{"ProxCard_loop.mov", {'v'}}, {"ProxCard_loop.png", kSnapshotPNG}}, true},
        {"charged video only",
         {{"ProxCard_loop-charged.mov", {'v'}}, {"ProxCard_loop-charged.png", kSnapshotPNG}},
         true},
        {"not a picture", {{"ProxCard_loop.mov", {'v'}}, {"ProxCard_loop.png", {'n', 'o'}}}, false},
        {"no loop video", {{"ProxCard_loop.png", kSnapshotPNG}}, false},
    };
    for (const auto& c : cases) {
        WexTesting::TemporaryFolder asset;
        // The bundle must lie in AssetData, because this test opens it through the asset folder,
        // and that way of opening is what loads the snapshot.
        const fs::path root = asset.path() / "AssetData" / "X9-W.devicebundle";
        // All files are written before the bundle is opened: the snapshot is checked as it stands
        // after opening, with no accessor called in between.
        for (const auto& [name, bytes] : c.files)
            writeBundleFile(root / name, bytes);
        const auto bundle = ModernDeviceBundle::fromAssetDataURL(asset.path());
        ASSERT_TRUE(bundle) << c.name;
        EXPECT_EQ(bundle->loopVideoSnapshot.wrappedValue.has_value(), c.loaded) << c.name;
        // Guards the dereference below, as the refused cases hold no value.
        if (c.loaded) {
            EXPECT_EQ(*bundle->loopVideoSnapshot.wrappedValue, kSnapshotPNG) << c.name;
        }
    }
    // Opened without the asset folder: no snapshot is read.
    DeviceBundleFolder folder;
    EXPECT_FALSE(folder.bundle({"ProxCard_loop.mov", "ProxCard_loop.png"})->loopVideoSnapshot.wrappedValue);
}

// The bundles here are opened empty and get their file afterwards, so the adjustments must be
// looked up on the first request and not on opening.
TEST(ModernDeviceBundle, AdjustmentsAreReadOnceAndOnlyAsADictionary) {
    DeviceBundleFolder folder;
    const WexBase::Value dictionary(WexBase::Value::Dictionary{{"scale", 1.5}});
    const auto version2 = folder.bundle({});
    writeBundleFile(version2->bundleURL() / "Adjustments.plist", bundlePlist(dictionary));
    EXPECT_TRUE(version2->isVersion2Bundle());
    ASSERT_TRUE(version2->adjustmentsDictionary());
    EXPECT_EQ(WexBase::Value(*version2->adjustmentsDictionary()), dictionary);

    // The first name wins over the second.
    const auto both = folder.bundle({});
    writeBundleFile(both->bundleURL() / "Resources/ProxCard_adjustments.plist", bundlePlist(dictionary));
    // The second file holds an empty dictionary, so that a wrong choice shows as a different value
    // and not merely as a different path.
    writeBundleFile(both->bundleURL() / "Adjustments.plist", bundlePlist(WexBase::Value(WexBase::Value::Dictionary{})));
    EXPECT_EQ(WexBase::Value(*both->adjustmentsDictionary()), dictionary);

    const auto array = folder.bundle({});
    const fs::path file = array->bundleURL() / "ProxCard_adjustments.plist";
    writeBundleFile(file, bundlePlist(WexBase::Value(WexBase::Value::Array{1, 2})));
    // Being a version 2 bundle depends on the file's presence, not on its content: an array counts
    // here although it gives no adjustments.
    EXPECT_TRUE(array->isVersion2Bundle());
    EXPECT_FALSE(array->adjustmentsDictionary());
    // Read once: a file mended afterwards is not read again.
    writeBundleFile(file, bundlePlist(dictionary));
    // A failed first read is remembered like a successful one, so this object keeps answering with
    // nothing.
    EXPECT_FALSE(array->adjustmentsDictionary());
    // The memory belongs to the object, not to the path: a second bundle opened on the same
    // directory reads the mended file.
    EXPECT_TRUE(ModernDeviceBundle::fromDeviceBundleURL(array->bundleURL())->adjustmentsDictionary());

    const auto oversized = folder.bundle({});
    // The blob alone has the maximum size, so the property list's own bytes and the key push the
    // file just over the limit. The binary format stores the blob unencoded; XML would inflate it
    // and make the case far less close.
    WexBase::Value::Dictionary large{{"blob", WexBase::Data(ModernDeviceBundle::maximumAdjustmentsSize, 0)}};
    writeBundleFile(oversized->bundleURL() / "Adjustments.plist",
                    WexBase::ValuePropertyList::write(WexBase::Value(large), WexBase::PropertyListFormat::binary));
    EXPECT_FALSE(oversized->adjustmentsDictionary());

    // The file holds the helper's single default byte, which is no property list. The accessor
    // must answer with nothing and let no exception out.
    const auto malformed = folder.bundle({"Adjustments.plist"});
    EXPECT_FALSE(malformed->adjustmentsDictionary());
    EXPECT_FALSE(folder.bundle({})->isVersion2Bundle());
}

// The first read fills state that later calls reuse. A reader that saw it marked as done before
// the value was stored would get nothing, and this test counts such answers.
TEST(ModernDeviceBundle, FirstReadersAtOnceAllGetTheAdjustments) {
    DeviceBundleFolder folder;
    for (int round = 0; round < 20; ++round) {
        // A new bundle in each round, because an object reads its file only once and later calls
        // would not meet the first read again.
        const auto bundle = folder.bundle({});
        writeBundleFile(bundle->bundleURL() / "Adjustments.plist",
                        bundlePlist(WexBase::Value(WexBase::Value::Dictionary{{"k", 1}})));
        std::atomic<int> ready{0};
        std::atomic<int> answered{0};
        std::vector<std::thread> readers;
        for (int i = 0; i < 4; ++i) {
            readers.emplace_back([&] {
                ++ready;
                // Holds each thread until all four have started, so that their calls fall as close
                // together as possible. Without this the first thread could finish reading before
                // the last one exists.
                while (ready.load() < 4)
                    std::this_thread::yield();
                if (bundle->adjustmentsDictionary()) ++answered;
            });
        }
        // The threads use the bundle and both counters by reference, so they must end before the
        // count is read and before the round's variables go away.
        for (auto& reader : readers)
            reader.join();
        EXPECT_EQ(answered.load(), 4) << "round " << round;
    }
}

// A link is judged by where it leads. One that leaves the bundle is treated as if the file were
// absent, and the search goes on to the next place.
TEST(ModernDeviceBundle, LinksCountOnlyWhenTheyStayInsideTheBundle) {
    DeviceBundleFolder folder;
    // These files lie in the temporary folder itself, above the numbered folder that holds the
    // bundle, and so outside it.
    writeBundleFile(folder.path() / "outside.mov");
    writeBundleFile(folder.path() / "outside.plist", bundlePlist(WexBase::Value(WexBase::Value::Dictionary{{"k", 1}})));
    const auto bundle = folder.bundle({"Resources/real.mov"});
    const fs::path root = bundle->bundleURL();
    fs::create_symlink(folder.path() / "outside.mov", root / "ProxCard_loop.mov");
    fs::create_symlink(folder.path() / "outside.plist", root / "Adjustments.plist");
    // The relative target is resolved from the link's own folder, the bundle's root, and so leads
    // to a file inside the bundle.
    fs::create_symlink("Resources/real.mov", root / "HostSwap.mov");
    fs::create_directories(root / "Contents");
    fs::create_symlink(folder.path(), root / "Contents" / "Resources"); // a folder link out, looked in first
    // Makes the linked folder tempting: Contents/Resources/HostSwap.mov now exists when the link
    // is followed, and its place comes before the root. Checking only the last path component for
    // a link would miss it.
    writeBundleFile(folder.path() / "HostSwap.mov");
    EXPECT_FALSE(bundle->regularLoopVideoURL());
    EXPECT_FALSE(bundle->isVersion2Bundle());
    EXPECT_FALSE(bundle->adjustmentsDictionary());
    // The search passes over the outside folder and takes the link in the root. The answer is the
    // link's own path, not Resources/real.mov.
    EXPECT_EQ(bundleRelative(bundle->hostSwapVideoURL(), *bundle), "HostSwap.mov");
}

// The two factories differ in how they report failure: one throws a text that tells a missing path
// from a path that is no directory, the other gives null for both.
TEST(ModernDeviceBundle, OpeningAGivenPathChecksIt) {
    WexTesting::TemporaryFolder folder;
    const fs::path missing = folder.path() / "Missing.devicebundle";
    const fs::path file = folder.path() / "File.devicebundle";
    writeBundleFile(file);
    // Catches only TextError, so another type of exception ends the test as a failure. The
    // returned sentence makes a call that did not throw visible in the comparison.
    const auto thrownText = [](const fs::path& path) -> std::string {
        try {
            (void)ModernDeviceBundle::fromBundleURLThrowingIfNotFound(path);
            return "nothing thrown";
        } catch (const LodoFoundation::TextError& error) {
            return error.errorDescription();
        }
    };
    EXPECT_EQ(thrownText(missing), "Bundle not found at \"" + missing.string() + "\".");
    EXPECT_EQ(thrownText(file), "Bundle is not a directory at \"" + file.string() + "\".");
    EXPECT_FALSE(ModernDeviceBundle::fromDeviceBundleURL(file));
    EXPECT_FALSE(ModernDeviceBundle::fromDeviceBundleURL(missing));
    // None of the bundle's usual files is present, so an existing directory is enough to open.
    EXPECT_TRUE(ModernDeviceBundle::fromBundleURLThrowingIfNotFound(folder.path()));
}

// The longer prefix is the first non-empty part between hyphens: -X12-W gives X12. The shorter one
// drops everything but letters from both ends and keeps what stands between: Pro.2 gives Pro,
// (9)Zé9. gives Zé, and Ab.Cd stays whole. A name of hyphens alone gives Default for both, while
// 123 leaves the shorter prefix empty.
TEST(ModernDeviceBundle, ModelPrefixesOfBundleNames) {
    const struct {
        const char* name;
        const char* includingNumber;
        const char* prefix;
    } cases[] = {
        {"X9-W", "X9", "X"},   {"Pro.2-B", "Pro.2", "Pro"}, {"Default", "Default", "Default"},
        {"123-4", "123", ""},  {"-X12-W", "X12", "X"},      {"---", "Default", "Default"},
        {"A+$-1", "A+$", "A"}, {"Ab.Cd", "Ab.Cd", "Ab.Cd"}, {"(9)Zé9.", "(9)Zé9.", "Zé"},
    };
    DeviceBundleFolder folder;
    for (const auto& c : cases) {
        // Only the last extension is cut from the directory name, so the dots inside a model name
        // survive.
        const auto bundle = folder.bundle({}, std::string(c.name) + ".devicebundle");
        EXPECT_EQ(bundle->modelPrefixIncludingNumber(), c.includingNumber) << c.name;
        EXPECT_EQ(bundle->modelPrefix(), c.prefix) << c.name;
    }
}

// Only the address is written. Reading it back opens the directory again, so a written bundle can
// be decoded only while its directory exists.
TEST(ModernDeviceBundle, KeyedFormIsTheBundleAddress) {
    DeviceBundleFolder folder;
    // The space in the name shows whether the address is percent-encoded when written and decoded
    // when read.
    const auto bundle = folder.bundle({"ProxCard_loop.mov"}, "Pro 2-W.devicebundle");
    const auto written = WexFoundation::Coding::toValue(*bundle);
    const std::string text = *written["bundleURL"].stringValue();
    EXPECT_TRUE(text.starts_with("file:///")) << text;
    // The closing slash marks a directory. It must be gone again after reading, as the decoded
    // path is compared with the original below.
    EXPECT_TRUE(text.ends_with("/Pro%202-W.devicebundle/")) << text;
    const auto back = WexFoundation::Coding::fromValue<ModernDeviceBundle>(written);
    EXPECT_EQ(back.bundleURL(), bundle->bundleURL());
    EXPECT_EQ(back.regularLoopVideoURL(), bundle->regularLoopVideoURL());

    fs::remove_all(bundle->bundleURL());
    // The address is still well formed, so the failure comes from opening the directory and has
    // the type that the throwing factory uses. An address that is no file URL is reported as a
    // decoding error instead.
    EXPECT_THROW(WexFoundation::Coding::fromValue<ModernDeviceBundle>(written), LodoFoundation::TextError);
    EXPECT_THROW(WexFoundation::Coding::fromValue<ModernDeviceBundle>(
                     WexBase::Value(WexBase::Value::Dictionary{{"bundleURL", "https://example.org/x"}})),
                 WexFoundation::Coding::DecodingError);
}
