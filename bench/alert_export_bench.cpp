// Battery-alert export and import of 1,000 configurations of 1,000 known
// devices: writing the export file, preparing an import of it (reading,
// decoding, sorting against the registry and the stored list) and finishing
// it (storing every configuration). The registry is the test fake, whose
// own lookups scan its list (a run resolves through an index made from it);
// the list is held in memory, so the settings store's cost is left out. Yardsticks, each the same document
// alone: writing it (for the export), reading it (for preparing an import),
// and both (for finishing one).

#include "BenchSummary.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"
#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"
#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"
#include "WexCore/tests/InMemoryBatteryAlertsDataSource.hpp"

#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "platform/posix/AtomicFile.hpp"

#include <filesystem>
#include <memory>
#include <stdlib.h>
#include <string>

namespace {

using namespace WexFoundation;
using WexCore::BatteryAlertsExporter;
using WexCore::BatteryAlertsImporter;

constexpr int kExportBenchCount = 1000;

// A registry of `count` headsets, a storage holding one configuration for
// each, and its export file in a temporary folder (removed at the end).
class ExportBench {
public:
    ExportBench() {
        std::string pattern = "/tmp/wexlo-export-bench-XXXXXX";
        folder_ = ::mkdtemp(pattern.data());
        for (int index = 0; index < kExportBenchCount; ++index) {
            registry->descriptions.push_back(DeviceDescription{
                .id = "DEVICE-" + std::to_string(index), .kind = DeviceKind::headset, .name = "Buds " + std::to_string(index),
                .pid = 8206,
                .address = Data{0x00, 0x11, 0x22, 0x33, static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)}});
        }
        for (const auto& description : registry->descriptions) {
            ModernBatteryAlertConfiguration configuration(
                batteryAlertTarget(description, *registry), {{Battery::Position::main, BatteryAlertPartDefinition(0.9, true, Date{100})}},
                {{Battery::Position::leftBud, BatteryAlertPartDefinition(0.2, true, Date{100})},
                 {Battery::Position::chargingCase, BatteryAlertPartDefinition(0.1, false, Date{100})}},
                BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
            source->list.push_back(std::move(configuration));
        }
        storage = WexCore::ModernBatteryAlertsStorage::make(
            source, std::make_shared<WexCore::RegistryBatteryAlertsTargetResolver>(registry),
            {.migrations = WexCore::ModernBatteryAlertsStorage::Migrations{}});
        exported = BatteryAlertsExporter(storage, registry).exportBatteryAlertsData().data;
        file = folder_ / "alerts.json";
        platform::posix::AtomicFile::replace(file, exported);
    }
    ~ExportBench() { std::filesystem::remove_all(folder_); }

    const std::shared_ptr<FakeDeviceDescriptionsStorageManager> registry =
        std::make_shared<FakeDeviceDescriptionsStorageManager>();
    std::shared_ptr<InMemoryBatteryAlertsDataSource> source = std::make_shared<InMemoryBatteryAlertsDataSource>();
    std::shared_ptr<WexCore::ModernBatteryAlertsStorage> storage;
    Data exported;
    std::filesystem::path file;

private:
    std::filesystem::path folder_;
};

void BM_Export(benchmark::State& state) {
    ExportBench bench;
    const BatteryAlertsExporter exporter(bench.storage, bench.registry);
    for (auto _ : state) benchmark::DoNotOptimize(exporter.exportBatteryAlertsData());
}

void BM_PrepareImport(benchmark::State& state) {
    ExportBench bench;
    const BatteryAlertsImporter importer(bench.file, bench.storage, bench.registry);
    for (auto _ : state) benchmark::DoNotOptimize(importer.prepareImport());
}

void BM_FinishImport(benchmark::State& state) {
    ExportBench bench;
    const BatteryAlertsImporter importer(bench.file, bench.storage, bench.registry);
    const auto stats = importer.prepareImport();
    for (auto _ : state) importer.finishImport(stats, BatteryAlertsImporter::ImportBehavior::overrideExisting);
}

// Yardsticks: the export document written, read, and written and read back, nothing else.
void BM_DocumentWrite(benchmark::State& state) {
    ExportBench bench;
    const std::string text(bench.exported.begin(), bench.exported.end());
    const auto document = BatteryAlertsExport::read(text).document;
    // The yardstick only counts when it writes the very bytes the export wrote.
    if (document.jsonText() != text) {
        state.SkipWithError("the document read back writes other bytes than the export");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(document.jsonText());
}

void BM_DocumentRead(benchmark::State& state) {
    ExportBench bench;
    const std::string text(bench.exported.begin(), bench.exported.end());
    for (auto _ : state) benchmark::DoNotOptimize(BatteryAlertsExport::read(text));
}

void BM_DocumentRoundTrip(benchmark::State& state) {
    ExportBench bench;
    const std::string text(bench.exported.begin(), bench.exported.end());
    const auto document = BatteryAlertsExport::read(text).document;
    for (auto _ : state) benchmark::DoNotOptimize(BatteryAlertsExport::read(document.jsonText()));
}

BENCHMARK(BM_Export)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FinishImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("export / writing the document (1,000, goal at most 3)", "BM_DocumentWrite", "BM_Export");
    summary.printRatio("prepare import / reading the document (1,000)", "BM_DocumentRead", "BM_PrepareImport");
    summary.printRatio("finish import / document round trip (1,000)", "BM_DocumentRoundTrip", "BM_FinishImport");
})
