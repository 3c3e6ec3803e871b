#pragma once

// What an update backend asks of, and tells, its owner (the update centre).
// Every call is made on the main queue.

#include "software-update/AppcastItem.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexSoftwareUpdate {

// The state of the update a standard interface is about to show.
struct UserUpdateState {
    // The user asked for this check (a menu command), rather than a schedule.
    bool userInitiated = false;

    friend bool operator==(const UserUpdateState&, const UserUpdateState&) = default;
};

class UpdateBackendDelegate {
public:
    virtual ~UpdateBackendDelegate() = default;

    // The feed to load; absent: nothing is loaded.
    virtual std::optional<std::string> feedURLString() = 0;
    // The system-profile keys the feed request may carry (SystemProfile.hpp).
    virtual std::vector<std::string> allowedSystemProfileKeys() = 0;
    virtual void didFindValidUpdate(const AppcastItem& item) = 0;
    virtual void didFinishLoadingAppcast(const Appcast& appcast) = 0;
    // Whether scheduled finds may be announced quietly instead of shown.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Whether the standard interface shows a scheduled find itself.
    virtual bool standardShouldHandleShowingScheduledUpdate(const AppcastItem& item, bool immediateFocus) = 0;
    // Told before a find is shown (handleShowingUpdate: by the standard interface itself).
    virtual void standardWillHandleShowingUpdate(bool handleShowingUpdate, const AppcastItem& item,
                                                 const UserUpdateState& state) = 0;
    // The user has seen the update in the standard interface.
    virtual void standardDidReceiveUserAttention(const AppcastItem& item) = 0;
    // The update session ends (the dialog closed, or the check ended without one).
    virtual void standardWillFinishUpdateSession() = 0;
};

} // namespace WexSoftwareUpdate
