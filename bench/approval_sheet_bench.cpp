// The install approval sheet against bare Qt, offscreen on the software Qt
// Quick backend:
// - first frame (made, loaded, shown, first frame presented) of the sheet
//   against an empty Qt Quick window of 420x500, with the resident memory
//   each adds;
// - frame time with the pulse running (each frame rendered by grabWindow,
//   the animation advancing on Qt's animation clock meanwhile) against a
//   full repaint of the empty window (target: at most 2x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/Qt/ServiceManagementHelperInstallApprovalSheet.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

using QuickBench::spinUntil;

const QSize sheetSize(420, 500);
const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";

Wexlo::ServiceManagementHelperInstallApprovalSheet::Approval approval() {
    return {.errorDescription = "waits",
            .title = "Permission Required",
            .message = "Allow the Wexlo helper to start with your session.\n\nIf it is allowed, turn it off then on again.",
            .isSkippable = true};
}

struct SheetScene {
    std::unique_ptr<Wexlo::ServiceManagementHelperInstallApprovalSheet> sheet =
        std::make_unique<Wexlo::ServiceManagementHelperInstallApprovalSheet>(
            approval(), [] {}, [] {}, std::make_shared<platform::workspace::InMemoryWorkspace>());
    int presented = 0;

    SheetScene() {
        QObject::connect(&sheet->view(), &QQuickWindow::frameSwapped, [this] { ++presented; });
        sheet->show(nullptr);
    }
    int frames() const { return presented; }
};

struct EmptyScene {
    QuickBench::Scene scene{emptyScene};
    EmptyScene() { scene.view->resize(sheetSize); }
    int frames() const { return scene.frames; }
};

// Made and shown until its first frame, once per iteration, with the
// resident memory the last one added as the counter resident_KiB.
template <class Made>
void firstFrame(benchmark::State& state) {
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        Made made;
        if (!spinUntil([&] { return made.frames() > 0; })) state.SkipWithError("no frame");
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

void BM_EmptyWindowFirstFrame(benchmark::State& state) { firstFrame<EmptyScene>(state); }
void BM_ApprovalSheetFirstFrame(benchmark::State& state) { firstFrame<SheetScene>(state); }

void BM_EmptyWindowFrame(benchmark::State& state) {
    EmptyScene empty;
    QuickBench::repaintFrames(state, empty.scene);
    state.counters["pixels"] = empty.scene.view->width() * empty.scene.view->height();
}

void BM_ApprovalSheetPulsingFrame(benchmark::State& state) {
    SheetScene scene;
    if (!spinUntil([&] { return scene.frames() > 0; })) state.SkipWithError("no first frame");
    // The pulse starts 1.5 s after the sheet shows: measure once it runs.
    auto* coaching = qvariant_cast<QQuickItem*>(scene.sheet->view().rootObject()->property("coachingView"));
    if (!coaching || !spinUntil([&] { return coaching->property("clickOpacity").toDouble() > 0; })) {
        state.SkipWithError("the pulse does not run");
    }
    for (auto _ : state) {
        // Lets the animation clock advance, then renders the frame.
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(scene.sheet->view().grabWindow());
    }
    state.counters["pixels"] = scene.sheet->view().width() * scene.sheet->view().height();
}

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ApprovalSheetFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApprovalSheetPulsingFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, approval sheet / empty 420x500 window", "BM_EmptyWindowFirstFrame",
                           "BM_ApprovalSheetFirstFrame");
        summary.printRatio("frame time, approval sheet pulsing / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_ApprovalSheetPulsingFrame");
        const auto empty = summary.counter("BM_EmptyWindowFirstFrame", "resident_KiB");
        const auto sheet = summary.counter("BM_ApprovalSheetFirstFrame", "resident_KiB");
        if (empty && sheet)
            std::printf("resident memory added by the last scene: empty window %.0f KiB, approval sheet %.0f KiB\n", *empty,
                        *sheet);
    });
}
