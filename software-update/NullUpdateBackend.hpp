#pragma once

// The update backend of distribution packages (the default build): the
// distribution's package manager brings updates, so nothing is ever loaded.
// A check the user asks for shows one informational alert that says so and
// ends the session when it closes; there are no scheduled checks and no
// feed, so the release notes come from the release train's page.
//
// The two flags are kept, with no effect; offersAutomaticUpdates() says so,
// and the settings window shows no switches for them.

#include "software-update/UpdateBackend.hpp"

#include <memory>

namespace platform::ui {
class AlertPresenter;
}

namespace WexSoftwareUpdate {

class NullUpdateBackend final : public UpdateBackend {
public:
    // "Updates for Wexlo come from your distribution's package manager."
    static std::string distributionUpdatesMessage();

    explicit NullUpdateBackend(std::shared_ptr<platform::ui::AlertPresenter> alerts);

    void setDelegate(std::weak_ptr<UpdateBackendDelegate> delegate) override { delegate_ = std::move(delegate); }
    void start() override {}
    void checkForUpdates(const std::any& sender) override;
    void checkForUpdateInformation() override {}
    bool automaticallyChecksForUpdates() const override { return automaticallyChecks_; }
    void setAutomaticallyChecksForUpdates(bool on) override { automaticallyChecks_ = on; }
    bool automaticallyDownloadsUpdates() const override { return automaticallyDownloads_; }
    void setAutomaticallyDownloadsUpdates(bool on) override { automaticallyDownloads_ = on; }
    bool offersAutomaticUpdates() const override { return false; }
    void setUserAgentString(std::string) override {}

private:
    const std::shared_ptr<platform::ui::AlertPresenter> alerts_;
    std::weak_ptr<UpdateBackendDelegate> delegate_; // main queue
    bool automaticallyChecks_ = false;
    bool automaticallyDownloads_ = false;
};

} // namespace WexSoftwareUpdate
