#pragma once

// A GattClient whose peripherals a test scripts (see GattClient.hpp for the
// contract): which peripherals exist and are connected, how a connection
// ends, their services, the values and read errors of their
// characteristics; the test drops links and changes services when it likes.
// Answers are delivered in order on the client's own serial queue, each
// `delay` after the call on the clock given (at once by default).
//
//   ScriptedGattClient gatt(clock);
//   gatt.add({.identifier = phone, .address = {...}, .services = {{"180F", {{"2A19"}}}}, .values = {{"2A19", {80}}}});
//   gatt.connect(phone);   // → connected, then services(phone) lists 180F

#include "platform/bluetooth/le/GattClient.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace platform::bluetooth::le {

struct ScriptedPeripheral {
    WexBase::UUID identifier{};
    PeripheralAddress address{};
    std::optional<std::string> name{};
    // Connected before anyone asked (another user of the device).
    bool connected = false;
    // Set: connect() fails with it. None: it succeeds (unless `answersConnect` is false).
    std::optional<BluezCallError> connectError{};
    bool answersConnect = true;
    std::optional<BluezCallError> servicesError{};
    std::vector<GattService> services{};
    // Characteristic UUID → its value, or the error its read fails with.
    std::map<std::string, std::variant<WexBase::Data, BluezCallError>> values{};
};

class ScriptedGattClient final : public GattClient {
public:
    explicit ScriptedGattClient(platform::dispatch::Clock& clock, platform::dispatch::Clock::Duration delay = {});
    ~ScriptedGattClient() override;

    void add(ScriptedPeripheral peripheral);
    // Plays the "gatt" and "linkLost" lines of a replay (see ReplayFormat.hpp)
    // from now on the clock; other lines are the central's.
    void play(const std::vector<ReplayLine>& lines);
    static ScriptedPeripheral peripheralFrom(const ReplayGattPeripheral& line);
    void setValue(const WexBase::UUID& peripheral, const std::string& characteristic,
                  std::variant<WexBase::Data, BluezCallError> value);
    // The link drops without being asked (error `failed`).
    void dropLink(const WexBase::UUID& peripheral);
    void modifyServices(const WexBase::UUID& peripheral, std::vector<GattService> services);

    // What was asked, in order: "connect <id>", "disconnect <id>",
    // "read <id> <service>/<characteristic>" (ids by their first group).
    std::vector<std::string> calls() const;
    bool isConnected(const WexBase::UUID& peripheral) const;
    // Waits until every answer given so far has been delivered.
    void drain() const;

    WexBase::Cancellable observe(std::function<void(const GattEvent&)> handler) override;
    std::vector<GattPeripheral> peripherals(const std::vector<WexBase::UUID>& identifiers) const override;
    std::vector<GattPeripheral> connectedPeripherals(const std::vector<std::string>& services) const override;
    std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const override;
    void connect(const WexBase::UUID& peripheral) override;
    void disconnect(const WexBase::UUID& peripheral) override;
    GattServices services(const WexBase::UUID& peripheral,
                          const std::optional<std::vector<std::string>>& only = std::nullopt) const override;
    void readValue(const WexBase::UUID& peripheral, const std::string& service, const std::string& characteristic) override;

private:
    struct Entry {
        ScriptedPeripheral script;
        bool linkIsOurs = false;
    };
    struct Shared;
    void emit(GattEvent event);

    platform::dispatch::Clock clock_;
    platform::dispatch::Clock::Duration delay_;
    platform::dispatch::DispatchQueue queue_;
    std::shared_ptr<Shared> shared_;
    mutable WexBase::UnfairLock lock_;
    std::map<WexBase::UUID, Entry> peripherals_ WEX_GUARDED_BY(lock_);
    std::vector<std::string> calls_ WEX_GUARDED_BY(lock_);
    std::vector<platform::dispatch::Clock::TimerId> timers_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::bluetooth::le
