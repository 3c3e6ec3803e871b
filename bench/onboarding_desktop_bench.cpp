// The onboarding window's idle cost on a desktop's GL path: an X server of
// its own (Xvfb, no window manager) with Mesa's software OpenGL, the xcb
// platform and Qt Quick's default (OpenGL) backend, the way a desktop draws
// it, not offscreen. Over the tests' stand-ins, with the application's
// animations, each measured for a stretch of a sleeping event loop: the
// process's CPU time (the main thread and Mesa's threads), the X server's,
// and the frames drawn, each per second:
// - at the intro while the band sweeps (the first stretch after the reveal);
// - at the intro once the sweeps have ended (goal: at most 5 % of one core);
// - at the intro with its X window unmapped as a window manager unmaps it,
//   without Qt's hide() (goal: no frame);
// against the yardstick, an empty Qt Quick widget in a window of the same
// size, shown and unmapped, with the ratio of the two.
//
// The program starts the server itself and runs its benchmarks in a child on
// that display, in a home of its own unless WEXLO_HOME names one; without
// Xvfb it says so and measures nothing. Under the bench smoke run
// (WEXLO_BENCH_SMOKE_SECONDS set) each stretch is short and the stretch
// after the sweeps is left out.
//
//   build/release/bench/onboarding_desktop_bench

#include "BenchSummary.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"
#include "Wexlo/Onboarding/AppOnboardingWindow.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"

#include "WexFoundation/Localization/Bundle.hpp"

#include "platform/ui/UiApplication.hpp"

#include "testing/ui/EventLoopWait.hpp"
#include "testing/ui/X11Mapping.hpp"

#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

const QSize windowSize(460, 600);
constexpr const char* kChildVariable = "WEXLO_BENCH_DESKTOP_CHILD";
constexpr const char* kServerVariable = "WEXLO_BENCH_DESKTOP_SERVER";

bool smoke() { return qEnvironmentVariableIsSet("WEXLO_BENCH_SMOKE_SECONDS"); }
int stretchMilliseconds() { return smoke() ? 500 : 5000; }

void sleepLoop(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int boundMilliseconds = 30000) {
    return WexTesting::spinEventLoopUntil(done, std::chrono::milliseconds(boundMilliseconds));
}

// The X server's CPU seconds so far (its pid from the parent), nullopt when unknown.
std::optional<double> serverCpuSeconds() {
    const auto pid = qEnvironmentVariable(kServerVariable);
    std::ifstream stat("/proc/" + pid.toStdString() + "/stat");
    std::string line;
    if (pid.isEmpty() || !std::getline(stat, line)) return std::nullopt;
    // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
    std::vector<std::string> fields;
    std::string field;
    for (char c : line.substr(line.rfind(')') + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return std::nullopt;
    return double(std::stoll(fields[11]) + std::stoll(fields[12])) / double(sysconf(_SC_CLK_TCK));
}

// One idle stretch of the window: the process's and the server's CPU
// milliseconds and the frames, each per second, as counters.
void measureIdle(benchmark::State& state, QQuickWindow& window) {
    int frames = 0;
    const auto counting =
        QObject::connect(&window, &QQuickWindow::afterRendering, &window, [&] { ++frames; }, Qt::DirectConnection);
    double cpuSeconds = 0;
    double serverSeconds = 0;
    for (auto _ : state) {
        frames = 0;
        const auto serverBefore = serverCpuSeconds();
        const auto cpuBefore = std::clock();
        sleepLoop(stretchMilliseconds());
        cpuSeconds = double(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
        const auto serverAfter = serverCpuSeconds();
        serverSeconds = serverBefore && serverAfter ? *serverAfter - *serverBefore : 0;
    }
    QObject::disconnect(counting);
    const double seconds = stretchMilliseconds() / 1000.0;
    state.counters["cpu_ms_per_s"] = cpuSeconds * 1000 / seconds;
    state.counters["server_cpu_ms_per_s"] = serverSeconds * 1000 / seconds;
    state.counters["frames_per_s"] = frames / seconds;
}

// Unmaps the window as a window manager does; false when it stays exposed.
bool unmap(QWidget& window) {
    return WexTesting::setMappedAsWindowManager(window.winId(), false) &&
           spinUntil([&] { return !window.windowHandle()->isExposed(); }, 10000);
}

bool onOpenGL(QQuickWindow& window) { return window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL; }

// The yardstick: an empty Qt Quick widget in a window of its own, as the
// onboarding screen is one in the onboarding window.
void emptyWindowIdle(benchmark::State& state, bool unmapped) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* view = new QQuickWidget(&window);
    layout->addWidget(view);
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nRectangle { color: \"#ececec\" }\n", QUrl());
    auto* root = qobject_cast<QQuickItem*>(component.create());
    view->setContent(QUrl(), &component, root);
    window.resize(windowSize);
    int frames = 0;
    QObject::connect(view->quickWindow(), &QQuickWindow::afterRendering, view, [&] { ++frames; }, Qt::DirectConnection);
    window.show();
    if (!spinUntil([&] { return frames > 0; })) return state.SkipWithError("no first frame");
    if (!onOpenGL(*view->quickWindow())) return state.SkipWithError("Qt Quick is not on OpenGL here");
    sleepLoop(smoke() ? 100 : 1000);
    if (unmapped && !unmap(window)) return state.SkipWithError("the window stayed exposed");
    measureIdle(state, *view->quickWindow());
}

void BM_EmptyWindowShown(benchmark::State& state) { emptyWindowIdle(state, false); }
void BM_EmptyWindowUnmapped(benchmark::State& state) { emptyWindowIdle(state, true); }

std::shared_ptr<const Wexlo::DocumentationManager> documentation() {
    static const auto manager = std::make_shared<const Wexlo::DocumentationManager>(WexFoundation::Bundle::installed("Wexlo"));
    return manager;
}

enum class IntroStretch { sweeping, atRest, unmapped };

void introIdle(benchmark::State& state, IntroStretch stretch) {
    OnboardingTesting::OnboardingStandIns standIns;
    const auto flow = standIns.makeFlow();
    Wexlo::AppOnboardingWindow window(flow, [](const std::shared_ptr<Wexlo::AppOnboardingFlow>& shown) {
        return new Wexlo::AppOnboardingScreen({.steps = {.flow = shown},
                                               .documentation = documentation(),
                                               .sendTelemetry = [](const WexFoundation::TrustedTelemetrySignal&) {},
                                               .presentFeedbackForm = [](std::optional<int>) {}});
    });
    window.show();
    auto& screen = *static_cast<Wexlo::AppOnboardingScreen*>(window.content());
    QObject* hero = nullptr;
    if (!spinUntil([&] { return screen.rootObject() && (hero = screen.rootObject()->findChild<QObject*>("heroLabel")); })) {
        return state.SkipWithError("the intro never showed");
    }
    if (!onOpenGL(*screen.quickWindow())) return state.SkipWithError("Qt Quick is not on OpenGL here");
    const auto sweeping = [&] { return hero->property("sweepRunning").toBool(); };
    if (!spinUntil(sweeping)) return state.SkipWithError("the sweep never started");
    if (stretch == IntroStretch::atRest && smoke()) return state.SkipWithError("smoke run: the sweeps are not waited for");
    if (stretch == IntroStretch::atRest && !spinUntil([&] { return !sweeping(); }, 60000)) {
        return state.SkipWithError("the sweeps never ended");
    }
    if (stretch == IntroStretch::unmapped && !unmap(window)) return state.SkipWithError("the window stayed exposed");
    measureIdle(state, *screen.quickWindow());
}

void BM_IntroSweeping(benchmark::State& state) { introIdle(state, IntroStretch::sweeping); }
void BM_IntroAtRest(benchmark::State& state) { introIdle(state, IntroStretch::atRest); }
void BM_IntroUnmapped(benchmark::State& state) { introIdle(state, IntroStretch::unmapped); }

BENCHMARK(BM_EmptyWindowShown)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EmptyWindowUnmapped)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntroSweeping)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntroAtRest)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IntroUnmapped)->Unit(benchmark::kMillisecond)->Iterations(1);

void printLine(const BenchSummary& summary, const char* name, const char* label) {
    const auto cpu = summary.counter(name, "cpu_ms_per_s");
    const auto server = summary.counter(name, "server_cpu_ms_per_s");
    const auto frames = summary.counter(name, "frames_per_s");
    if (!cpu || !server || !frames) {
        std::printf("%s: not measured\n", label);
        return;
    }
    std::printf("%s: %.1f ms CPU per s (X server %.1f), %.1f frames per s\n", label, *cpu, *server, *frames);
}

// CPU of the measured window / the yardstick's; the yardstick's is next to
// nothing, so both figures are printed beside the ratio.
void printCpuRatio(const BenchSummary& summary, const char* label, const char* yardstick, const char* measured) {
    const auto a = summary.counter(yardstick, "cpu_ms_per_s");
    const auto b = summary.counter(measured, "cpu_ms_per_s");
    if (!a || !b) {
        std::printf("%s: not measured\n", label);
        return;
    }
    if (*a <= 0) {
        std::printf("%s: no ratio, the empty window took no CPU time (%s %.2f ms per s)\n", label, measured, *b);
        return;
    }
    std::printf("%s: %.2f (%s %.2f, %s %.2f ms CPU per s)\n", label, *b / *a, yardstick, *a, measured, *b);
}

void printSummary(const BenchSummary& summary) {
    printLine(summary, "BM_EmptyWindowShown", "idle, empty window, shown");
    printLine(summary, "BM_EmptyWindowUnmapped", "idle, empty window, unmapped");
    printLine(summary, "BM_IntroSweeping", "intro while the band sweeps");
    printLine(summary, "BM_IntroAtRest", "idle, intro after its sweeps, shown (goal: at most 50 ms CPU per s)");
    printLine(summary, "BM_IntroUnmapped", "idle, intro, unmapped (goal: 0 frames)");
    printCpuRatio(summary, "idle CPU shown, intro after its sweeps / empty window", "BM_EmptyWindowShown", "BM_IntroAtRest");
    printCpuRatio(summary, "idle CPU unmapped, intro / empty window", "BM_EmptyWindowUnmapped", "BM_IntroUnmapped");
    printCpuRatio(summary, "CPU while the band sweeps / empty window shown", "BM_EmptyWindowShown", "BM_IntroSweeping");
}

// The parent: an X server, then this program again on its display.
int runOnOwnDisplay(char** argv) {
    if (access("/usr/bin/Xvfb", X_OK) != 0) {
        std::printf("onboarding desktop bench: no Xvfb on this machine, nothing measured\n");
        return 0;
    }
    int display[2];
    if (pipe(display) != 0) return 1;
    const pid_t server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(display[0]);
        const std::string fd = std::to_string(display[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x800x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(display[1]);
    std::string number;
    char c = 0;
    while (read(display[0], &c, 1) == 1 && c != '\n') number += c;
    close(display[0]);
    // The window's logs and settings go to a home of the run's own.
    std::string home = "/tmp/wexlo-bench-XXXXXX";
    const bool ownHome = !qEnvironmentVariableIsSet("WEXLO_HOME") && mkdtemp(home.data()) != nullptr;
    if (ownHome) setenv("WEXLO_HOME", home.c_str(), 1);
    int status = 1;
    if (number.empty()) {
        std::printf("onboarding desktop bench: Xvfb gave no display, nothing measured\n");
        status = 0;
    } else {
        const pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            setenv("DISPLAY", (":" + number).c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
            unsetenv("QT_QUICK_BACKEND");
            setenv(kChildVariable, "1", 1);
            setenv(kServerVariable, std::to_string(server).c_str(), 1);
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int childStatus = 0;
        while (waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
        }
        status = WIFEXITED(childStatus) ? WEXITSTATUS(childStatus) : 128 + WTERMSIG(childStatus);
    }
    kill(server, SIGTERM);
    while (waitpid(server, nullptr, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    if (ownHome) std::filesystem::remove_all(home, ignored);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet(kChildVariable)) return runOnOwnDisplay(argv);
    platform::ui::UiApplication application(argc, argv);
    return runBenchmarksWithSummary(argc, argv, printSummary);
}
