/*
 * Drives one systemd user unit over two session bus connections: blocking calls to the manager go
 * out on one, and the manager's JobRemoved signals arrive on the other through a loop. An
 * operation that starts, stops or restarts the unit first learns the manager's bus owner, then
 * calls the job method, then waits until the signal side hands over that job's result. callLock
 * keeps the operations one at a time, while jobsLock guards what the loop's callbacks share with
 * the waiting caller. Bus errors leave the operations as LoginAgentError; the two probes of the
 * manager turn them into false.
 */
#include "platform/loginagent/SystemdUserAgent.hpp"

#include "platform/dbus/BusLoop.hpp"
#include "platform/identity/ExecutableIdentity.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <system_error>
#include <utility>
#include <vector>

namespace platform::loginagent {

namespace {

constexpr const char* kManagerName = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// Finished jobs kept for a waiter that has not asked yet (a job may end before its call returns).
constexpr std::size_t kKeptJobEnds = 64;

using Changes = std::vector<sdbus::Struct<std::string, std::string, std::string>>;

// The suffix has 8 characters, so a longer name has something before it: "a.service" has 9 and
// passes, ".service" fails.
bool isPlainUnitName(const std::string& name) {
    return name.size() > 8 && name.ends_with(".service") && platform::identity::isPlainIdentifier(name);
}

bool isNoSuchUnit(const sdbus::Error& error) {
    return error.getName() == "org.freedesktop.systemd1.NoSuchUnit" ||
           error.getName() == "org.freedesktop.DBus.Error.FileNotFound";
}

// The error's bus name picks the code: NoReply gives timedOut, ServiceUnknown gives unavailable,
// and a name in neither group gives failed. Name and message are both kept in the description.
LoginAgentError busFailure(const std::string& what, const sdbus::Error& error) {
    const bool timedOut = error.getName() == "org.freedesktop.DBus.Error.Timeout" ||
                          error.getName() == "org.freedesktop.DBus.Error.NoReply";
    const bool absent = error.getName() == "org.freedesktop.DBus.Error.ServiceUnknown" ||
                        error.getName() == "org.freedesktop.DBus.Error.NameHasNoOwner";
    const auto code = timedOut ? LoginAgentError::timedOut : absent ? LoginAgentError::unavailable : LoginAgentError::failed;
    return LoginAgentError(code, what + " failed: " + error.getName() + ": " + error.getMessage());
}

} // namespace

struct SystemdUserAgent::Impl {
    Options options;
    std::unique_ptr<sdbus::IConnection> signals;
    std::unique_ptr<sdbus::IConnection> calls;
    std::unique_ptr<sdbus::IProxy> manager;
    sdbus::Slot jobRemovedMatch;
    std::optional<platform::dbus::BusLoop> loop;

    // One caller at a time on the calls connection.
    WexBase::UnfairLock callLock;

    // Ends of jobs heard from the manager (job path → result).
    WexBase::UnfairLock jobsLock;
    std::condition_variable_any jobsChanged;
    std::deque<std::pair<std::string, std::string>> jobEnds WEX_GUARDED_BY(jobsLock);
    // Unique bus name of the manager, empty until the first resolveOwner(); while it is empty, job
    // ends are dropped.
    std::string managerOwner WEX_GUARDED_BY(jobsLock);
    bool lost WEX_GUARDED_BY(jobsLock) = false;

    std::chrono::microseconds timeout() const {
        return std::chrono::duration_cast<std::chrono::microseconds>(options.callTimeout);
    }

    // Runs for the loop and not for a caller, so it only files the result under jobsLock and wakes
    // the waiter. The fields must be read in the signal's order; a message that does not fit is
    // ignored.
    void onJobRemoved(sdbus::Message& message) {
        std::uint32_t id = 0;
        sdbus::ObjectPath job;
        std::string unit, result;
        try {
            message >> id >> job >> unit >> result;
        } catch (const sdbus::Error&) {
            return;
        }
        WexBase::UnfairLockGuard guard(jobsLock);
        // The sender of a message is a unique name such as :1.5, hence the comparison with the
        // resolved owner and not with kManagerName. Jobs of other units are dropped so that they
        // cannot push ours out of the queue.
        if (managerOwner.empty() || message.getSender() != managerOwner || unit != options.unitName) return;
        jobEnds.emplace_back(std::string(job), result);
        if (jobEnds.size() > kKeptJobEnds) jobEnds.pop_front();
        jobsChanged.notify_all();
    }

    // Wakes a waiter so that it fails now instead of sitting out its deadline.
    void onLost() {
        WexBase::UnfairLockGuard guard(jobsLock);
        lost = true;
        jobsChanged.notify_all();
    }

    // Resolves the manager's owner for the sender check of job ends, and
    // subscribes to its signals: the manager sends JobRemoved only while a
    // client is subscribed (a second subscription is refused, and ignored).
    void resolveOwner() {
        try {
            manager->callMethod("Subscribe").onInterface(kManagerInterface).withTimeout(timeout());
        } catch (const sdbus::Error&) {
        }
        // Asked again for each operation that runs a job, because a restarted manager can have a
        // new unique name.
        std::string owner;
        try {
            auto bus = sdbus::createProxy(*calls, "org.freedesktop.DBus", "/org/freedesktop/DBus");
            bus->callMethod("GetNameOwner")
                .onInterface("org.freedesktop.DBus")
                .withTimeout(timeout())
                .withArguments(std::string(kManagerName))
                .storeResultsTo(owner);
        } catch (const sdbus::Error& error) {
            throw busFailure("Finding the user manager", error);
        }
        WexBase::UnfairLockGuard guard(jobsLock);
        managerOwner = owner;
    }

    // Waits for the end of `job`: its result, or a failure after the deadline.
    std::string awaitJob(const std::string& job, const std::string& what) {
        WexBase::UnfairUniqueLock guard(jobsLock);
        // Fixed once before the loop, so wakeups for other jobs do not extend the wait.
        const auto deadline = std::chrono::steady_clock::now() + options.callTimeout;
        while (true) {
            // Looks before waiting, because the end may have been filed already, and then no
            // further notification would come for it.
            for (auto end = jobEnds.begin(); end != jobEnds.end(); ++end) {
                if (end->first == job) {
                    auto result = end->second;
                    jobEnds.erase(end);
                    return result;
                }
            }
            // Checked after the queue, so a result heard before the connection was lost still
            // counts.
            if (lost) throw LoginAgentError(LoginAgentError::unavailable, what + ": lost the session bus");
            if (jobsChanged.wait_until(guard, deadline) == std::cv_status::timeout) {
                throw LoginAgentError(LoginAgentError::timedOut, what + ": the job did not end in time");
            }
        }
    }

    // Runs a job method (StartUnit, StopUnit, RestartUnit) and waits for its end.
    // With `missingUnitIsDone`, a unit the manager has not loaded counts as done.
    void runJob(const char* method, bool missingUnitIsDone = false) {
        const std::string what = std::string(method) + " " + options.unitName;
        sdbus::ObjectPath job;
        try {
            manager->callMethod(method)
                .onInterface(kManagerInterface)
                .withTimeout(timeout())
                .withArguments(options.unitName, std::string("replace"))
                .storeResultsTo(job);
        } catch (const sdbus::Error& error) {
            if (missingUnitIsDone && error.getName() == "org.freedesktop.systemd1.NoSuchUnit") return;
            throw busFailure(what, error);
        }
        // The method's reply means only that the job was queued. Whether it worked is known when
        // it ends, and a result such as "failed" or "canceled" becomes an error here.
        if (const auto result = awaitJob(job, what); result != "done") {
            throw LoginAgentError(LoginAgentError::failed, what + " ended with \"" + result + "\"");
        }
    }

    // Lets sdbus::Error through unchanged, since status() has to tell a missing unit from a failed
    // call.
    std::string unitFileState() {
        std::string state;
        manager->callMethod("GetUnitFileState")
            .onInterface(kManagerInterface)
            .withTimeout(timeout())
            .withArguments(options.unitName)
            .storeResultsTo(state);
        return state;
    }

    // A unit-file method of the user's own files (not runtime ones): DisableUnitFiles, UnmaskUnitFiles.
    void changeUnitFile(const char* method, const std::string& what) {
        try {
            Changes changes;
            manager->callMethod(method)
                .onInterface(kManagerInterface)
                .withTimeout(timeout())
                .withArguments(std::vector<std::string>{options.unitName}, false)
                .storeResultsTo(changes);
        } catch (const sdbus::Error& error) {
            throw busFailure(what + " " + options.unitName, error);
        }
    }

    // Needed after unit files change: the manager works from what it has loaded until it is told
    // to read them again.
    void reload() {
        try {
            manager->callMethod("Reload").onInterface(kManagerInterface).withTimeout(timeout());
        } catch (const sdbus::Error& error) {
            throw busFailure("Reloading the user manager", error);
        }
    }
};

std::shared_ptr<SystemdUserAgent> SystemdUserAgent::connect(Options options) {
    if (!isPlainUnitName(options.unitName)) return nullptr;
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    try {
        impl->signals = sdbus::createSessionBusConnection();
        // A connection of its own keeps the blocking calls from competing with the loop for
        // incoming messages.
        impl->calls = sdbus::createSessionBusConnection();
        impl->manager = sdbus::createProxy(*impl->calls, kManagerName, kManagerPath);
        impl->jobRemovedMatch = impl->signals->addMatch(
            std::string("type='signal',sender='") + kManagerName + "',path='" + kManagerPath + "',interface='" +
                kManagerInterface + "',member='JobRemoved'",
            [raw = impl.get()](sdbus::Message& message) { raw->onJobRemoved(message); });
        impl->loop.emplace(*impl->signals,
                           platform::log::Logger(WexBase::BuildIdentity::identifier("LoginAgent"), "SystemdUserAgent"),
                           "Lost the session bus of the user manager", [raw = impl.get()] { raw->onLost(); });
    } catch (const sdbus::Error&) {
        return nullptr;
    }
    return std::shared_ptr<SystemdUserAgent>(new SystemdUserAgent(std::move(impl)));
}

SystemdUserAgent::SystemdUserAgent(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

SystemdUserAgent::~SystemdUserAgent() {
    // jobsLock, jobsChanged and jobEnds are declared after the loop and so are destroyed before
    // it; without this stop a late signal could reach them through the callbacks' raw pointer.
    if (impl_->loop) impl_->loop->stop();
}

// Any reply to reading a property will do; its value is not looked at. A manager that stays silent
// costs the whole callTimeout before false is returned.
bool SystemdUserAgent::managerAnswers() {
    detail::assertNotOnMainQueue("managerAnswers");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    try {
        sdbus::Variant version;
        impl_->manager->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(impl_->timeout())
            .withArguments(std::string(kManagerInterface), std::string("Version"))
            .storeResultsTo(version);
        return true;
    } catch (const sdbus::Error&) {
        return false;
    }
}

// GetUnit yields the unit's object path, then ActiveState is read from that object. Each call has
// its own deadline, so 30 s can add up to 60. A target still "activating" gives false.
bool SystemdUserAgent::runsGraphicalSession() {
    detail::assertNotOnMainQueue("runsGraphicalSession");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    try {
        sdbus::ObjectPath unit;
        impl_->manager->callMethod("GetUnit")
            .onInterface(kManagerInterface)
            .withTimeout(impl_->timeout())
            .withArguments(std::string("graphical-session.target"))
            .storeResultsTo(unit);
        sdbus::Variant state;
        sdbus::createProxy(*impl_->calls, kManagerName, unit)
            ->callMethod("Get")
            .onInterface("org.freedesktop.DBus.Properties")
            .withTimeout(impl_->timeout())
            .withArguments(std::string("org.freedesktop.systemd1.Unit"), std::string("ActiveState"))
            .storeResultsTo(state);
        return state.containsValueOfType<std::string>() && state.get<std::string>() == "active";
    } catch (const sdbus::Error&) {
        // Not loaded (no such unit) means not active.
        return false;
    }
}

LoginAgentStatus SystemdUserAgent::status() {
    detail::assertNotOnMainQueue("status");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    std::string state;
    try {
        state = impl_->unitFileState();
    } catch (const sdbus::Error& error) {
        if (isNoSuchUnit(error)) return LoginAgentStatus::notFound;
        throw busFailure("Reading the state of " + impl_->options.unitName, error);
    }
    if (state == "enabled" || state == "enabled-runtime") return LoginAgentStatus::enabled;
    // A linked file is known to the manager but not enabled, as when registerAgent() fails between
    // linking and enabling.
    if (state == "disabled" || state == "linked" || state == "linked-runtime") return LoginAgentStatus::notRegistered;
    if (state == "masked" || state == "masked-runtime") return LoginAgentStatus::requiresApproval;
    return LoginAgentStatus::unknown;
}

// Takes no lock itself because status() takes callLock. A mask in the user's own folder gives
// false here, which leaves it to unmask(), and so does a link that cannot be read.
bool SystemdUserAgent::isBlockedByAdministrator() {
    if (status() != LoginAgentStatus::requiresApproval) return false;
    // A mask is a link to /dev/null; the administrator's lies in the machine's folder.
    std::error_code error;
    const auto mask = impl_->options.administratorUnitFolder / impl_->options.unitName;
    return std::filesystem::is_symlink(mask, error) && std::filesystem::read_symlink(mask, error) == "/dev/null";
}

// The order matters: the manager must know the file before it can enable it, and must reread the
// files before it starts the unit. A failed start leaves the unit enabled, so status() can say
// enabled while nothing runs.
void SystemdUserAgent::registerAgent() {
    detail::assertNotOnMainQueue("registerAgent");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    // Must come before the job: with no owner known, its end would be dropped and runJob() would
    // time out.
    impl_->resolveOwner();
    const auto& unit = impl_->options.unitName;
    try {
        if (const auto& file = impl_->options.unitFileToLink) {
            Changes changes;
            impl_->manager->callMethod("LinkUnitFiles")
                .onInterface(kManagerInterface)
                .withTimeout(impl_->timeout())
                .withArguments(std::vector<std::string>{file->string()}, false, true)
                .storeResultsTo(changes);
        }
        bool carriesInstallInfo = false;
        Changes changes;
        impl_->manager->callMethod("EnableUnitFiles")
            .onInterface(kManagerInterface)
            .withTimeout(impl_->timeout())
            .withArguments(std::vector<std::string>{unit}, false, true)
            .storeResultsTo(carriesInstallInfo, changes);
    } catch (const sdbus::Error& error) {
        throw busFailure("Enabling " + unit, error);
    }
    impl_->reload();
    impl_->runJob("StartUnit");
}

// Stops before disabling: when the stop fails, the exception leaves the unit enabled and the call
// can be repeated. A unit that is not loaded counts as stopped and is still disabled.
void SystemdUserAgent::unregisterAgent() {
    detail::assertNotOnMainQueue("unregisterAgent");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    impl_->resolveOwner();
    impl_->runJob("StopUnit", true);
    impl_->changeUnitFile("DisableUnitFiles", "Disabling");
}

// systemd also starts a unit that was not running; one it does not know is a failure here, unlike
// in unregisterAgent().
void SystemdUserAgent::restartAgent() {
    detail::assertNotOnMainQueue("restartAgent");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    impl_->resolveOwner();
    impl_->runJob("RestartUnit");
}

// Runs no job, so the owner need not be resolved. The administrator's mask is outside what this
// call changes.
void SystemdUserAgent::unmask() {
    detail::assertNotOnMainQueue("unmask");
    WexBase::UnfairLockGuard guard(impl_->callLock);
    impl_->changeUnitFile("UnmaskUnitFiles", "Unmasking");
    impl_->reload();
}

std::string SystemdUserAgent::description() const { return "systemd user unit " + impl_->options.unitName; }

} // namespace platform::loginagent
