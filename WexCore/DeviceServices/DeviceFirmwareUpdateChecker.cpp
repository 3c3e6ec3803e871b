/*
 * Asks the firmware web service whether a headset has an update and tells the owner once per
 * headset and build. A check passes the settings switch and a per-device throttle on the queue,
 * then sends a request whose reply is read on the session's queue. A found update goes back to the
 * queue, where notify() looks for its token among the stored ones before calling the handler. A
 * timer that re-arms itself repeats the checks. Callbacks for checks and timers hold the shared
 * State weakly, so the checker can go while they are pending.
 */
#include "WexCore/DeviceServices/DeviceFirmwareUpdateChecker.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Network/URLComponents.hpp"
#include "WexFoundation/Version/AppVersion.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"
#include "platform/http/URLError.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValueJSON.hpp"

#include "wexlo/BuildSettings.hpp"

#include <fcntl.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace WexCore {

namespace {

using platform::dispatch::Clock;
using WexFoundation::Device;

// The list under this key lives in the defaults, so it outlasts the process, unlike the checked
// devices and check times kept in State.
constexpr const char* kNotifiedTokensKey = "firmwareUpdateNotifiedDeviceTokens";
// Also written out in the error text in readFirmwareReply(), so the two must change together.
constexpr std::int64_t kMissingBodyCode = 1002;

std::string coreErrorDomain() { return WexBase::BuildIdentity::identifier("WexCore"); }

// The version path belongs to the base; makeRequest() adds only a slash and the endpoint name.
std::string defaultFirmwareBaseURL() { return std::string("https://") + wexlo::build::firmwareHost + "/v2"; }

// A checker's own session: replies of a few hundred bytes, so a larger one is
// refused. Transfers under way keep what they need of it when it goes.
std::shared_ptr<const platform::http::Session> makeFirmwareSession() {
    return std::make_shared<platform::http::Session>(
        platform::http::SessionConfiguration{.maximumBodySize = DeviceFirmwareUpdateChecker::maximumBodySize});
}

// The stored tokens; anything but a list of texts counts as empty.
std::vector<std::string> storedTokens(const std::optional<WexBase::Value>& stored) {
    // Handles both an absent value and one that is not an array.
    const auto* array = stored ? stored->arrayValue() : nullptr;
    if (!array) return {};
    std::vector<std::string> tokens;
    for (const auto& element : *array) {
        const auto* text = element.stringValue();
        // A single element that is not text discards the whole list, including tokens already
        // read. notify() then stores a list holding just its new token.
        if (!text) return {};
        tokens.push_back(*text);
    }
    return tokens;
}

// One token per headset and build. A device without a six-byte address uses
// its id in the address's place, so such devices do not silence each other.
std::string notificationToken(const Device& device, const std::string& build) {
    const WexFoundation::WCBluetoothAddress address(device.address);
    // For a device without a six-byte address, id "abc" and build "6A300" give "abc+6A300". A
    // later build makes a different token, so it is announced again.
    const std::string& key = device.address.size() == 6 ? address.stringRepresentation() : device.id;
    return key + "+" + build;
}

// The record a reply holds, or why there is none.
template <class Record>
std::variant<Record, std::exception_ptr> readFirmwareReply(const platform::http::DownloadOutcome& outcome,
                                                   const platform::log::Logger& logger) {
    // The tests run from the outside in: transport failure, missing body, the service's own error
    // text, HTTP status, then the record. Failures are returned as exception pointers, since the
    // caller hands the result on as a value.
    if (outcome.error) return outcome.error;
    // Without a response the status is 0, which is outside 200 to 299, so a body that came with it
    // ends as a StatusError unless it holds an error text.
    const long status = outcome.response ? outcome.response->statusCode : 0;
    // libcurl shows a missing body as an empty one: these two have none.
    if (status == 204 || status == 304 || !outcome.location) {
        return std::make_exception_ptr(WexBase::DomainError(
            coreErrorDomain(), kMissingBodyCode,
            "The operation couldn't be completed. (" + coreErrorDomain() + " error 1002.)"));
    }
    WexBase::Data body;
    try {
        // A file that cannot be opened or read is reported through the same result as a network
        // failure.
        body = platform::posix::FileDescriptor::open(*outcome.location, O_RDONLY).readAll();
    } catch (...) {
        return std::current_exception();
    }
    try {
        const auto value = WexBase::ValueJSON::read(body);
        // Looked at before the status, so a 400 reply with {"error": "Unknown model"} gives a
        // DisplayError with that text rather than a bare StatusError. The same body with status
        // 200 is an error too.
        if (const auto* text = value["error"].stringValue()) {
            logger.debug("Received error response: ErrorResponse(error: \"" + *text + "\")");
            return std::make_exception_ptr(DeviceFirmwareUpdateChecker::DisplayError(*text));
        }
    } catch (const std::exception&) {
        // Not an error object; read as the record below.
    }
    // From here the body carried no error text, so the status alone decides; a 404 page is not
    // tried as a record.
    if (status < 200 || status > 299) return std::make_exception_ptr(DeviceFirmwareUpdateChecker::StatusError(status));
    try {
        // Malformed JSON or a missing required key throws here and becomes the result.
        return WexFoundation::Coding::fromJSON<Record>(body);
    } catch (...) {
        return std::current_exception();
    }
}

} // namespace

// Keeps the number beside the text, so a caller can tell 503 from 404 without parsing the message.
DeviceFirmwareUpdateChecker::StatusError::StatusError(long statusCode)
    : WexBase::Error("The firmware service answered with HTTP status " + std::to_string(statusCode) + "."),
      statusCode_(statusCode) {}

// Owned through a shared_ptr so that weak_from_this() works. State is split between two guards:
// the handler and the timer fields belong to the lock, while the checked devices and check times
// belong to the queue and have no lock.
struct DeviceFirmwareUpdateChecker::State : std::enable_shared_from_this<State> {
    // Options left empty get the standard service, session, defaults, clock and main queue. The
    // defaults object is held by reference, so one passed in must outlive this State.
    State(std::shared_ptr<SyncedPreferences> preferences, std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge,
          Options options)
        : prefs(std::move(preferences)),
          baseURL(options.baseURL.empty() ? defaultFirmwareBaseURL() : std::move(options.baseURL)),
          timeoutInterval(options.timeoutInterval),
          session(options.session ? std::move(options.session) : makeFirmwareSession()),
          defaults(options.defaults ? *options.defaults : platform::defaults::Defaults::standard()),
          knowledge(std::move(knowledge)),
          clock(options.clock ? *options.clock : Clock::boottime()),
          queue(options.queue.value_or(platform::dispatch::mainQueue())) {}

    const platform::log::Logger logger{WexBase::BuildIdentity::identifier("WexCore"), "DeviceFirmwareUpdateChecker"};
    const std::shared_ptr<SyncedPreferences> prefs;
    const std::string baseURL;
    const double timeoutInterval;
    const std::shared_ptr<const platform::http::Session> session;
    platform::defaults::Defaults& defaults;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
    const Clock clock;
    const platform::dispatch::DispatchQueue queue;

    WexBase::UnfairLock lock;
    // Starts as a function that does nothing, and the setter keeps it callable, so notify() can
    // call it without testing for an empty one.
    UpdateHandler handleFirmwareUpdateAvailable WEX_GUARDED_BY(lock) = [](const Device&, const DeviceFirmwareUpdate&) {};
    // Zero stands for no timer; schedule() and cancelTimer() test for it before cancelling.
    Clock::TimerId timer WEX_GUARDED_BY(lock) = 0;
    // Counts restarts, so a firing already queued from an earlier timer does nothing.
    std::uint64_t timerGeneration WEX_GUARDED_BY(lock) = 0;

    // On the queue only. Remembered for this launch; one entry per device id.
    std::vector<std::pair<Device, std::string>> checkedDevices;
    // Boot-time instants, so a wall clock set back throttles nothing longer.
    std::map<std::string, Clock::TimePoint> lastCheckPerDevice;

    // ---- Requests -------------------------------------------------------------

    std::optional<platform::http::Request> makeRequest(const std::string& endpoint,
                                                       const std::optional<std::string>& model,
                                                       const std::optional<std::string>& build) const {
        // Trailing slashes are dropped so the join below adds exactly one: a base ending in "/v2/"
        // and the endpoint "check" give "/v2/check", not "/v2//check".
        std::string base = baseURL;
        while (!base.empty() && base.back() == '/') base.pop_back();
        auto components = WexFoundation::URLComponents::parse(base + "/" + endpoint);
        if (!components) {
            logger.fault("Failed to generate URLComponents from endpoint URL");
            return std::nullopt;
        }
        // Items are percent-encoded when the URL is written, so "&", "=",
        // "#", "+" and spaces of a model or build stay inside their value.
        if (!components->queryItems) components->queryItems.emplace();
        // An absent value leaves its item out altogether. A check sends both, the latest-version
        // request sends only the model, and the supported-models request sends neither.
        if (model) components->queryItems->push_back({"model", *model});
        if (build) components->queryItems->push_back({"build", *build});
        const std::string url = components->string();
        // The request takes the URL as text, so the finished text is parsed once more before it is
        // used.
        if (!WexFoundation::URLComponents::parse(url)) {
            logger.fault("Failed to generate URL from components " + url);
            return std::nullopt;
        }
        return platform::http::Request{.url = url,
                                       .headers = {{"X-Wexlo-Version", WexFoundation::appShortVersionString()}},
                                       .timeoutInterval = timeoutInterval,
                                       .deadline = platform::http::kSmallDocumentDeadline};
    }

    // Completes exactly once: on the session's queue with the reply, or at
    // once on this thread when no request could be built.
    template <class Record>
    void send(const std::optional<platform::http::Request>& request, Completion<Record> completion) const {
        // A request that could not be built still reaches the completion, as a badURL error, so
        // callers have one place to handle failure. The completion then runs before send()
        // returns.
        if (!request) {
            logger.fault("Failed to generate request");
            completion(std::make_exception_ptr(platform::http::URLError(platform::http::URLError::badURL, baseURL)));
            return;
        }
        // The closure takes copies of the logger and the completion and does not capture State, so
        // reading the reply does not depend on State being alive.
        auto task = session->downloadTask(
            *request, [logger = logger, completion = std::move(completion)](const platform::http::DownloadOutcome& outcome) {
                completion(readFirmwareReply<Record>(outcome, logger));
            });
        task->resume();
    }

    // ---- Checks -----------------------------------------------------------------

    void check(const Device& device, const std::string& currentVersion) {
        // The check times and the device list are read and changed below without a lock; staying
        // on this queue is what keeps that correct.
        WEX_ASSERT_ON_QUEUE(queue);
        const std::string name = device.debugName();
        logger.debug("checkForFirmwareUpdates(for:currentVersion:) " + name + " " + currentVersion);
        // Tested before anything is recorded, so a check refused here does not start the throttle,
        // and the first one after the switch is turned on can go out at once.
        if (!prefs->isCheckingForFirmwareUpdatesEnabled().wrappedValue()) {
            logger.debug("Checking for firmware updates is disabled in settings");
            return;
        }
        const auto now = clock.now();
        // A device without an entry passes. The comparison is strict, so a check made exactly
        // minCheckInterval after the last one also passes.
        if (const auto last = lastCheckPerDevice.find(device.id);
            last != lastCheckPerDevice.end() && now - last->second < minCheckInterval) {
            logger.debug("Firmware update check throttled for " + name);
            return;
        }
        // Before the request: a failed request counts as a check too.
        lastCheckPerDevice[device.id] = now;
        // Devices are matched by id, not by the whole record, so a renamed headset updates its
        // entry instead of adding a second one. The timer repeats checks with the record and
        // version stored here.
        const auto entry = std::find_if(checkedDevices.begin(), checkedDevices.end(),
                                        [&](const auto& checked) { return checked.first.id == device.id; });
        if (entry != checkedDevices.end()) {
            *entry = {device, currentVersion};
        } else {
            checkedDevices.emplace_back(device, currentVersion);
            logger.debug("Added " + name + " to the list of checked devices");
        }
        // The service is asked about the catalogue's effective model; the device record passed on
        // to the handler keeps its own.
        const std::string model = knowledge->effectiveModel(device.model);
        send<DeviceFirmwareUpdateCheckResponse>(
            makeRequest("check", model, currentVersion),
            [weak = weak_from_this(), device, name](std::variant<DeviceFirmwareUpdateCheckResponse, std::exception_ptr> result) {
                const auto self = weak.lock();
                if (!self) return;
                // A failure is only logged and not retried here; the check time is already set, so
                // the next attempt has to wait out the throttle.
                if (const auto* error = std::get_if<std::exception_ptr>(&result)) {
                    self->logger.debug("Failed to check for firmware updates for " + name + ": " + LodoFoundation::describe(*error));
                    return;
                }
                const auto& update = std::get<DeviceFirmwareUpdateCheckResponse>(result).availableUpdate;
                if (!update) {
                    self->logger.debug("No firmware updates available for " + name);
                    return;
                }
                self->logger.debug("Found firmware update for " + name + ": DeviceFirmwareUpdate(build: \"" +
                                   update->build + "\")");
                // The reply arrives on the session's queue, while notify() must run on this
                // State's queue. The weak pointer is captured again, so a block waiting there does
                // not keep State alive.
                self->queue.async([weak, device, update = *update] {
                    if (const auto state = weak.lock()) state->notify(device, update);
                });
            });
    }

    // On the queue: tells the owner unless this headset's build was told already.
    void notify(const Device& device, const DeviceFirmwareUpdate& update) {
        WEX_ASSERT_ON_QUEUE(queue);
        const std::string token = notificationToken(device, update.build);
        bool added = false;
        // Appended under the suite's lock, so two checkers add a token once.
        defaults.modifyValue(kNotifiedTokensKey, [&](const std::optional<WexBase::Value>& stored) {
            // Returning the stored value as it came leaves the list unchanged when the token is
            // already there. Otherwise the new list is the old tokens in order with this one at
            // the end.
            auto tokens = storedTokens(stored);
            if (std::find(tokens.begin(), tokens.end(), token) != tokens.end()) return stored;
            added = true;
            WexBase::Value::Array array(tokens.begin(), tokens.end());
            array.emplace_back(token);
            return std::optional<WexBase::Value>(WexBase::Value(std::move(array)));
        });
        // Still false if the token was found, whether from an earlier check, an earlier launch or
        // another checker on the same defaults.
        if (!added) {
            logger.debug("Already notified user for this " + device.debugName() + " on " + update.build +
                         ", ignoring firmware update");
            return;
        }
        // The handler is copied under the lock but called after it is released. Otherwise a
        // handler that itself calls setHandleFirmwareUpdateAvailable() would need a lock its own
        // thread already holds. The token is stored by now, so the handler gets one call for this
        // build.
        UpdateHandler handler;
        {
            WexBase::UnfairLockGuard guard(lock);
            handler = handleFirmwareUpdateAvailable;
        }
        handler(device, update);
    }

    // ---- The daily timer ----------------------------------------------------------

    void schedule() {
        // Replaces any timer already set, so starting twice leaves one running.
        WexBase::UnfairLockGuard guard(lock);
        if (timer != 0) clock.cancel(timer);
        // Starting twice gives generations 1 and 2. A firing of the first timer that is already on
        // the queue then compares 1 with 2 and stops, which cancelling alone could not ensure.
        const auto generation = ++timerGeneration;
        timer = clock.schedule(clock.now() + periodicCheckInterval, [weak = weak_from_this(), generation] {
            const auto self = weak.lock();
            if (!self) return;
            // The clock's callback does nothing but move to the queue, because periodicCheck()
            // touches the state that belongs there.
            self->queue.async([weak, generation] {
                const auto state = weak.lock();
                if (!state || !state->isCurrentTimer(generation)) return;
                // The timer fires once per schedule() call, so it is armed again before the checks
                // and goes on even when periodicCheck() returns early. isCurrentTimer() has
                // released the lock by now, which schedule() takes again.
                state->schedule();
                state->periodicCheck();
            });
        });
    }

    bool isCurrentTimer(std::uint64_t generation) {
        WexBase::UnfairLockGuard guard(lock);
        return generation == timerGeneration;
    }

    // Raising the generation as well as cancelling stops a firing that is already queued, even if
    // another callback is keeping State alive for the moment.
    void cancelTimer() {
        WexBase::UnfairLockGuard guard(lock);
        if (timer != 0) clock.cancel(timer);
        timer = 0;
        ++timerGeneration;
    }

    void periodicCheck() {
        WEX_ASSERT_ON_QUEUE(queue);
        logger.debug("checkForUpdates(_:)");
        // Nine devices are still checked; with ten the list and the check times are dropped and
        // this round sends nothing. A device returns to the list the next time the owner asks for
        // a check, and is then not throttled by its old time.
        if (checkedDevices.size() > 9) {
            logger.debug("Too many checked devices, cleaning up");
            checkedDevices.clear();
            lastCheckPerDevice.clear();
            return;
        }
        // Walks a copy because check() writes to checkedDevices while the loop holds references to
        // a device and its version.
        const auto devices = checkedDevices;
        for (const auto& [device, version] : devices) check(device, version);
    }
};

DeviceFirmwareUpdateChecker::DeviceFirmwareUpdateChecker(std::shared_ptr<SyncedPreferences> prefs,
                                                         std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge,
                                                         Options options)
    : state_(std::make_shared<State>(std::move(prefs), std::move(knowledge), std::move(options))) {}

// Stops the timer but not the requests under way. Replies to checks then find the weak pointer
// expired and are dropped, once no other callback holds State.
DeviceFirmwareUpdateChecker::~DeviceFirmwareUpdateChecker() { state_->cancelTimer(); }

void DeviceFirmwareUpdateChecker::setHandleFirmwareUpdateAvailable(UpdateHandler handler) {
    WexBase::UnfairLockGuard guard(state_->lock);
    // An empty handler is replaced by one that does nothing, which keeps the stored function
    // callable.
    state_->handleFirmwareUpdateAvailable =
        handler ? std::move(handler) : [](const WexFoundation::Device&, const DeviceFirmwareUpdate&) {};
}

void DeviceFirmwareUpdateChecker::checkForFirmwareUpdates(const WexFoundation::Device& device,
                                                          const std::string& currentVersion) {
    // Must be called on the queue given in the options, the main queue by default, as check()
    // asserts.
    state_->check(device, currentVersion);
}

void DeviceFirmwareUpdateChecker::startPeriodicChecks() {
    WEX_ASSERT_ON_QUEUE(state_->queue);
    // Sends nothing now: the first round comes one periodicCheckInterval later and covers the
    // devices checked by then.
    state_->schedule();
}

void DeviceFirmwareUpdateChecker::fetchSupportedDeviceModels(
    Completion<DeviceFirmwareSupportedModelsResponse> completion) const {
    // The settings switch, the throttle and the stored tokens play no part here. The completion
    // runs on the session's queue, not on the checker's, so a caller has to move to its own queue
    // if it needs one.
    state_->send(state_->makeRequest("supportedDeviceModels", std::nullopt, std::nullopt), std::move(completion));
}

void DeviceFirmwareUpdateChecker::fetchLatestFirmwareVersion(
    const std::string& model, Completion<DeviceFirmwareUpdateLatestVersionResponse> completion) const {
    // The model goes out as given, without the effectiveModel() step that check() makes, so the
    // caller chooses the form to ask about.
    state_->send(state_->makeRequest("latestFirmwareVersion", model, std::nullopt), std::move(completion));
}

} // namespace WexCore
