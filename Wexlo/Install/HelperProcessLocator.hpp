#pragma once

// Finds the running helper as the owner of its bus name, and only when that
// owner is the helper: it runs as this user, from the helper's executable,
// with the helper's recorded identity. A process that merely took the name
// (or shares the helper's program name) is never the helper, so nothing is
// ever signalled or told anything by name alone.
//
//   HelperProcessLocator locator(transport, helperExecutable, *identity);
//   if (auto helper = locator.checkedOwner(kHelperAppBundleID())) kill(helper->processID, SIGTERM);

#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/xpc/Transport.hpp"
#include "platform/xpc/XPCPeer.hpp"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Wexlo {

class HelperProcessLocator {
public:
    struct CheckedHelper {
        std::string busName;
        pid_t processID = 0;
    };

    HelperProcessLocator(std::shared_ptr<platform::xpc::Transport> transport, std::filesystem::path helperExecutable,
                         platform::identity::ExecutableIdentity helperIdentity,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The owner of `name` when it is the helper; none when nobody owns the
    // name, the bus does not answer in time, or the owner is another program.
    // Blocks; never call it on the transport's thread.
    std::optional<CheckedHelper> checkedOwner(const std::string& name) const;
    // Sends the one-way `member` to the checked owner of `name` at the
    // service object path; false when there is none.
    bool sendToCheckedOwner(const std::string& name, const std::string& member) const;

    // Whether a peer is the helper: this user, the executable (compared as
    // canonical paths) and the whole recorded identity.
    static bool isHelper(const platform::xpc::XPCPeer& peer, uid_t user, const std::filesystem::path& helperExecutable,
                         const platform::identity::ExecutableIdentity& helperIdentity);

private:
    std::shared_ptr<platform::xpc::Transport> transport_;
    std::filesystem::path helperExecutable_;
    platform::identity::ExecutableIdentity helperIdentity_;
    std::chrono::milliseconds timeout_;
};

} // namespace Wexlo
