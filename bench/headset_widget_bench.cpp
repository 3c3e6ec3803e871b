// The headset widget against yardsticks measured in the same run, offscreen
// on the software Qt Quick backend:
// - its timeline() through the host's runtime (the service provider and the
//   helper's actions client) to a FakeHelper on a private session bus, p50
//   and p99, against a bare call of the same member to it (target: at most 2x);
// - the first frame of its view per family (the control offered), made,
//   drawn and shown until its first frame, against an empty Qt Quick window
//   of the same size (target: at most 4x), with the resident memory the last
//   window added.

#include "BenchSummary.hpp"
#include "WidgetBenchSupport.hpp"

#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"
#include "WexUI/DeviceActions/DeviceActionsWire.hpp"

#include <cstdio>
#include <memory>
#include <string>

using namespace WexloWidgetKitExtension;

namespace {

const std::pair<WidgetFamily, const char*> kFamilies[] = {
    {WidgetFamily::systemSmall, "small"}, {WidgetFamily::systemMedium, "medium"}, {WidgetFamily::systemLarge, "large"},
    {WidgetFamily::systemExtraLarge, "extraLarge"}, {WidgetFamily::systemExtraLargePortrait, "extraLargePortrait"}};

WexUI::ZorPodsWidgetEntryV2 liveEntry() {
    using WexFoundation::Battery;
    WexFoundation::Device headset;
    headset.id = "H1";
    headset.name = "Zor Buds";
    headset.address = {1, 2, 3, 4, 5, 6};
    headset.currentListeningMode = WexFoundation::ListeningMode::noiseCancellation;
    headset.batteries = {Battery(Battery::Position::leftBud, 0.8, false), Battery(Battery::Position::rightBud, 0.6, false),
                         Battery(Battery::Position::chargingCase, 0.4, true)};
    return {WexBase::Date{700000000}, WexUI::DeviceViewModel(headset), nullptr, false, true};
}

using WidgetBench::HelperFixture;

std::unique_ptr<HelperFixture> fixture;

void makeFixture() {
    if (!fixture) {
        fixture = std::make_unique<HelperFixture>("headset-widget-bench", [](WexUI::FakeHelper& helper) { helper.setWidgetEntry(liveEntry()); });
    }
}

void BM_HeadsetTimeline(benchmark::State& state) {
    makeFixture();
    ZorPodsWidgetKitTimelineProvider provider;
    measureLatencyPercentiles(state, [&] {
        auto timeline = provider.timeline({}, WidgetFamily::systemMedium);
        if (timeline.entries.at(0).entry.isPlaceholder) state.SkipWithError("the fake helper's entry did not come");
        benchmark::DoNotOptimize(timeline);
    });
}

void BM_BareHelperRoundTrip(benchmark::State& state) {
    makeFixture();
    WidgetBench::bareHelperRoundTrip(state, WexUI::DeviceActionsWire::kFetchZorPodsWidgetEntry, {});
}

void BM_HeadsetFirstFrame(benchmark::State& state, WidgetFamily family) {
    WidgetBench::widgetFirstFrame(state, ZorPodsWidgetKitRootView{liveEntry(), ZorPodsWidgetAppIntent{}, family});
}

void BM_EmptyWindowFirstFrame(benchmark::State& state, WidgetFamily family) { WidgetBench::emptyFirstFrame(state, family); }

} // namespace

int main(int argc, char** argv) {
    for (const auto& [family, name] : kFamilies) {
        benchmark::RegisterBenchmark((std::string("BM_EmptyWindowFirstFrame/") + name).c_str(), BM_EmptyWindowFirstFrame, family)
            ->Unit(benchmark::kMillisecond)->Iterations(20);
        benchmark::RegisterBenchmark((std::string("BM_HeadsetFirstFrame/") + name).c_str(), BM_HeadsetFirstFrame, family)
            ->Unit(benchmark::kMillisecond)->Iterations(20);
    }
    benchmark::RegisterBenchmark("BM_BareHelperRoundTrip", BM_BareHelperRoundTrip)->Unit(benchmark::kMicrosecond)->Iterations(300);
    benchmark::RegisterBenchmark("BM_HeadsetTimeline", BM_HeadsetTimeline)->Unit(benchmark::kMicrosecond)->Iterations(300);
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        for (const auto& [family, name] : kFamilies) {
            summary.printRatio(std::string("first frame, headset / empty window, ") + name + " (target <= 4)",
                               std::string("BM_EmptyWindowFirstFrame/") + name, std::string("BM_HeadsetFirstFrame/") + name);
            const auto empty = summary.counter(std::string("BM_EmptyWindowFirstFrame/") + name, "resident_KiB");
            const auto headset = summary.counter(std::string("BM_HeadsetFirstFrame/") + name, "resident_KiB");
            if (empty && headset) {
                std::printf("resident memory added by one window, %s: empty %.0f KiB, headset %.0f KiB\n", name, *empty, *headset);
            }
        }
        summary.printCounterRatio("timeline() p50 / bare round trip p50 (target <= 2)", "BM_BareHelperRoundTrip", "BM_HeadsetTimeline", "p50_us");
        summary.printCounterRatio("timeline() p99 / bare round trip p99 (target <= 2)", "BM_BareHelperRoundTrip", "BM_HeadsetTimeline", "p99_us");
        fixture.reset();
    });
}
