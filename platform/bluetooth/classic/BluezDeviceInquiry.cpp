#include "platform/bluetooth/classic/BluezDeviceInquiry.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>
#include <sdbus-c++/sdbus-c++.h>

#include <future>
#include <optional>
#include <map>
#include <string_view>

namespace platform::bluetooth::classic {

namespace {

using platform::dispatch::Clock;

constexpr const char* kAdapterInterface = "org.bluez.Adapter1";
constexpr auto kInquiryTeardownBound = std::chrono::seconds(2);

const platform::log::Logger& inquiryLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "BluezDeviceInquiry");
    return log;
}

std::string transportFor(std::uint32_t searchType) {
    switch (searchType) {
    case 1: return "bredr";
    case 2: return "le";
    default: return "auto";
    }
}

} // namespace

InquiryStartError::Code inquiryStartCodeFor(const BluezCallError& error) {
    using Code = InquiryStartError::Code;
    switch (error.code) {
    case BluezCallError::Code::notReady: return Code::notReady;
    case BluezCallError::Code::inProgress: return Code::inProgress;
    default: return Code::failed;
    }
}

struct BluezDeviceInquiry::Impl : std::enable_shared_from_this<Impl> {
    enum class Phase { idle, starting, running, finished };

    BluezDeviceInquirySettings settings;

    WexBase::UnfairLock lock;
    std::weak_ptr<DeviceInquiryDelegate> delegate WEX_GUARDED_BY(lock);
    std::uint32_t length WEX_GUARDED_BY(lock) = 10;
    std::uint32_t searchType WEX_GUARDED_BY(lock) = 3;
    bool started WEX_GUARDED_BY(lock) = false;
    std::shared_ptr<BluezObjectManager> bluez WEX_GUARDED_BY(lock);
    WexBase::Cancellable observation WEX_GUARDED_BY(lock);

    // Bus thread only.
    Phase phase = Phase::idle;
    std::string adapter;
    bool stopWhenStarted = false;
    bool abandoned = false;
    // Answers start(): none once the search runs, else why it did not start.
    std::shared_ptr<std::promise<std::optional<InquiryStartError::Code>>> outcome;
    Clock::TimerId timer = 0;

    std::shared_ptr<BluezObjectManager> client() {
        WexBase::UnfairLockGuard guard(lock);
        return bluez;
    }

    bool onBus(std::function<void(Impl&)> work) {
        const auto bus = client();
        return bus && bus->post([weak = weak_from_this(), work = std::move(work)] {
            if (auto self = weak.lock()) work(*self);
        });
    }

    void tell(std::function<void(DeviceInquiryDelegate&)> call) {
        onBus([call = std::move(call)](Impl& self) {
            std::shared_ptr<DeviceInquiryDelegate> receiver;
            {
                WexBase::UnfairLockGuard guard(self.lock);
                receiver = self.delegate.lock();
            }
            if (receiver) call(*receiver);
        });
    }

    void answer(std::optional<InquiryStartError::Code> notStarted) {
        if (outcome) outcome->set_value(notStarted);
        outcome.reset();
    }

    void begin(const std::string& transport, std::uint32_t seconds) {
        phase = Phase::starting;
        const auto bus = client();
        bus->call(
            adapter, kAdapterInterface, "SetDiscoveryFilter",
            [transport](sdbus::MethodCall& call) {
                call << std::map<std::string, sdbus::Variant>{{"Transport", sdbus::Variant(transport)}};
            },
            [weak = weak_from_this(), seconds](const CallOutcome& result) {
                auto self = weak.lock();
                if (!self) return;
                if (result) return self->notStarted("SetDiscoveryFilter", *result);
                self->client()->call(self->adapter, kAdapterInterface, "StartDiscovery", nullptr,
                                     [weak = self->weak_from_this(), seconds](const CallOutcome& started) {
                                         if (auto me = weak.lock()) me->discoveryStarted(started, seconds);
                                     });
            });
    }

    void notStarted(const char* method, const BluezCallError& error) {
        inquiryLog().error(std::string(method) + " failed: " + error.name);
        phase = Phase::finished;
        endObservation();
        answer(inquiryStartCodeFor(error));
    }

    void discoveryStarted(const CallOutcome& result, std::uint32_t seconds) {
        if (result) return notStarted("StartDiscovery", *result);
        if (abandoned) {
            // start() gave up waiting: undo what it asked for.
            stopDiscovery();
            phase = Phase::finished;
            return endObservation();
        }
        phase = Phase::running;
        inquiryLog().debug(fmt::format("Searching for {} s", seconds));
        timer = settings.clock.schedule(settings.clock.now() + std::chrono::seconds(seconds), [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onBus([](Impl& me) { me.lengthRanOut(); });
        });
        tell([](DeviceInquiryDelegate& receiver) { receiver.deviceInquiryStarted(); });
        answer(std::nullopt);
        if (stopWhenStarted) stop();
    }

    // The call keeps the client (and its connection) until BlueZ answers, so
    // that an inquiry ending with its object still stops its discovery.
    void stopDiscovery() {
        const auto bus = client();
        bus->call(adapter, kAdapterInterface, "StopDiscovery", nullptr, [keep = bus](const CallOutcome& result) {
            if (result) inquiryLog().notice("StopDiscovery answered " + result->name);
        });
    }

    void lengthRanOut() {
        if (phase != Phase::running) return;
        stopDiscovery();
        complete(InquiryStatus::success, false);
    }

    void stop() {
        if (phase == Phase::starting) {
            stopWhenStarted = true;
            return;
        }
        if (phase != Phase::running) return;
        stopDiscovery();
        complete(InquiryStatus::aborted, true);
    }

    void complete(InquiryStatus status, bool aborted) {
        phase = Phase::finished;
        settings.clock.cancel(timer);
        endObservation();
        inquiryLog().debug(fmt::format("Search ended with status {} ({})", name(status), rawValue(status)));
        tell([status, aborted](DeviceInquiryDelegate& receiver) { receiver.deviceInquiryComplete(status, aborted); });
    }

    void endObservation() {
        WexBase::Cancellable ended;
        {
            WexBase::UnfairLockGuard guard(lock);
            ended = std::move(observation);
        }
    }

    void observed(const BluezEvent& event) {
        if (phase != Phase::running) return;
        using Kind = BluezEvent::Kind;
        switch (event.kind) {
        case Kind::serviceChanged:
            if (client()->status() == ServiceStatus::present) return;
            return complete(InquiryStatus::notReady, false);
        case Kind::adapterRemoved:
            if (event.adapter && event.adapter->path == adapter) complete(InquiryStatus::notReady, false);
            return;
        case Kind::adapterChanged:
            if (event.adapter && event.adapter->path == adapter && !event.adapter->powered) {
                complete(InquiryStatus::notReady, false);
            }
            return;
        case Kind::deviceAdded:
        case Kind::deviceChanged: {
            if (!event.device || event.device->adapter != adapter) return;
            const bool heard = event.kind == Kind::deviceAdded ||
                               (event.changes.contains(DeviceChanges::rssi) && event.device->rssi.has_value());
            if (heard) tell([device = *event.device](DeviceInquiryDelegate& receiver) { receiver.deviceInquiryDeviceFound(device); });
            return;
        }
        default: return;
        }
    }

    // The object is gone: end a running search without telling anyone.
    void abandon() {
        if (phase == Phase::running) stopDiscovery();
        if (phase == Phase::starting) abandoned = true;
        else phase = Phase::finished;
        settings.clock.cancel(timer);
        endObservation();
    }
};

BluezDeviceInquiry::BluezDeviceInquiry(BluezDeviceInquirySettings settings) : impl_(std::make_shared<Impl>()) {
    if (!settings.connect) settings.connect = [] { return BluezObjectManager::connect(); };
    impl_->settings = std::move(settings);
}

BluezDeviceInquiry::~BluezDeviceInquiry() {
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        impl_->delegate.reset();
    }
    if (const auto bus = impl_->client()) bus->runOnBusThread([impl = impl_] { impl->abandon(); }, kInquiryTeardownBound);
}

void BluezDeviceInquiry::setDelegate(std::weak_ptr<DeviceInquiryDelegate> delegate) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->delegate = std::move(delegate);
}

void BluezDeviceInquiry::setInquiryLength(std::uint32_t seconds) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->length = seconds;
}

void BluezDeviceInquiry::setSearchType(std::uint32_t searchType) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->searchType = searchType;
}

void BluezDeviceInquiry::start() {
    using Code = InquiryStartError::Code;
    std::uint32_t seconds = 0;
    std::uint32_t searchType = 0;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (impl_->started) throw InquiryStartError(Code::inProgress);
        impl_->started = true;
        seconds = impl_->length;
        searchType = impl_->searchType;
    }
    std::shared_ptr<BluezObjectManager> bus;
    try {
        bus = impl_->settings.connect();
    } catch (const BluetoothError& error) {
        inquiryLog().error(std::string("No BlueZ client: ") + error.what());
        throw InquiryStartError(Code::notReady);
    }
    if (!bus || !bus->waitUntilCurrent(impl_->settings.callTimeout)) throw InquiryStartError(Code::notReady);
    const auto adapters = bus->adapters();
    if (adapters.empty() || !adapters.front().powered) throw InquiryStartError(Code::notReady);

    auto outcome = std::make_shared<std::promise<std::optional<Code>>>();
    auto answered = outcome->get_future();
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        impl_->bluez = bus;
        impl_->observation = bus->observe([weak = std::weak_ptr<Impl>(impl_)](const BluezEvent& event) {
            if (auto self = weak.lock()) self->observed(event);
        });
    }
    const bool posted = impl_->onBus([outcome, adapter = adapters.front().path, transport = transportFor(searchType),
                                      seconds](Impl& self) {
        self.adapter = adapter;
        self.outcome = outcome;
        self.begin(transport, seconds);
    });
    if (!posted) throw InquiryStartError(Code::notReady);
    // Two calls, each bounded by callTimeout on the bus.
    if (answered.wait_for(2 * impl_->settings.callTimeout + std::chrono::seconds(1)) != std::future_status::ready) {
        impl_->onBus([](Impl& self) { self.abandon(); });
        throw InquiryStartError(Code::failed);
    }
    if (const auto notStarted = answered.get()) throw InquiryStartError(*notStarted);
}

void BluezDeviceInquiry::stop() {
    impl_->onBus([](Impl& self) { self.stop(); });
}

} // namespace platform::bluetooth::classic
