// The permission rows against bare Qt, offscreen on the software Qt Quick
// backend, in a 460x600 window:
// - first frame (made, loaded, shown, first frame presented) of the
//   four-row list (Bluetooth authorized, notifications undecided, music
//   library denied, local network with its explanation) against an empty Qt
//   Quick window (target: at most 4x), with the resident memory each adds;
// - frame time of a status transition, rendered by grabWindow: a grant (the
//   switch gives way to the checkmark) and a refusal (authorized to denied:
//   the banner opens and moves the rows below), against a repaint of the
//   empty window (target: at most 2x).

#include "BenchSummary.hpp"
#include "bench/ui/QuickScene.hpp"

#include "Wexlo/Permissions/PermissionListModel.hpp"
#include "Wexlo/Permissions/PermissionViews.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QColor>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const QSize windowSize(460, 600);

// A permission that answers at once with a fixed status.
class FixedPermission final : public Wexlo::Permission {
public:
    FixedPermission(std::string id, Wexlo::PermissionRequirement requirement, Wexlo::PermissionStatus status)
        : id_(std::move(id)), requirement_(std::move(requirement)), status_(std::move(status)) {}
    std::string id() const override { return id_; }
    std::string localizedName() const override { return id_; }
    std::string localizedDescription() const override { return "What the application uses it for."; }
    Wexlo::PermissionRequirement requirement() const override { return requirement_; }
    void fetchStatus(Completion completion) override {
        platform::dispatch::postToMain([status = status_, completion = std::move(completion)] { completion(status); });
    }
    void request(Completion completion) override { fetchStatus(std::move(completion)); }

private:
    std::string id_;
    Wexlo::PermissionRequirement requirement_;
    Wexlo::PermissionStatus status_;
};

std::unique_ptr<Wexlo::PermissionListModel> fourRows() {
    using Wexlo::PermissionRequirement;
    using Wexlo::PermissionStatus;
    auto controller = Wexlo::PermissionManagementController::make({
        std::make_shared<FixedPermission>("BluetoothPermission", PermissionRequirement::required(),
                                          PermissionStatus::authorized()),
        std::make_shared<FixedPermission>("NotificationPermission", PermissionRequirement::optional(),
                                          PermissionStatus::undetermined()),
        std::make_shared<FixedPermission>("MusicLibraryPermission", PermissionRequirement::optional(),
                                          PermissionStatus::denied()),
        std::make_shared<FixedPermission>("LocalNetworkPermission", PermissionRequirement::optional(),
                                          PermissionStatus::custom("The system doesn't allow apps to check the status "
                                                                   "of this permission.",
                                                                   true)),
    });
    return std::make_unique<Wexlo::PermissionListModel>(
        controller, std::make_shared<platform::workspace::SettingsOpener>());
}

const QByteArray emptyScene = "import QtQuick\nRectangle { color: \"#ececec\" }\n";
const QByteArray rowsScene = "import QtQuick\nimport Wexlo.Permissions\n"
                             "Rectangle { color: \"#ececec\"\n"
                             "  PermissionManagementView { objectName: \"list\"; x: 10; y: 10; width: 440; permissions: rows } }\n";

struct Scene {
    std::unique_ptr<Wexlo::PermissionListModel> rows = fourRows();
    std::unique_ptr<QQuickView> view = std::make_unique<QQuickView>();
    int frames = 0;

    explicit Scene(const QByteArray& qml) {
        Wexlo::addPermissionViews(*view->engine());
        view->rootContext()->setContextProperty("rows", QVariant::fromValue(rows->items()));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(windowSize);
        QObject::connect(view.get(), &QQuickWindow::frameSwapped, [this] { ++frames; });
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl("qrc:/bench.qml"));
        auto* root = qobject_cast<QQuickItem*>(component.create(view->engine()->rootContext()));
        if (root == nullptr) {
            std::fprintf(stderr, "scene does not load: %s\n", qPrintable(component.errorString()));
            std::abort();
        }
        view->setContent(QUrl(), nullptr, root);
        view->show();
    }
};

void firstFrame(benchmark::State& state, const QByteArray& qml) { QuickBench::measureFirstFrame<Scene>(state, qml); }

void BM_EmptyWindowFirstFrame(benchmark::State& state) { firstFrame(state, emptyScene); }
void BM_PermissionRowsFirstFrame(benchmark::State& state) { firstFrame(state, rowsScene); }

void BM_EmptyWindowFrame(benchmark::State& state) {
    Scene scene(emptyScene);
    if (!QuickBench::spinUntil([&] { return scene.frames > 0; })) state.SkipWithError("no first frame");
    auto* root = scene.view->rootObject();
    QuickBench::measureRepaints(state, *scene.view, [root](bool flip) {
        root->setProperty("color", flip ? QColor("#ededed") : QColor("#ececec"));
    });
}

// One row flips between two statuses, the transition off, so each frame
// shows the end state.
void rowTransition(benchmark::State& state, const char* rowName, const Wexlo::PermissionStatus& from,
                   const Wexlo::PermissionStatus& to) {
    Scene scene(rowsScene);
    QuickBench::findItem(scene.view->rootObject(), "list")->setProperty("transitionDuration", 0);
    auto* row = QuickBench::findItem(scene.view->rootObject(), rowName);
    if (row == nullptr || !QuickBench::spinUntil([&] { return scene.frames > 0 && row->property("initialStatusFetched").toBool(); })) {
        state.SkipWithError("no first frame");
        return;
    }
    auto* model = static_cast<Wexlo::PermissionItemModel*>(scene.rows->items().front());
    const QVariant first = model->presentation(from, true);
    const QVariant second = model->presentation(to, true);
    QuickBench::measureRepaints(state, *scene.view, [&](bool flip) { row->setProperty("status", flip ? second : first); });
}

// The grant: the switch gives way to the checkmark; nothing moves.
void BM_PermissionRowGrantFrame(benchmark::State& state) {
    rowTransition(state, "row-NotificationPermission", Wexlo::PermissionStatus::undetermined(),
                  Wexlo::PermissionStatus::authorized());
}

// A refusal: symbol and colours change and the banner opens, moving the rows
// below it.
void BM_PermissionRowTransitionFrame(benchmark::State& state) {
    rowTransition(state, "row-BluetoothPermission", Wexlo::PermissionStatus::authorized(),
                  Wexlo::PermissionStatus::denied());
}

BENCHMARK(BM_EmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PermissionRowsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EmptyWindowFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PermissionRowGrantFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PermissionRowTransitionFrame)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
    return QuickBench::runOffscreenBenchmarks(argc, argv, [](const BenchSummary& summary) {
        summary.printRatio("first frame, permission rows / empty window (target <= 4)", "BM_EmptyWindowFirstFrame",
                           "BM_PermissionRowsFirstFrame");
        summary.printRatio("frame time, grant (switch to checkmark) / empty window (target <= 2)",
                           "BM_EmptyWindowFrame", "BM_PermissionRowGrantFrame");
        summary.printRatio("frame time, refusal (banner opens) / empty window (target <= 2)", "BM_EmptyWindowFrame",
                           "BM_PermissionRowTransitionFrame");
        QuickBench::printResidentMemory(summary, "BM_EmptyWindowFirstFrame", "BM_PermissionRowsFirstFrame",
                                        "permission rows");
    });
}
