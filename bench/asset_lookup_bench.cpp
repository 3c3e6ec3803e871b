// The device asset manager's look-ups and the installer's extraction.
//
// - A cache hit of deviceBundle(model, colour, false) against its yardstick,
//   one stat of the bundle's folder plus an unordered_map look-up. Target:
//   at most 2 times the yardstick.
// - A miss that runs every fallback (colour 1, colour 0, the variant probe)
//   on a catalogue of 1,000 entries; measured, with no yardstick.
// - Extraction of one ZIP file (200 files of 64 KiB) by the installer, with
//   every check, the staging folder and the final rename, against a bare
//   libarchive extraction of the same file without checks. Target: at least
//   0.8 times the yardstick's speed (a time ratio of at most 1.25).
//
// Log lines go to a sink that drops them, so the output's cost is not measured.

#include "WexCore/DeviceAssets/AssetCacheMonitor.hpp"
#include "WexCore/DeviceAssets/AssetInstaller.hpp"
#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/RemoteAssets/AssetLocations.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/log/Logger.hpp"

#include "BenchSummary.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>
#include <unordered_map>

namespace fs = std::filesystem;
using namespace WexCore;

namespace {

// Holds for the finished catalogue: the entries skipped while building it are made up with
// fillers.
constexpr std::size_t kCatalogueSize = 1000;
constexpr std::size_t kArchiveFiles = 200;
constexpr std::size_t kArchiveFileSize = 64 * 1024;

// One process-wide setting: WEXLO_HOME in a fresh folder holding a downloaded
// catalogue of 1,000 entries ("Device<n>,1" in colours 0 to 3, all but the
// first model without colours 0 and 1) and one installed bundle.
struct Setting {
    fs::path home;
    std::shared_ptr<DeviceAssetManager> manager;

    // The order matters: the environment variable is set before the locations are reset and asked
    // for, and the catalogue and the installed bundle are on disk before the manager is made.
    Setting() {
        platform::log::setSinkForTesting([](const platform::log::Entry&) {});
        std::string pattern = (fs::temp_directory_path() / "wexlo-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and
        // pattern holds the real folder name afterwards. Without a folder nothing below can run,
        // hence the abort.
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        home = pattern;
        ::setenv("WEXLO_HOME", home.c_str(), 1);
        WexFoundation::AssetLocations::resetForTesting();
        const fs::path assets = WexFoundation::AssetLocations::assetCacheURL();
        WexBase::Value::Array entries;
        for (std::size_t i = 0; i < kCatalogueSize; ++i) {
            const auto color = static_cast<std::int64_t>(i % 4);
            const std::size_t model = i / 4;
            // Of 250 models the first keeps four colours and the other 249 keep two, which gives 4
            // + 498 = 502 entries. Device100,1 comes from i = 400 to 403 and keeps only 402 and
            // 403, colours 2 and 3, which the miss benchmark depends on.
            if (model != 0 && color < 2) continue;
            entries.push_back(WexBase::Value(WexBase::Value::Dictionary{
                {"ProductType", "Device" + std::to_string(model) + ",1"},
                {"CL", color},
                {"_CompatibilityVersion", 2},
                {"__BaseURL", "https://assets.example.org/artwork"},
                {"__RelativePath", std::to_string(i) + ".zip"}}));
        }
        // Adds 498 entries, numbered 502 to 999 from the current size. Their model names match no
        // query here, so they only lengthen the catalogue.
        while (entries.size() < kCatalogueSize) {
            const auto n = entries.size();
            entries.push_back(WexBase::Value(WexBase::Value::Dictionary{
                {"ProductType", "Filler" + std::to_string(n) + ",1"},
                {"CL", 2},
                {"_CompatibilityVersion", 2},
                {"__BaseURL", "https://assets.example.org/artwork"},
                {"__RelativePath", std::to_string(n) + ".zip"}}));
        }
        const auto bytes = WexBase::ValuePropertyList::write(
            WexBase::Value(WexBase::Value::Dictionary{{"Assets", std::move(entries)}}), WexBase::PropertyListFormat::binary);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the manager is made. The content is a binary property list despite the .xml name.
        std::ofstream(assets / "com_dovez_MobileAsset_SharingDeviceAssets.xml", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The folder name joins the model and "_CL" with the colour, here the pair that the cache
        // hit benchmarks ask for: Device0,1 in colour 1.
        fs::create_directories(assets / "Device0,1_CL1/AssetData/Device0-1.devicebundle");
        std::ofstream(assets / "Device0,1_CL1/presence");
        manager = DeviceAssetManager::make(
            WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider()),
            {.monitor = AssetCacheMonitor::make({.roles = WexFoundation::ProcessRoles{}})});
    }
};

// Built on the first call and never deleted, so no destructor runs at exit. The benchmarks call it
// ahead of their loops, which keeps the set-up out of the timings.
Setting& setting() {
    static Setting* const made = new Setting();
    return *made;
}

void BM_CacheHit(benchmark::State& state) {
    auto& manager = *setting().manager;
    // Besides checking the set-up, this takes the first look-up, which may cost more than later
    // ones, out of the timed loop.
    if (!manager.deviceBundle("Device0,1", 1, false)) state.SkipWithError("no installed bundle");
    for (auto _ : state) benchmark::DoNotOptimize(manager.deviceBundle("Device0,1", 1, false));
}

void BM_CacheHitYardstick(benchmark::State& state) {
    auto bundle = setting().manager->deviceBundle("Device0,1", 1, false);
    // The loop below dereferences the bundle without a test. That holds because an error set here,
    // before the loop, keeps the loop from being entered.
    if (!bundle) state.SkipWithError("no installed bundle");
    std::unordered_map<AssetQuery, std::shared_ptr<ModernDeviceBundle>> cache;
    const AssetQuery query{.compatibilityVersion = 2, .model = "Device0,1", .color = 1};
    cache[query] = bundle;
    for (auto _ : state) {
        // The result is used without comparing it to end(): the same key was inserted just above
        // and nothing erases it.
        const auto found = cache.find(query);
        struct stat status {};
        // The folder is checked on each pass, and the conditional yields a new shared_ptr, so the
        // yardstick also pays for a reference count change.
        benchmark::DoNotOptimize(::stat(found->second->bundleURL().c_str(), &status) == 0 ? found->second : nullptr);
    }
}

void BM_MissWithEveryFallback(benchmark::State& state) {
    auto& manager = *setting().manager;
    // Listed in colours 2 and 3, none installed: colour 1, colour 0, then
    // the probe of both variants, then the first variant's entry.
    const std::string model = "Device100,1";
    // Guards the path to be measured: colour 9 must give no bundle and the model must have exactly
    // two variants. An installed bundle or a third colour would end or change the chain of
    // fallbacks.
    if (manager.deviceBundle(model, 9, false) || manager.availableVariants(model).size() != 2) {
        state.SkipWithError("unexpected catalogue");
    }
    for (auto _ : state) benchmark::DoNotOptimize(manager.deviceBundle(model, 9, false));
}

// ---- Extraction -------------------------------------------------------------

struct ArchiveFixture {
    fs::path folder;
    fs::path zip;

    ArchiveFixture() {
        // Placed under the shared home, so asking for this fixture first builds the setting, with
        // its log sink and environment.
        folder = setting().home / "extraction";
        fs::create_directories(folder);
        zip = folder / "source.zip";
        archive* writer = archive_write_new();
        archive_write_set_format_zip(writer);
        archive_write_open_filename(writer, zip.c_str());
        std::string body(kArchiveFileSize, '\0');
        for (std::size_t i = 0; i < kArchiveFiles; ++i) {
            // Byte j of file i. The factor 31 gives each of the 200 files a different first byte,
            // and j / 97 shifts the pattern slowly so that it does not simply repeat every 256
            // bytes. For i = 1, j = 97 the sum is 31 + 679 + 1 = 711, stored as 199.
            for (std::size_t j = 0; j < body.size(); ++j) body[j] = static_cast<char>((i * 31 + j * 7 + j / 97) & 0xff);
            archive_entry* entry = archive_entry_new();
            // Files only, with no entries for the folders: whoever extracts the archive has to
            // create AssetData and the bundle folder.
            archive_entry_set_pathname(entry, ("AssetData/X9-1.devicebundle/f" + std::to_string(i)).c_str());
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The size goes into the header, so it must be set before the header is written, and
            // the data that follows has to match it.
            archive_entry_set_size(entry, static_cast<la_int64_t>(body.size()));
            archive_write_header(writer, entry);
            archive_write_data(writer, body.data(), body.size());
            archive_entry_free(entry);
        }
        // Closing writes the ZIP's central directory, which completes the file for the readers.
        archive_write_close(writer);
        archive_write_free(writer);
    }
};

ArchiveFixture& archiveFixture() {
    static ArchiveFixture* const made = new ArchiveFixture();
    return *made;
}

void setBytes(benchmark::State& state) {
    // Counts unpacked bytes, 200 x 65,536 = 13,107,200 per iteration, so both extraction
    // benchmarks report their speed on the same basis whatever the size of the ZIP.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kArchiveFiles * kArchiveFileSize));
}

void BM_InstallerExtraction(benchmark::State& state) {
    auto& fixture = archiveFixture();
    const auto installer = AssetInstaller::make();
    const fs::path copy = fixture.folder / "download.zip";
    const fs::path entry = fixture.folder / "Assets/X9_CL1";
    for (auto _ : state) {
        // Untimed preparation: each iteration gets its own copy of the ZIP and no entry left from
        // the one before, so every install starts from the same state.
        state.PauseTiming();
        fs::copy_file(fixture.zip, copy, fs::copy_options::overwrite_existing);
        fs::remove_all(entry);
        state.ResumeTiming();
        // The result arrives through a callback. Waiting on the future keeps the whole install
        // inside the timed span, whichever thread reports it, and keeps the promise alive until
        // the value is set. A null exception_ptr means success.
        std::promise<bool> done;
        installer->install({}, copy, entry, [&](std::exception_ptr error) { done.set_value(!error); });
        if (!done.get_future().get()) state.SkipWithError("install failed");
    }
    setBytes(state);
}

// The yardstick: libarchive alone, straight into the folder, no checks.
void BM_BareExtractionYardstick(benchmark::State& state) {
    auto& fixture = archiveFixture();
    const fs::path target = fixture.folder / "bare";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(target);
        // Extraction goes into an empty folder each time, so replacing old files is never part of
        // the measurement.
        fs::create_directories(target);
        state.ResumeTiming();
        archive* reader = archive_read_new();
        archive_read_support_format_zip(reader);
        archive* disk = archive_write_disk_new();
        archive_write_disk_set_options(disk, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM);
        if (archive_read_open_filename(reader, fixture.zip.c_str(), 1 << 16) != ARCHIVE_OK) {
            state.SkipWithError("cannot open");
        }
        archive_entry* entry = nullptr;
        while (archive_read_next_header(reader, &entry) == ARCHIVE_OK) {
            // The disk writer would resolve a relative name against the working directory, so the
            // entry is renamed to a full path under target. Missing parent folders are created by
            // libarchive.
            archive_entry_set_pathname(entry, (target / archive_entry_pathname(entry)).c_str());
            archive_write_header(disk, entry);
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            while (archive_read_data_block(reader, &block, &size, &offset) == ARCHIVE_OK) {
                archive_write_data_block(disk, block, size, offset);
            }
            // Finishing the entry and closing the writer stay inside the timing, because
            // libarchive applies times and permissions there and may leave folders until the
            // close.
            archive_write_finish_entry(disk);
        }
        archive_write_close(disk);
        archive_write_free(disk);
        archive_read_free(reader);
    }
    setBytes(state);
}

} // namespace

BENCHMARK(BM_CacheHit);
BENCHMARK(BM_CacheHitYardstick);
BENCHMARK(BM_MissWithEveryFallback);
// Wall time, because the benchmark thread may only be waiting while the install runs; its CPU time
// would then leave out the work.
BENCHMARK(BM_InstallerExtraction)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareExtractionYardstick)->Unit(benchmark::kMillisecond)->UseRealTime();

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    // The yardstick's name goes first and the measured one second, the reverse of the label. The
    // miss benchmark has no counterpart and so no line here.
    summary.printRatio("cache hit / yardstick (target <= 2)", "BM_CacheHitYardstick", "BM_CacheHit");
    summary.printRatio("installer extraction time / bare libarchive (target <= 1.25, i.e. >= 0.8x the speed)",
                       "BM_BareExtractionYardstick", "BM_InstallerExtraction");
})
