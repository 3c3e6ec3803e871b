#pragma once

// A TellkitUI scene for the tests: the module on the scene's engine with an
// in-memory workspace (it records the links opened), the looks of a given
// platform level, and the plain-text walk over whatever the test shows.

#include "feedback-ui/TellkitModule.hpp"

#include "platform/ui/QmlModule.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>

namespace TellkitUITesting {

struct TellkitScene {
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    TellkitUI::TellkitEnvironment::Services services{.workspace = workspace,
                                                     .supportURL = "https://support.example.invalid/help"};
    TellkitUI::TellkitEnvironment* environment = nullptr;
    std::unique_ptr<QQuickView> view;

    // Shows the scene at the looks of platform level `osMajor`; initial
    // properties of the root come from `setUp` before it completes.
    QQuickItem* show(const QByteArray& qml, QSize size, int osMajor = 26) {
        view = WexTesting::showScene(qml, size, [&](QQmlEngine& engine) {
            environment = &TellkitUI::addModule(engine, services);
            platform::ui::setThemeOSMajorVersion(engine, osMajor);
        });
        return view ? view->rootObject() : nullptr;
    }

    ~TellkitScene() {
        if (view) WexTesting::expectPlainTextOnly(view->rootObject());
    }
};

} // namespace TellkitUITesting
