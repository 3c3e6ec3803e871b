#pragma once

// The helper runtime's first part: the stores (WexCore::ProcessStores: the
// settings store, the device knowledge, the registry and the preferences)
// and the device feeds over them (WexCore::DeviceFeedsHost, as wexlo-feeds
// composes them), which serve under the helper's name. Every later part is
// made from it.
//
// GUARANTEES
// - The device knowledge is installed as the catalogue of mobile device
//   classes before the feeds are made (value records decoded anywhere in
//   the process ask it) and stays installed while the part lives.
// - start() serves and starts the feeds (throws XPCError when the helper's
//   name cannot be served); stop() ends their deliveries and takes them
//   down, false when something still runs after its bound; later calls
//   return true. The stores and the live devices store outlive stop().
//
//   FeedsAndStorePart feedsAndStore({.say = say, .serviceMembers = addMembers});
//   feedsAndStore.start();
//   const bool ended = feedsAndStore.stop();

#include "WexCore/Feeds/DeviceFeedsHost.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexloHelper {

class FeedsAndStorePart {
public:
    explicit FeedsAndStorePart(WexCore::DeviceFeedsHost::Options feeds);
    FeedsAndStorePart(const FeedsAndStorePart&) = delete;
    FeedsAndStorePart& operator=(const FeedsAndStorePart&) = delete;

    const WexCore::ProcessStores& stores() const { return stores_; }
    WexCore::DeviceFeedsHost& feeds() { return feeds_; }
    void start() { feeds_.start(); }
    [[nodiscard]] bool stop() { return feeds_.stop(); }

private:
    WexCore::ProcessStores stores_;
    WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride installedKnowledge_;
    WexCore::DeviceFeedsHost feeds_;
};

} // namespace WexloHelper
