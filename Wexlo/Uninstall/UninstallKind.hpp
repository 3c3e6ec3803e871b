#pragma once

// What the user can choose in the uninstall window: an identifier, the texts
// of its card and of the closing alert, and the task types it runs, in order.
// The closing alert says what was done: a kind that deletes the preferences
// names the sentence for a run where the user kept them (none: its final
// message holds either way). Kinds are equal, and hash, by id alone.

#include "Wexlo/Uninstall/UninstallerTask.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Wexlo {

struct UninstallKind {
    std::string id;
    std::string localizedTitle;
    std::string localizedDescription;
    std::string localizedFinalMessage;
    std::vector<UninstallTaskType> taskTypes;
    // The final message when the user kept the preferences; empty: localizedFinalMessage.
    std::string localizedFinalMessageKeepingPreferences{};

    // "Reset Data": helper, preferences, caches; the application stays.
    static const UninstallKind& dataCleanup();
    // Helper and application; preferences and caches stay.
    static const UninstallKind& basicUninstall();
    // Helper, preferences, caches and application.
    static const UninstallKind& fullUninstall();

    friend bool operator==(const UninstallKind& a, const UninstallKind& b) { return a.id == b.id; }
};

} // namespace Wexlo

template <>
struct std::hash<Wexlo::UninstallKind> {
    std::size_t operator()(const Wexlo::UninstallKind& kind) const noexcept { return std::hash<std::string>()(kind.id); }
};
