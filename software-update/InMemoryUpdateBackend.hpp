#pragma once

// An update backend for tests: it records what the centre asks of it and
// makes the delegate callbacks the test scripts, on the main queue, as a
// real backend does.
//
//   auto backend = std::make_shared<InMemoryUpdateBackend>();
//   center->activate(configuration);             // backend->calls(): start, checkForUpdateInformation
//   backend->finishLoadingAppcast({.items = {item}});
//   platform::dispatch::mainQueue().sync([] {}); // the centre has cached the release notes

#include "software-update/UpdateBackend.hpp"

#include "WexBase/UnfairLock.hpp"

#include <vector>

namespace WexSoftwareUpdate {

class InMemoryUpdateBackend final : public UpdateBackend {
public:
    void setDelegate(std::weak_ptr<UpdateBackendDelegate> delegate) override;
    void start() override;
    void checkForUpdates(const std::any& sender) override;
    void checkForUpdateInformation() override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override;
    void setAutomaticallyDownloadsUpdates(bool on) override;
    void setUserAgentString(std::string userAgent) override;

    // The operations called so far, in order: "setDelegate", "start",
    // "checkForUpdates", "checkForUpdateInformation", "setUserAgentString".
    std::vector<std::string> calls() const;
    std::string userAgent() const;
    // The sender of each user check.
    std::vector<std::any> senders() const;

    // Scripted callbacks, each queued on the main queue.
    void finishLoadingAppcast(Appcast appcast);
    // A find announced by a schedule (userInitiated false) or a user check;
    // the standard interface shows it itself when the delegate says so.
    void showUpdate(AppcastItem item, UserUpdateState state);
    void receiveUserAttention(AppcastItem item);
    void finishUpdateSession();
    // What the delegate answered when asked (main queue, waited for).
    std::optional<std::string> askFeedURL();
    std::vector<std::string> askSystemProfileKeys();

private:
    void record(std::string call);
    std::shared_ptr<UpdateBackendDelegate> delegate() const;

    mutable WexBase::UnfairLock lock_;
    std::weak_ptr<UpdateBackendDelegate> delegate_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> calls_ WEX_GUARDED_BY(lock_);
    std::vector<std::any> senders_ WEX_GUARDED_BY(lock_);
    std::string userAgent_ WEX_GUARDED_BY(lock_);
    bool automaticallyChecks_ WEX_GUARDED_BY(lock_) = false;
    bool automaticallyDownloads_ WEX_GUARDED_BY(lock_) = false;
};

} // namespace WexSoftwareUpdate
