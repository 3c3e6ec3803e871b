#pragma once

// The suppressor below platform level 26.0: it signals the system's display
// process, bundle identifier "com.dovez.OSDUIHelper", in the running
// applications: a hang-up to the first instance it sees, a stop to every
// later one, a continue to let the display through for a while.
//
// On Linux the table is empty (RunningApplicationTable.hpp), so nothing is
// ever signalled; the behaviour runs against the tests' tables.
//
// GUARANTEES
// - Each signal goes to the first matching application of the table at that
//   moment; with none, nothing is sent.
// - The observation reports each distinct value (no process, or a process)
//   once; it ends when the suppressor goes, before the last hang-up.
// - Its destruction sends a hang-up.
// - Thread-safe: the table may report on any thread.
//
//   auto suppressor = OSDUIHelperProcessSuppressor::make({.applications = table, .signaller = signaller});
//   suppressor->activate();

#include "services/system-assist/ProcessSignaller.hpp"
#include "services/system-assist/RunningApplicationTable.hpp"
#include "services/system-assist/SystemHUDSuppressionImplementation.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/log/Logger.hpp"

#include <memory>
#include <optional>

namespace SystemAssist {

class OSDUIHelperProcessSuppressor final : public SystemHUDSuppressionImplementation,
                                           public std::enable_shared_from_this<OSDUIHelperProcessSuppressor> {
public:
    static constexpr const char* kBundleIdentifier = "com.dovez.OSDUIHelper";

    struct Options {
        // Both required.
        std::shared_ptr<RunningApplicationTable> applications{};
        std::shared_ptr<ProcessSignaller> signaller{};
    };

    // Throws std::invalid_argument without a table or a signaller.
    static std::shared_ptr<OSDUIHelperProcessSuppressor> make(Options options);
    ~OSDUIHelperProcessSuppressor() override;

    // Logs "activate()" and starts observing the table.
    void activate() override;
    // SIGCONT.
    void temporarilyRestoreOSDUIHelper() override;
    // SIGHUP.
    void undoTemporaryRestore() override;
    // SIGHUP.
    void restoreOSDUIHelper() override;

private:
    explicit OSDUIHelperProcessSuppressor(Options options);
    void osdAppChanged(const std::optional<RunningApplication>& application);
    void signalOSDUIHelper(ProcessSignal signal);

    const platform::log::Logger logger_;
    const Options options_;
    // Held while one observed value is handled.
    WexBase::UnfairLock lock_;
    // The current display process (unset before the first value) and
    // whether the first hang-up went out.
    std::optional<std::optional<RunningApplication>> osdApp_ WEX_GUARDED_BY(lock_);
    bool initialHUPSent_ WEX_GUARDED_BY(lock_) = false;
    WexBase::Cancellable observation_;
};

} // namespace SystemAssist
