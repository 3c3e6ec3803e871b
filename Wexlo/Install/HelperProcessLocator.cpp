/*
 * Turns the transport's callback answers into blocking calls: a name is resolved to its owner, the
 * owner is inspected, and only a peer that passes isHelper is returned or sent a message. A
 * timeout, an error and a mismatch all end the same way, as no helper.
 */
#include "Wexlo/Install/HelperProcessLocator.hpp"

#include "platform/posix/CurrentProcess.hpp"
#include "platform/xpc/BusServiceAddress.hpp"

#include <future>
#include <system_error>
#include <variant>

namespace Wexlo {

namespace {

// Empty stands for a path that does not resolve, such as a deleted file. Test for empty before
// comparing, since two unresolvable paths would otherwise be equal.
std::filesystem::path canonicalOrEmpty(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

// Waits for a transport answer; none when it is an error or comes too late.
template <class T>
std::optional<T> await(std::future<std::variant<T, platform::xpc::XPCError>>& answer, std::chrono::milliseconds timeout) {
    // The transport gets the same timeout, so the extra second leaves room for its own answer to
    // arrive. With the default of 5 s each wait ends after 6 s, and checkedOwner, with two waits,
    // after about 12 s.
    if (answer.wait_for(timeout + std::chrono::seconds(1)) != std::future_status::ready) return std::nullopt;
    auto value = answer.get();
    if (auto* result = std::get_if<T>(&value)) return std::move(*result);
    return std::nullopt;
}

} // namespace

HelperProcessLocator::HelperProcessLocator(std::shared_ptr<platform::xpc::Transport> transport,
                                           std::filesystem::path helperExecutable,
                                           platform::identity::ExecutableIdentity helperIdentity,
                                           std::chrono::milliseconds timeout)
    : transport_(std::move(transport)), helperExecutable_(std::move(helperExecutable)),
      helperIdentity_(std::move(helperIdentity)), timeout_(timeout) {}

bool HelperProcessLocator::isHelper(const platform::xpc::XPCPeer& peer, uid_t user,
                                    const std::filesystem::path& helperExecutable,
                                    const platform::identity::ExecutableIdentity& helperIdentity) {
    if (peer.userID != user || peer.processID <= 0 || peer.executablePath.empty()) return false;
    const auto expected = canonicalOrEmpty(helperExecutable);
    if (expected.empty() || canonicalOrEmpty(peer.executablePath) != expected) return false;
    // A peer that carries no identity is refused, even when user and path match.
    return peer.identity && *peer.identity == helperIdentity;
}

std::optional<HelperProcessLocator::CheckedHelper> HelperProcessLocator::checkedOwner(const std::string& name) const {
    // The callback shares ownership of the promise because it may fire after this method has given
    // up waiting and returned.
    auto owner = std::make_shared<std::promise<std::variant<std::string, platform::xpc::XPCError>>>();
    auto ownerAnswer = owner->get_future();
    transport_->resolveName(name, false, timeout_, [owner](auto answer) { owner->set_value(std::move(answer)); });
    const auto busName = await(ownerAnswer, timeout_);
    if (!busName || busName->empty()) return std::nullopt;

    auto peer = std::make_shared<std::promise<std::variant<platform::xpc::XPCPeer, platform::xpc::XPCError>>>();
    auto peerAnswer = peer->get_future();
    // Inspects the resolved owner, not `name`, and returns that same address, so
    // sendToCheckedOwner reaches the peer that was checked even if the name has changed hands
    // since.
    transport_->inspectPeer(*busName, timeout_, [peer](auto answer) { peer->set_value(std::move(answer)); });
    const auto inspected = await(peerAnswer, timeout_);
    if (!inspected || !isHelper(*inspected, platform::posix::effectiveUserID(), helperExecutable_, helperIdentity_)) return std::nullopt;
    return CheckedHelper{.busName = *busName, .processID = inspected->processID};
}

bool HelperProcessLocator::sendToCheckedOwner(const std::string& name, const std::string& member) const {
    const auto helper = checkedOwner(name);
    if (!helper) return false;
    transport_->send(helper->busName, platform::xpc::kServiceObjectPath, member, {});
    return true;
}

} // namespace Wexlo
