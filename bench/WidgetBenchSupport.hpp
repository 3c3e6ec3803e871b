#pragma once

// What the widget benches share: a FakeHelper under the helper's name on a
// private session bus with the host's runtime talking to it, and the first
// frame of a widget window or of an empty Qt Quick window of a family's size
// (made, drawn and shown until its first frame; the resident memory the last
// window added as the counter resident_KiB).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Views/WidgetFamilySize.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "testing/PrivateSessionBus.hpp"

#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace WidgetBench {

// Made after the application object and ended before it.
struct HelperFixture {
    // name: the temporary folder's; setUp: what the helper answers.
    HelperFixture(const std::string& name, const std::function<void(WexUI::FakeHelper&)>& setUp)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()))) {
        std::filesystem::create_directories(folder / "bus");
        setenv("WEXLO_HOME", (folder / "home").c_str(), 1);
        bus.emplace(folder / "bus", "");
        setUp(*helper);
        helper->serve(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()));
        runtime.emplace();
    }
    ~HelperFixture() {
        runtime.reset();
        helper->stopServing();
        bus.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder;
    std::optional<WexTesting::PrivateSessionBus> bus;
    std::shared_ptr<WexUI::FakeHelper> helper = std::make_shared<WexUI::FakeHelper>();
    std::optional<WexloWidgetKitExtension::WidgetHostRuntime> runtime;
};

// The yardstick of a timeline: one bare call of the helper's member with
// its arguments, p50 and p99 as measureLatencyPercentiles() gives them.
inline void bareHelperRoundTrip(benchmark::State& state, const char* member, const platform::xpc::XPCObject::Array& arguments) {
    platform::xpc::XPCClient client(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()), {});
    client.connect();
    const auto remote = client.serviceObject();
    if (!remote) {
        state.SkipWithError("the fake helper is not reachable");
        return;
    }
    measureLatencyPercentiles(state, [&] { benchmark::DoNotOptimize(remote->call(member, arguments, std::chrono::seconds(10))); });
    client.invalidate();
}

template <class RootView>
void widgetFirstFrame(benchmark::State& state, const RootView& rootView) {
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        WexloWidgetKitExtension::WidgetView view({});
        int frames = 0;
        QObject::connect(&view.window(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        view.show(rootView);
        view.window().show();
        if (!QuickBench::spinUntil([&] { return frames > 0; })) state.SkipWithError("no frame");
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

inline void emptyFirstFrame(benchmark::State& state, WexloWidgetKitExtension::WidgetFamily family) {
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        QuickBench::Scene scene("import QtQuick\nRectangle { color: \"#f5f5f7\" }\n", {},
                                WexloWidgetKitExtension::widgetFamilySize(family));
        if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no frame");
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

} // namespace WidgetBench
