#include "feedback-ui/TellkitModule.hpp"

#include "feedback-ui/AppIconView.hpp"
#include "feedback-ui/KnownIssuesModel.hpp"
#include "feedback-ui/MacEditorTextView.hpp"
#include "feedback-ui/TellkitIcon.hpp"

#include "WexUI/Qt/ApplicationSetup.hpp"

#include <QQmlEngine>

#include <mutex>

// Registers the library's QML resources; a static library's resource source
// is linked only when something refers to it. Outside the namespace, as
// Q_INIT_RESOURCE needs.
static void initTellkitModuleResources() { Q_INIT_RESOURCE(tellkit_ui_qml); }

namespace TellkitUI {

namespace {

constexpr const char* kURI = "TellkitUI";

void registerTypes() {
    static std::once_flag once;
    std::call_once(once, [] {
        qmlRegisterType<AppIconView::Provider>(kURI, 1, 0, "AppIconProvider");
        qmlRegisterType<AppIconView::AppIconImage>(kURI, 1, 0, "AppIconImage");
        qmlRegisterUncreatableType<KnownIssuesModel>(kURI, 1, 0, "KnownIssuesModel",
                                                     "made in C++ over the form model");
        qmlRegisterType<MacEditorTextView::Coordinator>(kURI, 1, 0, "MacEditorCoordinator");
        qmlRegisterType<FirstFocusSelectAll>(kURI, 1, 0, "FirstFocusSelectAll");
        qmlRegisterType<TellkitIcon>(kURI, 1, 0, "TellkitIcon");
        // Each engine's own environment: the singleton is looked up per engine.
        qmlRegisterSingletonType<TellkitEnvironment>(kURI, 1, 0, "Tellkit", [](QQmlEngine* engine, QJSEngine*) {
            auto* environment = TellkitEnvironment::of(engine);
            QJSEngine::setObjectOwnership(environment, QJSEngine::CppOwnership);
            return static_cast<QObject*>(environment);
        });
    });
}

} // namespace

TellkitEnvironment& addModule(QQmlEngine& engine, TellkitEnvironment::Services services) {
    initTellkitModuleResources();
    registerTypes();
    WexUI::prepareEngine(engine);
    return TellkitEnvironment::install(engine, std::move(services));
}

} // namespace TellkitUI
