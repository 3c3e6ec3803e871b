#pragma once

// A client of one bus for the desktop layers (session, network, display):
// signals on a connection of their own, whose event loop runs on a thread of
// ours (BusLoop); method calls on another, which nobody else polls, one at a
// time, each bounded by a one-second time-out. It follows the owners of the
// names it is told to watch, so that handlers can take signals only from the
// current owner. When the bus goes away, every watched name counts as gone:
// its owner is cleared and its change handler runs, on the loop's thread.
// Included by implementation files only (it brings in sdbus-c++); its users
// link platform::dbus.

#include "WexBase/UnfairLock.hpp"
#include "platform/dbus/BusLoop.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::session::detail {

inline constexpr auto kBus = "org.freedesktop.DBus";
inline constexpr auto kProperties = "org.freedesktop.DBus.Properties";
inline constexpr std::chrono::microseconds kCallTimeout = std::chrono::seconds(1);

using Changed = std::map<std::string, sdbus::Variant>;

struct BusClient {
    std::unique_ptr<sdbus::IConnection> signals;
    std::unique_ptr<sdbus::IConnection> calls;
    WexBase::UnfairLock callLock;
    mutable WexBase::UnfairLock ownerLock;
    std::map<std::string, std::string> owners WEX_GUARDED_BY(ownerLock);
    std::vector<sdbus::Slot> slots;
    // The names watchOwners() follows, each with its change handler.
    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> watched;
    bool system = false;
    std::optional<platform::dbus::BusLoop> loop;

    bool connected() const { return calls != nullptr; }

    // Runs a call; none when the bus, the service or the method fails.
    std::optional<sdbus::MethodReply> call(const std::string& destination, const std::string& path,
                                           const std::string& interface, const std::string& method,
                                           const std::function<void(sdbus::MethodCall&)>& fill = nullptr,
                                           std::string* failure = nullptr) {
        if (!connected()) {
            if (failure) *failure = "no bus";
            return std::nullopt;
        }
        WexBase::UnfairLockGuard guard(callLock);
        try {
            auto proxy = sdbus::createProxy(*calls, destination, path);
            auto message = proxy->createMethodCall(interface, method);
            if (fill) fill(message);
            return proxy->callMethod(message, kCallTimeout.count());
        } catch (const sdbus::Error& error) {
            if (failure) *failure = error.getName() + ": " + error.getMessage();
            return std::nullopt;
        }
    }

    template <class T>
    std::optional<T> property(const std::string& destination, const std::string& path, const std::string& interface,
                              const std::string& name) {
        auto reply = call(destination, path, kProperties, "Get",
                          [&](sdbus::MethodCall& message) { message << interface << name; });
        if (!reply) return std::nullopt;
        try {
            sdbus::Variant value;
            *reply >> value;
            if (!value.containsValueOfType<T>()) return std::nullopt;
            return value.get<T>();
        } catch (const sdbus::Error&) {
            return std::nullopt;
        }
    }

    std::string askOwner(const std::string& name) {
        std::string owner;
        if (auto reply = call(kBus, "/org/freedesktop/DBus", kBus, "GetNameOwner",
                              [&](sdbus::MethodCall& message) { message << name; })) {
            try {
                *reply >> owner;
            } catch (const sdbus::Error&) {
            }
        }
        WexBase::UnfairLockGuard guard(ownerLock);
        owners[name] = owner;
        return owner;
    }

    std::string owner(const std::string& name) const {
        WexBase::UnfairLockGuard guard(ownerLock);
        const auto found = owners.find(name);
        return found == owners.end() ? std::string() : found->second;
    }

    // The message comes from the current owner of name.
    bool fromOwner(const sdbus::Message& message, const std::string& name) const {
        const auto current = owner(name);
        return !current.empty() && message.getSender() == current;
    }

    void open(bool systemBus) {
        system = systemBus;
        try {
            signals = system ? sdbus::createSystemBusConnection() : sdbus::createSessionBusConnection();
            calls = system ? sdbus::createSystemBusConnection() : sdbus::createSessionBusConnection();
        } catch (const sdbus::Error&) {
            signals.reset();
            calls.reset();
        }
    }

    void match(const std::string& rule, sdbus::message_handler handler) {
        if (!signals) return;
        try {
            slots.push_back(signals->addMatch(rule, std::move(handler)));
        } catch (const sdbus::Error&) {
        }
    }

    void watchOwners(const std::vector<std::string>& names, std::function<void(const std::string&)> changed) {
        for (const auto& name : names) {
            watched.emplace_back(name, changed);
            match("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                  "member='NameOwnerChanged',path='/org/freedesktop/DBus',arg0='" + name + "'",
                  [this, changed](sdbus::Message& message) {
                      if (message.getSender() != kBus) return;
                      std::string name, previous, next;
                      try {
                          message >> name >> previous >> next;
                      } catch (const sdbus::Error&) {
                          return;
                      }
                      {
                          WexBase::UnfairLockGuard guard(ownerLock);
                          owners[name] = next;
                      }
                      changed(name);
                  });
        }
    }

    // Starts taking signals; a lost bus is logged through logger.
    void start(platform::log::Logger logger) {
        if (!signals) return;
        loop.emplace(*signals, std::move(logger), system ? "Lost the system bus" : "Lost the session bus",
                     [this] { lost(); });
    }

    void stop() {
        loop.reset();
        slots.clear();
    }

    void lost() {
        {
            WexBase::UnfairLockGuard guard(ownerLock);
            owners.clear();
        }
        for (const auto& [name, changed] : watched) changed(name);
    }
};

inline bool readChanged(sdbus::Message& message, std::string& interface, Changed& changed,
                 std::vector<std::string>& invalidated) {
    try {
        message >> interface >> changed >> invalidated;
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

template <class T>
std::optional<T> changedValue(const Changed& changed, const std::string& key) {
    const auto found = changed.find(key);
    if (found == changed.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
    return found->second.template get<T>();
}

} // namespace platform::session::detail
