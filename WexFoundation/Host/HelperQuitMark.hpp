#pragma once

// The mark the helper leaves when the user quits it from its menu ("until
// you next log in"): a file in the session's runtime folder, which goes when
// the session ends. The settings application does not start a helper that
// carries it; switching Wexlo on again clears it.
//
//   if (!WexFoundation::HelperQuitMark::isSet()) startHelper();

#include <filesystem>

namespace WexFoundation {

struct HelperQuitMark {
    // <runtime>/helper-quit-by-user (platform::paths::runtimeDirectory()).
    static std::filesystem::path file();
    // Best effort: false when the file could not be written.
    static bool set();
    static bool isSet();
    static void clear();
};

} // namespace WexFoundation
