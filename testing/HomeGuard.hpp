#pragma once

// Keeps a test executable out of the user's own folders.
//
// GUARANTEES
// - When WEXLO_HOME is not set, the guard points it at a fresh temporary
//   folder for this process (removed when the guard ends), so every test and
//   every child process it starts keeps its files apart; a test that sets
//   its own WEXLO_HOME still does.
// - changes() names each file or folder that appeared, went or changed
//   since construction in the folders the system uses without WEXLO_HOME
//   (data, config, cache and state), so a run that wrote there fails.
//   CTest points the XDG variables at a folder of the build tree, so other
//   programs using the real folders meanwhile do not count.
//
// EXAMPLE (the test main)
//   WexTesting::HomeGuard home;
//   const int result = RUN_ALL_TESTS();
//   return home.changes().empty() ? result : 1;

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace WexTesting {

class HomeGuard {
public:
    HomeGuard();
    ~HomeGuard();
    HomeGuard(const HomeGuard&) = delete;
    HomeGuard& operator=(const HomeGuard&) = delete;

    // "<path>: <what happened>", one per change; empty when none.
    std::vector<std::string> changes() const;

private:
    struct Stamp {
        std::int64_t modified = 0;  // nanoseconds
        std::uintmax_t size = 0;
        bool operator==(const Stamp&) const = default;
    };
    using Snapshot = std::map<std::string, Stamp>;

    Snapshot snapshot() const;

    std::vector<std::filesystem::path> watched_;
    Snapshot before_;
    std::optional<std::filesystem::path> temporaryHome_;
};

} // namespace WexTesting
