/*
 * Gives tests a permission with no real system behind it. Two statuses drive it: the current one,
 * which a fetch reports, and the pending answer, which a request copies over the current one
 * before completing. Completions go through postToMain(), except that a held request parks its
 * completion in a single slot until the test releases it.
 */
#pragma once

// A permission whose answers a test sets: each operation completes on the
// main queue with the status set for it, and counts its calls.

#include "Wexlo/Permissions/Permission.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <string>

namespace Wexlo::testing {

class ScriptedPermission final : public Permission {
public:
    // requested_ copies the member, not the moved-from parameter, which works because status_ is
    // declared before it. Until told otherwise, a request therefore answers with the starting
    // status.
    ScriptedPermission(std::string id, PermissionRequirement requirement, PermissionStatus status = {})
        : id_(std::move(id)), requirement_(std::move(requirement)), status_(std::move(status)),
          requested_(status_) {}

    std::string id() const override { return id_; }
    std::string localizedName() const override { return id_ + " name"; }
    std::string localizedDescription() const override { return id_ + " description"; }
    PermissionRequirement requirement() const override { return requirement_; }
    std::optional<platform::workspace::SettingsTarget> systemSettingsTarget() const override { return target_; }

    void fetchStatus(Completion completion) override {
        ++fetches;
        // The status is captured here, so a setStatus() made before the completion runs does not
        // change this answer.
        platform::dispatch::postToMain([status = status_, completion = std::move(completion)] { completion(status); });
    }
    void request(Completion completion) override {
        ++requests;
        if (holdRequests) {
            held_ = std::move(completion);
            return;
        }
        status_ = requested_;
        platform::dispatch::postToMain([status = status_, completion = std::move(completion)] { completion(status); });
    }

    // Leaves the request answer alone: built with A and then set to B, the permission fetches B,
    // but the next request puts A back.
    void setStatus(PermissionStatus status) { status_ = std::move(status); }
    // What the next request answers (and fetches answer after it).
    void setRequestAnswer(PermissionStatus status) { requested_ = std::move(status); }
    void setSettingsTarget(std::optional<platform::workspace::SettingsTarget> target) { target_ = target; }
    // A held request answers when released.
    bool holdRequests = false;
    // Calls the held completion directly in the caller, not through the queue. The slot is emptied
    // first, so the completion may itself start another held request; with nothing held, only the
    // status changes.
    void releaseRequest() {
        status_ = requested_;
        if (auto completion = std::exchange(held_, nullptr)) completion(status_);
    }

    int fetches = 0;
    int requests = 0;

private:
    std::string id_;
    PermissionRequirement requirement_;
    PermissionStatus status_;
    PermissionStatus requested_;
    std::optional<platform::workspace::SettingsTarget> target_ = platform::workspace::SettingsTarget::privacy;
    Completion held_;
};

} // namespace Wexlo::testing
