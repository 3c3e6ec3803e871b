// Renders the onboarding confetti at `small` over transparent content and
// says whether particles were drawn: for tests that run it under Xvfb with
// Mesa's software OpenGL (the software Qt Quick backend draws no particles).
//
//   ConfettiRenderCheck       prints "drawn <pixels>" and exits 0, "none" 1,
//                             "software renderer" 2, "no scene" 3

#include "Wexlo/Onboarding/OnboardingViews.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSGRendererInterface>

#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication application(argc, argv);
    QQuickView view;
    view.setColor(Qt::white);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(460, 600);
    Wexlo::addOnboardingViews(*view.engine());
    QQmlComponent component(view.engine());
    component.setData("import QtQuick\nimport Wexlo.Onboarding\n"
                      "OnboardingConfettiViewModifier { enabled: true; amount: 0; Item { width: 460; height: 600 } }\n",
                      QUrl("qrc:/confetti-check.qml"));
    auto* root = qobject_cast<QQuickItem*>(component.create());
    if (!root) {
        std::printf("no scene: %s\n", qPrintable(component.errorString()));
        return 3;
    }
    view.setContent(QUrl(), &component, root);
    view.show();
    // Particles appear once the emitters have run for a while; a loaded
    // machine runs them slower, so look again until some are drawn (or a
    // generous bound passes) instead of after a fixed time.
    const auto drawnPixels = [&view] {
        const QImage picture = view.grabWindow();
        int drawn = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                if (picture.pixelColor(x, y) != QColor(Qt::white)) ++drawn;
            }
        }
        return drawn;
    };
    QElapsedTimer timer;
    timer.start();
    int drawn = 0;
    while (drawn == 0 && timer.elapsed() < 30000) {
        const qint64 lookAt = timer.elapsed() + 250;
        while (timer.elapsed() < lookAt) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
            std::printf("software renderer\n");
            return 2;
        }
        drawn = drawnPixels();
    }
    std::printf(drawn > 0 ? "drawn %d\n" : "none\n", drawn);
    return drawn > 0 ? 0 : 1;
}
