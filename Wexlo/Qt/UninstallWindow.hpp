#pragma once

// The uninstall window: WexUI's step machine window over an UninstallFlow,
// with the UninstallScreen as its content. Its close button goes for good
// once the run starts (the flow's shouldHideCloseButton); until then Cancel
// and Escape close it.
//
// makeUninstallWindowRoles() is what the flow needs of the application's
// windows on Qt: the uninstall window that shows a flow, the settings
// window (the top-level widget whose "wexloWindowRole" property is
// "settings", which the settings shell sets) and application modality.
//
//   auto flow = UninstallFlow::make({.viewModel = {...}, .windows = makeUninstallWindowRoles()});
//   auto* window = new UninstallWindow(flow);
//   window->show();

#include "Wexlo/Uninstall/UninstallFlow.hpp"

#include "WexUI/Qt/Onboarding/OnboardingFlowWindow.hpp"

#include "WexBase/Cancellable.hpp"

#include <memory>

class QKeyEvent;

namespace Wexlo {

class UninstallScreen;

class UninstallWindow : public WexUI::OnboardingFlowWindow {
public:
    explicit UninstallWindow(const std::shared_ptr<UninstallFlow>& flow, QWidget* parent = nullptr);
    ~UninstallWindow() override;

    // Whether this window shows `flow`.
    bool shows(const UninstallFlow& flow) const;
    UninstallScreen& screen() const { return *screen_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::weak_ptr<UninstallFlow> flow_;
    UninstallScreen* screen_;
    WexBase::Cancellable closeButtonObservation_;
};

// The role of the settings window, for closeSettingsWindow().
inline constexpr const char* kWindowRoleProperty = "wexloWindowRole";
inline constexpr const char* kSettingsWindowRole = "settings";

UninstallWindowRoles makeUninstallWindowRoles();

// The application's "Uninstall" image, for UninstallViewModel::Options::farewellIconPath.
inline constexpr const char* kUninstallImage = ":/WexloApp/Assets/Uninstall.svg";

} // namespace Wexlo
