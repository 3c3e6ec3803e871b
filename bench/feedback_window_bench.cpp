// The feedback window against bare Qt, offscreen on the software Qt Quick
// backend, at 540x620:
// - first frame: the window made over a model whose configuration (50
//   reasons) arrives at once and which holds 10 attachments, shown until the
//   form is on screen, against an empty Qt Quick window's first frame
//   (target: at most 5x), with the resident memory each adds;
// - frame time while typing: one character inserted into the details editor
//   and the window rendered (grabWindow), against a full repaint of the empty
//   window (target: at most 2x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "feedback-ui/FeedbackWindow.hpp"

#include "feedback-core/FeedbackFormClient.hpp"

#include "platform/workspace/InMemoryWorkspace.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

using QuickBench::Scene;
using QuickBench::spinUntil;
using Model = TellkitCore::FeedbackFormViewModel;

const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";

// Answers the configuration at once; sends nothing else.
struct ConfigOnlyClient final : TellkitCore::FeedbackFormClient {
    // The init capture copies the config as it stands at the call, so the result needs nothing
    // from this client later, and a change made to config after the call doesn't reach it. The
    // value is handed over inside the subscribe function itself, which leaves nothing to cancel,
    // hence the empty Cancellable.
    TellkitCore::OneShotResult<TellkitCore::Config> fetchConfig() const override {
        return TellkitCore::OneShotResult<TellkitCore::Config>([config = config](auto onValue, auto) {
            onValue(config);
            return WexBase::Cancellable();
        });
    }
    // Fails through the result's error path rather than by throwing at the caller. submitFeedback
    // does the same.
    TellkitCore::OneShotResult<TellkitCore::AttachmentUploadResponse> uploadAttachment(
        const TellkitCore::Feedback&, const std::string&, const std::string&, platform::http::RequestBody) const override {
        return TellkitCore::OneShotResult<TellkitCore::AttachmentUploadResponse>::failure(
            std::make_exception_ptr(std::runtime_error("not in the bench")));
    }
    TellkitCore::OneShotResult<TellkitCore::FeedbackSubmissionResponse> submitFeedback(
        const TellkitCore::Feedback&, std::vector<TellkitCore::FeedbackReportRequest::Attachment>) const override {
        return TellkitCore::OneShotResult<TellkitCore::FeedbackSubmissionResponse>::failure(
            std::make_exception_ptr(std::runtime_error("not in the bench")));
    }
    // Filled in by WindowFixture's constructor, and has to be complete before a model asks for it.
    TellkitCore::Config config;
};

// 50 reasons (the first selected, wanting crash logs), 10 files attached.
struct WindowFixture {
    // The path is the same for every fixture and the destructor deletes it whole, so only one
    // fixture may be alive at a time.
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "wexlo-feedback-window-bench";
    // Held by its concrete type so that the constructor can reach config; open() hands the same
    // client to each model.
    std::shared_ptr<ConfigOnlyClient> client = std::make_shared<ConfigOnlyClient>();
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::vector<TellkitCore::ReportAttachment> attachments;

    WindowFixture() {
        std::filesystem::create_directories(folder);
        auto& config = client->config;
        config.minVersion = {1, 0, 0};
        config.minMessageLength = 5;
        config.maxMessageLength = 5000;
        config.maxAttachmentSize = 1 << 20;
        // IDs start at 1 and the even ones require a frequency, which makes 25 of the 50. Reason
        // 1, which open() preselects, is odd and so requires none.
        for (int index = 1; index <= 50; ++index) {
            config.reasons.push_back({.id = index,
                                      .title = "Reason " + std::to_string(index),
                                      .crashLogs = TellkitCore::Feedback::Requirement::required,
                                      .requiresFrequency = index % 2 == 0});
        }
        config.frequencies = {{.id = 1, .title = "Always"}, {.id = 2, .title = "Sometimes"}};
        for (int index = 0; index < 10; ++index) {
            const auto path = folder / ("Screenshot " + std::to_string(index) + ".png");
            // The temporary stream is closed at the end of this statement, so the file is complete
            // on disk before the attachment refers to it. Its content is just the three letters,
            // not an image.
            std::ofstream(path) << "png";
            attachments.emplace_back("Screenshot " + std::to_string(index),
                                     TellkitCore::ReportAttachment::Contents::file(TellkitCore::URL::fileURL(path.string())),
                                     "png");
        }
    }
    // A window opened from the fixture should be gone before its files are. Both benchmarks
    // declare the window after the fixture, so it is destroyed first.
    ~WindowFixture() { std::filesystem::remove_all(folder); }

    // A window over a fresh model, shown, once the form has a frame.
    std::unique_ptr<TellkitUI::FeedbackWindow> open(benchmark::State& state) {
        Model::Options options{.appVersion = LodoFoundation::SoftwareVersion{9, 0, 0},
                               .appBuildNumber = 900,
                               .operatingSystemBuildCode = [] { return std::optional<std::string>("BENCH"); },
                               .screens = TellkitUI::FeedbackWindow::screens()};
        auto model = Model::make({}, client, attachments, false, [] {}, options);
        model->setPreSelectedReasonID(1);
        auto window = std::make_unique<TellkitUI::FeedbackWindow>(
            model, [] {}, [] {}, TellkitUI::FeedbackWindow::Services{.workspace = workspace, .animationDuration = 0});
        // Sized before it is shown, so that the first frame already has the size of the scenes it
        // is compared with.
        window->view().resize(QuickBench::sceneSize);
        int frames = 0;
        QObject::connect(&window->view(), &QQuickWindow::frameSwapped, [&frames] { ++frames; });
        window->show();
        // SkipWithError only marks the run as failed and doesn't leave the function, so the caller
        // gets a window even after a timeout.
        if (!spinUntil([&] { return window->adapter().value("contentKind").toString() == "form"; }))
            state.SkipWithError("the form never showed");
        // Frames presented before the form appeared don't count. If three were swapped by now, the
        // wait ends at the fourth.
        const int before = frames;
        if (!spinUntil([&] { return frames > before; })) state.SkipWithError("no frame of the form");
        return window;
    }
};

void BM_EmptyWindowFirstFrame(benchmark::State& state) { QuickBench::firstFrame(state, emptyScene); }

// The fixture is built once, outside the timed loop, so writing the files and filling the config
// aren't measured. Each window is destroyed at the end of its pass, inside the loop.
void BM_FeedbackWindowFirstFrame(benchmark::State& state) {
    WindowFixture fixture;
    long added = 0;
    for (auto _ : state) {
        const long before = QuickBench::residentKiB();
        auto window = fixture.open(state);
        // Read while the window is still alive. Each pass overwrites the value, so the counter
        // reports the last window only.
        added = QuickBench::residentKiB() - before;
    }
    state.counters["resident_KiB"] = static_cast<double>(added);
}

void BM_EmptyWindowFrame(benchmark::State& state) {
    Scene scene(emptyScene);
    QuickBench::repaintFrames(state, scene);
}

// Opening the window comes before the loop, so only the insertion and the rendering are timed.
void BM_TypingFrame(benchmark::State& state) {
    WindowFixture fixture;
    auto window = fixture.open(state);
    auto* textArea = window->view().rootObject()->findChild<QQuickItem*>("editorTextView");
    if (!textArea) {
        state.SkipWithError("no details editor");
        return;
    }
    textArea->forceActiveFocus();
    int typed = 0;
    for (auto _ : state) {
        // A line break every 60 characters, cleared after 2,000.
        if (typed == 2000) {
            // Clearing happens within a timed pass, which then also inserts the first new
            // character. The 2,000 characters include 33 line breaks and stay below the configured
            // maximum message length of 5,000.
            textArea->setProperty("text", QString());
            typed = 0;
        }
        // Asked for anew on each pass so that the character lands at the end of the text, and at 0
        // after a clear.
        const int length = textArea->property("length").toInt();
        QMetaObject::invokeMethod(textArea, "insert", Q_ARG(int, length),
                                  Q_ARG(QString, ++typed % 60 == 0 ? QStringLiteral("\n") : QStringLiteral("a")));
        // grabWindow renders before it returns, so the cost of showing the new character falls
        // within the same pass.
        benchmark::DoNotOptimize(window->view().grabWindow());
    }
}

// The first-frame runs are fixed at 20 passes, as each builds a whole window; for the frame
// benchmarks below, the library picks the count.
BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FeedbackWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypingFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // The names given here must match the registered functions, with the yardstick first and the
    // measured benchmark second.
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, feedback window (50 reasons, 10 attachments) / empty window (target <= 5)",
                           "BM_EmptyWindowFirstFrame", "BM_FeedbackWindowFirstFrame");
        summary.printRatio("frame time, typing in the details editor / empty window (target <= 2)",
                           "BM_EmptyWindowFrame", "BM_TypingFrame");
        // Either counter may be absent, for instance when a filter runs only one of the two
        // benchmarks; the memory line is then left out.
        const auto empty = summary.counter("BM_EmptyWindowFirstFrame", "resident_KiB");
        const auto window = summary.counter("BM_FeedbackWindowFirstFrame", "resident_KiB");
        if (empty && window)
            std::printf("resident memory added by the last scene: empty window %.0f KiB, feedback window %.0f KiB\n",
                        *empty, *window);
    });
}
