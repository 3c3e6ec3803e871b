/*
 * Opens a device bundle directory and answers the paths of its files by probing fixed names on
 * disk at each call. The factories settle the directory path, the named accessors build on
 * urlForResource, and paths derived from a found file are checked again for existence and for
 * lying inside the bundle. Only two things stay in memory: the adjustments dictionary, loaded on
 * first use and shared by copies, and the loop snapshot, which fromAssetDataURL fills in.
 */
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"

#include "WexBase/PercentEncoding.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValuePropertyList.hpp"

#include "platform/log/Logger.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>
#include <vector>

namespace WexCore {

namespace fs = std::filesystem;
using BundleResource = std::optional<fs::path>;

// Held through a shared pointer because a once_flag can be neither copied nor moved; as a direct
// member it would make the bundle uncopyable, and decode returns one by value.
struct ModernDeviceBundle::AdjustmentsLoad {
    std::once_flag once;
    std::optional<WexBase::Value::Dictionary> dictionary;
};

namespace {

// Reads at most `limit` bytes; none when the file cannot be read or is larger.
std::optional<WexBase::Data> readBundleFileUpTo(const fs::path& file, std::size_t limit) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    // One byte beyond the limit is asked for, so that a file of exactly the limit can be told from
    // a larger one: with a limit of 1048576, a count of 1048577 means too large, however long the
    // file is.
    WexBase::Data bytes(limit + 1);
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets the end and fail bits, which is the normal case here;
    // only the bad bit means that reading itself failed.
    if (stream.bad()) return std::nullopt;
    const auto count = static_cast<std::size_t>(stream.gcount());
    if (count > limit) return std::nullopt;
    bytes.resize(count);
    return bytes;
}

std::string bundleLowercased(std::string text) {
    // The parameter is unsigned because tolower is undefined for negative char values, which bytes
    // above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

enum class ModelPrefixTrim { punctuation, symbols, decimalDigits };

// The classes are Unicode ones: "+" and "$" are symbols rather than punctuation, and decimal
// digits of other scripts count as digits too.
bool isTrimmedFromModelPrefix(UChar32 c, ModelPrefixTrim trimClass) {
    switch (trimClass) {
    case ModelPrefixTrim::punctuation:
        return u_ispunct(c) != 0;
    case ModelPrefixTrim::symbols:
        return (U_GET_GC_MASK(c) & U_GC_S_MASK) != 0;
    case ModelPrefixTrim::decimalDigits:
        return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
    }
    return false;
}

// The text without characters of the class at either end.
std::string trimmingModelPrefix(const std::string& text, ModelPrefixTrim trimClass) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    std::int32_t start = 0;
    std::int32_t end = static_cast<std::int32_t>(text.size());
    // Offsets count bytes, but each step covers a whole UTF-8 character, and start moves only once
    // that character is known to belong to the class. An ill-formed sequence yields a negative c
    // and ends the trimming, so its bytes are kept.
    while (start < end) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, end, c);
        if (c < 0 || !isTrimmedFromModelPrefix(c, trimClass)) break;
        start = next;
    }
    // Scanning back stops at start, so text made up entirely of the class leaves start equal to
    // end and gives an empty string.
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !isTrimmedFromModelPrefix(c, trimClass)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

fs::path bundleDirectoryPath(fs::path path) {
    // Made absolute once, so a later change of the working directory does not move the bundle.
    path = fs::absolute(path).lexically_normal();
    // A trailing slash survives normalisation as an empty file name. It is dropped here because
    // the model prefix is taken from the last component, which would otherwise be empty.
    if (path.filename().empty() && path.has_parent_path()) path = path.parent_path();
    return path;
}

} // namespace

const platform::log::Logger& ModernDeviceBundle::logger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "ModernDeviceBundle");
    return logger;
}

ModernDeviceBundle::ModernDeviceBundle(fs::path bundleURL)
    : bundleURL_(bundleDirectoryPath(std::move(bundleURL))), adjustments_(std::make_shared<AdjustmentsLoad>()) {}

std::shared_ptr<ModernDeviceBundle> ModernDeviceBundle::fromAssetDataURL(const fs::path& assetURL) {
    const fs::path assetData = assetURL / "AssetData";
    std::vector<fs::path> candidates;
    std::error_code error;
    fs::directory_iterator item(assetData, error);
    // Tells a folder that could not be opened, which is reported only as having no bundle, from a
    // listing that broke off midway, which gets its own log line. Candidates gathered before the
    // break still count.
    const bool opened = !error;
    for (; !error && item != fs::directory_iterator(); item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (name.starts_with('.')) continue;
        if (bundleLowercased(item->path().extension().string()) == "." + std::string(pathExtension)) {
            candidates.push_back(item->path());
        }
    }
    if (opened && error) {
        logger().fault(fmt::format("Failed to enumerate item at {}: {}", assetData.string(), error.message()));
    }
    // Directory order differs between file systems; the first by name is the same everywhere.
    const auto first = std::min_element(candidates.begin(), candidates.end());
    if (first == candidates.end()) {
        logger().fault(fmt::format("Failed to find device bundle URL in {}", assetURL.string()));
        return nullptr;
    }
    logger().debug(fmt::format("Found device bundle at {}", first->string()));
    auto bundle = fromDeviceBundleURL(*first);
    if (!bundle) return nullptr;
    if (const auto snapshot = bundle->cachedLoopVideoSnapshotURL()) {
        std::error_code sizeError;
        // The snapshot path is derived from the video's name and has not been through
        // urlForResource, so existence and containment are tested here.
        if (fs::is_regular_file(*snapshot, sizeError) && bundle->isInsideBundle(*snapshot)) {
            std::ifstream stream(*snapshot, std::ios::binary);
            WexBase::Data bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
            // The content decides, not the extension: bytes that are not a PNG leave the snapshot
            // unset, and the bundle is still returned.
            if (WexFoundation::CodableImage::isPNG(bytes)) bundle->loopVideoSnapshot.wrappedValue = std::move(bytes);
        }
    }
    return bundle;
}

std::shared_ptr<ModernDeviceBundle> ModernDeviceBundle::fromBundleURLThrowingIfNotFound(const fs::path& bundleURL) {
    const fs::path path = bundleDirectoryPath(bundleURL);
    std::error_code error;
    // One status answers both tests below, so the two messages describe the same moment on disk.
    // Symbolic links are followed.
    const auto status = fs::status(path, error);
    if (!fs::exists(status)) {
        throw LodoFoundation::TextError("Bundle not found at " + LodoFoundation::quoted(path.string()) + ".");
    }
    if (!fs::is_directory(status)) {
        throw LodoFoundation::TextError("Bundle is not a directory at " + LodoFoundation::quoted(path.string()) + ".");
    }
    // The constructor is private, which puts it out of reach of make_shared.
    return std::shared_ptr<ModernDeviceBundle>(new ModernDeviceBundle(path));
}

std::shared_ptr<ModernDeviceBundle> ModernDeviceBundle::fromDeviceBundleURL(const fs::path& bundleURL) {
    std::error_code error;
    if (!fs::is_directory(bundleURL, error)) return nullptr;
    return std::shared_ptr<ModernDeviceBundle>(new ModernDeviceBundle(bundleURL));
}

bool ModernDeviceBundle::isInsideBundle(const fs::path& file) const {
    std::error_code error;
    // Both sides are resolved through their symbolic links, so a bundle that is itself reached by
    // a link still matches its own files. A file that does not exist cannot be resolved and counts
    // as outside.
    const fs::path root = fs::canonical(bundleURL_, error);
    if (error) return false;
    const fs::path resolved = fs::canonical(file, error);
    if (error) return false;
    // Compares whole path components instead of text: for the root /a/X9.devicebundle, the file
    // /a/X9.devicebundle2/loop.mov differs at the second name, although its text begins with the
    // root's.
    const auto [rootEnd, fileAt] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    return rootEnd == root.end();
}

BundleResource ModernDeviceBundle::urlForResource(std::string_view name, std::string_view extension) const {
    const std::string filename = std::string(name) + "." + std::string(extension);
    for (const fs::path& folder : {bundleURL_ / "Contents" / "Resources", bundleURL_ / "Resources", bundleURL_}) {
        const fs::path candidate = folder / filename;
        std::error_code error;
        // A directory of that name, or a link leading out, only rules out this folder; the search
        // goes on with the next one. The path returned is the unresolved one.
        if (fs::is_regular_file(candidate, error) && isInsideBundle(candidate)) return candidate;
    }
    return std::nullopt;
}

BundleResource ModernDeviceBundle::urlForImageResource(std::string_view name) const {
    // Type goes before folder: a png in the bundle's root wins over a jpg in Contents/Resources.
    for (const std::string_view type : {"png", "jpg", "jpeg", "tiff", "gif"}) {
        if (auto found = urlForResource(name, type)) return found;
    }
    return std::nullopt;
}

BundleResource ModernDeviceBundle::regularLoopVideoURL() const {
    if (auto found = urlForResource("ProxCard_connect-loop", "mov")) return found;
    return urlForResource("ProxCard_loop", "mov");
}

BundleResource ModernDeviceBundle::statusLoopChargingVideoURL() const {
    if (auto found = urlForResource("ProxCard_loop-charging", "mov")) return found;
    return urlForResource("ProxCard_loop", "mov");
}

BundleResource ModernDeviceBundle::statusLoopChargedVideoURL() const {
    if (auto found = urlForResource("ProxCard_loop-charged", "mov")) return found;
    if (auto found = urlForResource("ProxCard_loop", "mov")) return found;
    // ProxCard_loop was already missed above, so what this call can still add is
    // ProxCard_connect-loop.
    return regularLoopVideoURL();
}

BundleResource ModernDeviceBundle::regularEngagementVideoURL() const {
    return urlForResource("ProxCard_connect-engage", "mov");
}

BundleResource ModernDeviceBundle::hostSwapVideoURL() const { return urlForResource("HostSwap", "mov"); }

BundleResource ModernDeviceBundle::caseClosedChargingImageURL() const {
    if (auto found = urlForImageResource("ProxCard_case-closed-charging")) return found;
    if (auto found = urlForImageResource("ProxCard_case-closed")) return found;
    // The image lookup appends the extension directly to the name and so does not find "@2x"
    // files. Both plain names come first, which means a plain case-closed image wins over a
    // charging image that exists only as "@2x".
    if (auto found = urlForResource("ProxCard_case-closed-charging@2x", "png")) return found;
    return urlForResource("ProxCard_case-closed@2x", "png");
}

BundleResource ModernDeviceBundle::caseClosedChargedImageURL() const {
    if (auto found = urlForImageResource("ProxCard_case-closed-charged")) return found;
    if (auto found = urlForImageResource("ProxCard_case-closed")) return found;
    if (auto found = urlForResource("ProxCard_case-closed-charged@2x", "png")) return found;
    return urlForResource("ProxCard_case-closed@2x", "png");
}

BundleResource ModernDeviceBundle::leftBudImageURL() const {
    if (auto found = urlForImageResource("ProxCard_L")) return found;
    return urlForResource("ProxCard_L@2x", "png");
}

BundleResource ModernDeviceBundle::rightBudImageURL() const {
    if (auto found = urlForImageResource("ProxCard_R")) return found;
    return urlForResource("ProxCard_R@2x", "png");
}

BundleResource ModernDeviceBundle::smallVariant(const BundleResource& regular, std::string_view what) const {
    // Without a regular file there is no name to derive from, so a small file on its own is not
    // found.
    if (!regular) return std::nullopt;
    fs::path small = *regular;
    // ProxCard_loop.mov becomes ProxCard_loop-small.mov in the same folder; the other resource
    // folders are not searched for it.
    small.replace_filename(regular->stem().string() + "-small" + regular->extension().string());
    std::error_code error;
    if (fs::is_regular_file(small, error) && isInsideBundle(small)) {
        logger().debug(fmt::format("Using small variant for {}", what));
        return small;
    }
    logger().debug(fmt::format("Small variant for {} not found, falling back to regular one", what));
    return regular;
}

BundleResource ModernDeviceBundle::loopVideoURL(VideoAssetVariant variant) const {
    if (variant == VideoAssetVariant::regular) return regularLoopVideoURL();
    return smallVariant(regularLoopVideoURL(), "loop video");
}

BundleResource ModernDeviceBundle::engagementVideoURL(VideoAssetVariant variant) const {
    if (variant == VideoAssetVariant::regular) return regularEngagementVideoURL();
    return smallVariant(regularEngagementVideoURL(), "engagement video");
}

BundleResource ModernDeviceBundle::adjustmentsURL() const {
    if (auto found = urlForResource("ProxCard_adjustments", "plist")) return found;
    return urlForResource("Adjustments", "plist");
}

BundleResource ModernDeviceBundle::cachedLoopVideoSnapshotURL() const {
    auto video = regularLoopVideoURL();
    // Matters for a bundle whose only loop is ProxCard_loop-charged.mov, which gives
    // ProxCard_loop-charged.png. The path is returned without a check that the file exists.
    if (!video) video = statusLoopChargedVideoURL();
    if (!video) return std::nullopt;
    return fs::path(*video).replace_extension("png");
}

const std::optional<WexBase::Value::Dictionary>& ModernDeviceBundle::adjustmentsDictionary() const {
    // One load, which every first reader waits for; a failed load is not tried again.
    std::call_once(adjustments_->once, [this] {
        const auto url = adjustmentsURL();
        if (!url) return;
        const auto bytes = readBundleFileUpTo(*url, maximumAdjustmentsSize);
        if (!bytes) return;
        // The exception must not leave the lambda: call_once would then count the load as not
        // done, and the next reader would run it again.
        try {
            auto root = WexBase::ValuePropertyList::read(*bytes);
            if (auto* dictionary = root.dictionaryValue()) adjustments_->dictionary = std::move(*dictionary);
        } catch (const std::exception&) {
            // Malformed: no adjustments.
        }
    });
    // The reference points into the shared load, so it stays valid as long as one copy of the
    // bundle lives.
    return adjustments_->dictionary;
}

// Looks at presence only: a file that is too large or malformed still gives true, while
// adjustmentsDictionary has nothing.
bool ModernDeviceBundle::isVersion2Bundle() const { return adjustmentsURL().has_value(); }

std::string ModernDeviceBundle::modelPrefixIncludingNumber() const {
    const std::string name = bundleURL_.stem().string();
    std::size_t start = 0;
    while (start < name.size()) {
        // When no "-" is left, find gives npos and min turns it into the end of the name. Empty
        // pieces are skipped: "--X9-W" passes two of them and gives "X9", while a name of dashes
        // alone falls through to the default.
        const std::size_t end = std::min(name.find('-', start), name.size());
        if (end > start) return name.substr(start, end - start);
        start = end + 1;
    }
    return "Default";
}

std::string ModernDeviceBundle::modelPrefix() const {
    std::string prefix = modelPrefixIncludingNumber();
    // Removing digits can expose a character of an earlier class. "X9+2" becomes "X9+" in the
    // first pass; the second removes "+" and then "9", leaving "X".
    for (int pass = 0; pass < 2; ++pass) {
        for (const ModelPrefixTrim trimClass :
             {ModelPrefixTrim::punctuation, ModelPrefixTrim::symbols, ModelPrefixTrim::decimalDigits}) {
            prefix = trimmingModelPrefix(prefix, trimClass);
        }
    }
    return prefix;
}

void ModernDeviceBundle::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    // The stored path is absolute and has lost its trailing slash, so the prefix yields three
    // slashes and the final one is added back to mark a directory.
    encoder.encode("bundleURL", "file://" + WexBase::percentEncoded(bundleURL_.string(), WexBase::PercentEncoding::path) + "/");
}

ModernDeviceBundle ModernDeviceBundle::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    const auto text = decoder.decode<std::string>("bundleURL");
    const auto url = WexFoundation::URLComponents::parse(text);
    if (!url || url->scheme != "file") decoder.throwDataCorrupted("bundleURL", "Invalid URL");
    // Copies the bundle out of its temporary pointer; the copy keeps the adjustments load alive. A
    // missing directory surfaces as the factory's TextError, and the snapshot is not loaded on
    // this way.
    return *fromBundleURLThrowingIfNotFound(url->path());
}

} // namespace WexCore
