#pragma once

// A Central that plays a replay file (see ReplayFormat.hpp) on a clock: from
// begin(), each line takes effect when the clock reaches the time of begin()
// plus its `t` (lines at 0 inside begin()), lines of equal time in file order. With a ManualClock, advancing the clock
// plays the file; callbacks then run inside advance(). The replay's paired
// and unpaired lines fill its directory().
//
// The state starts as unknown; a file without any state line plays as if it
// began with {"t": 0, "state": "poweredOn"}. Advertisements reach observers
// only while a request is in force and the state is poweredOn, filtered by
// the request as BluezCentral filters them.
//
//   platform::dispatch::ManualClock clock;
//   ReplayCentral replay(parseReplay(file, "fixture.jsonl"), clock);
//   auto token = replay.observeAdvertisements(...);
//   replay.start({});
//   replay.begin();
//   clock.advance(std::chrono::seconds(5));   // or replay.playToEnd(clock)

#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/Central.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"

#include <memory>

namespace platform::bluetooth::le {

class ReplayCentral final : public Central {
public:
    // Nothing plays before begin(). The clock must outlive this object. Find
    // My peripherals come from findMy (none when null).
    ReplayCentral(std::vector<ReplayLine> lines, platform::dispatch::Clock& clock,
                  std::shared_ptr<FindMySource> findMy = nullptr);
    ~ReplayCentral() override;

    WexBase::Cancellable observeState(std::function<void(CentralState)> handler) override;
    CentralState state() const override;
    void start(const ScanRequest& request) override;
    void stop() override;
    bool isScanning() const override;
    WexBase::Cancellable observeAdvertisements(std::function<void(const Advertisement&)> handler) override;
    std::optional<PeripheralAddress> address(const WexBase::UUID& peripheral) const override;
    FindMySource& findMy() override { return *findMy_; }

    // Starts the replay at the clock's current time; once only.
    void begin();

    MemoryPairedDeviceDirectory& directory() { return directory_; }
    // When the next line takes effect; nullopt before begin() and once all have.
    std::optional<platform::dispatch::Clock::TimePoint> nextLineTime() const;
    // begin(), then advances the clock through every remaining line.
    void playToEnd(platform::dispatch::ManualClock& clock);

private:
    struct State;
    std::shared_ptr<State> state_;
    MemoryPairedDeviceDirectory directory_;
    std::shared_ptr<FindMySource> findMy_;
};

} // namespace platform::bluetooth::le
