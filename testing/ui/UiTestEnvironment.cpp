// The one application object of a test program that links WexTestingUi,
// made before the first test and ended after the last, in the same
// conditions on every machine: offscreen, software Qt Quick, DejaVu Sans,
// scale 1, the C locale.
#include "platform/ui/UiApplication.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class UiTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // A test of the platform's choice itself lets the application choose.
        if (qEnvironmentVariableIsEmpty("WEXLO_UI_TEST_CHOOSES_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // A test of the renderer's choice itself lets the application choose.
        const bool choosesRenderer = !qEnvironmentVariableIsEmpty("WEXLO_UI_TEST_CHOOSES_RENDERER");
        if (!choosesRenderer) qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QT_SCALE_FACTOR", "1");
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        qunsetenv("QT_SCREEN_SCALE_FACTORS");
        qputenv("QT_QUICK_CONTROLS_STYLE", "Basic");
        QLocale::setDefault(QLocale::c());
        if (!choosesRenderer) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        application_ = std::make_unique<platform::ui::UiApplication>(argc_, argv_);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(13);
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
    }
    void TearDown() override { application_.reset(); }

private:
    int argc_ = 1;
    char name_[16] = "wexlo-ui-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<platform::ui::UiApplication> application_;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new UiTestEnvironment);

} // namespace
