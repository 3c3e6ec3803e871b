#pragma once

// The update machinery under the update centre: it loads the feed, shows its
// own dialog for checks the user asks for, and tells its delegate what it
// found. Three implementations: NullUpdateBackend (distribution packages,
// the default), AppcastUpdateBackend (tarball builds, a signed feed) and
// InMemoryUpdateBackend (tests).
//
// GUARANTEES
// - Every operation is called on the main queue; every delegate callback is
//   made on the main queue, never from inside the operation that caused it.
// - Nothing happens before start(), except that the flags may be set.
// - The delegate is held weakly: a backend outliving its delegate calls nobody.

#include "software-update/UpdateBackendDelegate.hpp"

#include <any>
#include <memory>
#include <string>

namespace WexSoftwareUpdate {

class UpdateBackend {
public:
    // Standard-defaults key of an older feed setting; the centre removes it
    // at activation, because a feed comes only from the release train.
    static constexpr const char* legacyFeedURLKey = "WexloUpdateFeedURL";

    virtual ~UpdateBackend() = default;

    virtual void setDelegate(std::weak_ptr<UpdateBackendDelegate> delegate) = 0;
    // Begins scheduled checks where the backend has them.
    virtual void start() = 0;
    // A check the user asked for, with the backend's own dialog; the sender
    // is whatever the command passed (a menu item, say), or empty.
    virtual void checkForUpdates(const std::any& sender) = 0;
    // Loads the feed without any dialog; the result comes through
    // didFinishLoadingAppcast.
    virtual void checkForUpdateInformation() = 0;

    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    // Whether the two automatic flags do anything: false where the package
    // manager brings updates (the settings then show no switches for them).
    virtual bool offersAutomaticUpdates() const { return true; }

    // Sent as the User-Agent of the backend's requests.
    virtual void setUserAgentString(std::string userAgent) = 0;
};

} // namespace WexSoftwareUpdate
