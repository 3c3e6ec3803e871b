#pragma once

// A classic backend held in memory, for the tests of the classic service: the
// test sets the table and changes it, observers hear each change at once on
// the test's thread, and requests are recorded (and, unless refused, change
// the table as the stack would: Connect connects, Disconnect disconnects,
// RemoveDevice removes, an Alias is set; "" gives the name back).
//
//   MemoryClassicPeerBackend backend;
//   backend.add(peer);
//   backend.change(peer.path, [](BluezDevice& device) { device.connected = true; });
//   backend.requests();   // {"Connect /org/bluez/hci0/dev_..."}

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/bluetooth/detail/Subscribers.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <optional>

namespace platform::bluetooth::classic {

class MemoryClassicPeerBackend final : public ClassicPeerBackend {
public:
    // Replaces the table; observers hear `reloaded`.
    void reload(std::vector<BluezDevice> peers);
    void add(BluezDevice peer);
    // Applies `edit` to the peer at path and reports the fields that differ.
    void change(const std::string& path, const std::function<void(BluezDevice&)>& edit);
    void removePeer(const std::string& path);
    // Requests are recorded but change nothing (a stack that does not act).
    void setActing(bool acting);
    // "<Method> <path>" per request, "SetAlias <path> <alias>" for aliases.
    std::vector<std::string> requests() const;

    std::vector<BluezDevice> peers() override;
    WexBase::Cancellable observe(std::function<void(const ClassicPeerEvent&)> handler) override;
    bool connect(const std::string& path) override;
    bool disconnect(const std::string& path) override;
    bool remove(const std::string& path) override;
    bool setAlias(const std::string& path, const std::string& alias) override;

private:
    // None when no peer has the path; else whether the request acts.
    std::optional<bool> request(const std::string& text, const std::string& path);

    mutable WexBase::UnfairLock lock_;
    std::map<std::string, BluezDevice> peers_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> requests_ WEX_GUARDED_BY(lock_);
    bool acting_ WEX_GUARDED_BY(lock_) = true;
    detail::Subscribers<ClassicPeerEvent> observers_;
};

} // namespace platform::bluetooth::classic
