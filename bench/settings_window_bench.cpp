// The settings window's first frame against bare Qt, offscreen on the
// software Qt Quick backend, for a user who has onboarded (the window alone,
// no onboarding), over stand-ins for the helper and the preferences:
// - first frame with content: the window made (with every pane it builds),
//   shown, and the shown pane's Qt Quick content presented once, against a
//   plain Qt Quick window of the same size made, shown and presented once
//   (goal: at most 2x), with the resident memory each adds.
// Before either, one plain Qt Quick window is shown once and not measured:
// the process's own start of Qt Quick (the scene graph, fonts) belongs to
// neither window, and would otherwise fall on whichever runs first.

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/ui/EventLoopQueue.hpp"

#include <QQuickWidget>
#include <QQuickWindow>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using QuickBench::spinUntil;

// The stand-ins every window of the run shares: the main queue on the Qt
// loop, the standard defaults in a folder of their own, a helper that is
// connected and enabled, the screens' preferences in memory.
struct Stand {
    Stand() {
        char pattern[] = "/tmp/wexlo-settings-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        folder = pattern;
        environment->standardDefaults = platform::defaults::Defaults::open("settings-bench", folder);
        environment->hasHelperConnection = WexFoundation::TracksChanges<bool>::make(true);
        environment->isHelperAppEnabled = [] { return true; };
        environment->isHelperAgentEnabled = [] { return true; };
        environment->setHelperAppEnabled = [](bool, QObject*, Wexlo::SettingsEnvironment::Completion done) {
            if (done) done(true);
        };
        environment->visibleFrameForWindow = [](const QWidget*) -> std::optional<QRect> { return QRect(0, 0, 1440, 900); };
        environment->mainScreenVisibleFrame = []() -> std::optional<QRect> { return QRect(0, 0, 1440, 900); };
        environment->setWindowFrame = [](QWidget* window, const QRectF& frame) { Wexlo::qtSetWindowFrame(window, frame); };
        environment->screenValues = std::make_shared<WexUI::InMemorySettingsScreenValues>();
    }
    ~Stand() { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
    std::shared_ptr<platform::dispatch::DispatchQueue> queue = platform::ui::makeEventLoopQueue("settings-bench");
    std::shared_ptr<Wexlo::SettingsEnvironment> environment = std::make_shared<Wexlo::SettingsEnvironment>(
        Wexlo::SettingsEnvironment{.mainQueue = *queue, .background = *queue});
};

Stand& stand() {
    static auto* made = new Stand();
    return *made;
}

// The size of the window as it first shows, read once: the yardstick's.
QSize& windowSize() {
    static QSize size;
    return size;
}

// Whether one of the Qt Quick views shown in the window has presented a frame.
struct PaneFrames {
    int frames = 0;
    int views = 0;
    explicit PaneFrames(QWidget& window) {
        for (auto* view : window.findChildren<QQuickWidget*>()) {
            if (!view->isVisible()) continue;
            ++views;
            QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, [this] { ++frames; });
        }
    }
};

constexpr const char* kPlainWindow = "import QtQuick\nRectangle { color: \"#ececec\" }\n";

struct PlainWindow : QuickBench::Scene {
    explicit PlainWindow(const QByteArray& qml)
        : QuickBench::Scene(qml, {}, windowSize().isValid() ? windowSize() : QSize(700, 500)) {}
};

void warmUpQtQuick() {
    static const bool warm = [] {
        PlainWindow scene(kPlainWindow);
        return spinUntil([&] { return scene.frames > 0; });
    }();
    (void)warm;
}

void BM_SettingsWindowFirstFrame(benchmark::State& state) {
    warmUpQtQuick();
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        auto* window = Wexlo::PreferencesWindowController::instantiate(stand().environment);
        window->show();
        PaneFrames pane(*window);
        if (pane.views == 0 || !spinUntil([&] { return pane.frames > 0; })) {
            delete window;
            return state.SkipWithError("the shown pane presented no frame");
        }
        added = QuickBench::residentKiB() - before;
        if (!windowSize().isValid()) windowSize() = window->size();
        state.PauseTiming();
        delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}
BENCHMARK(BM_SettingsWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs after the settings window's, whose size it takes.
void BM_PlainQuickWindowFirstFrame(benchmark::State& state) {
    warmUpQtQuick();
    QuickBench::measureFirstFrame<PlainWindow>(state, kPlainWindow);
}
BENCHMARK(BM_PlainQuickWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame with content, settings window / plain Qt Quick window of its size (goal <= 2)",
                           "BM_PlainQuickWindowFirstFrame", "BM_SettingsWindowFirstFrame");
        QuickBench::printResidentMemory(summary, "BM_PlainQuickWindowFirstFrame", "BM_SettingsWindowFirstFrame",
                                        "settings window");
    });
}
