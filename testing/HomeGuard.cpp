#include "testing/HomeGuard.hpp"

#include "platform/paths/Paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace WexTesting {

namespace {

namespace fs = std::filesystem;

// The folders platform::paths gives when WEXLO_HOME is not set.
std::vector<fs::path> realFolders() {
    const char* set = std::getenv("WEXLO_HOME");
    const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
    ::unsetenv("WEXLO_HOME");
    std::vector<fs::path> folders{platform::paths::dataDirectory(), platform::paths::configDirectory(),
                                  platform::paths::cacheDirectory(), platform::paths::stateDirectory()};
    if (saved) ::setenv("WEXLO_HOME", saved->c_str(), 1);
    return folders;
}

} // namespace

HomeGuard::HomeGuard() : watched_(realFolders()) {
    before_ = snapshot();
    if (const char* home = std::getenv("WEXLO_HOME"); home && *home) return;
    std::string pattern = (platform::paths::temporaryDirectory() / "wexlo-test-home-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary WEXLO_HOME");
    temporaryHome_ = pattern;
    ::setenv("WEXLO_HOME", pattern.c_str(), 1);
}

HomeGuard::~HomeGuard() {
    if (!temporaryHome_) return;
    std::error_code ignored;
    fs::remove_all(*temporaryHome_, ignored);
}

HomeGuard::Snapshot HomeGuard::snapshot() const {
    Snapshot result;
    for (const auto& folder : watched_) {
        std::error_code error;
        // lstat, so links are stamped as themselves and never followed.
        const auto stamp = [&](const fs::path& path) {
            struct stat info {};
            if (::lstat(path.c_str(), &info) != 0) return;
            result[path.string()] = {info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec,
                                     static_cast<std::uintmax_t>(info.st_size)};
        };
        stamp(folder);
        for (fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error), end;
             !error && entries != end; entries.increment(error)) {
            stamp(entries->path());
        }
    }
    return result;
}

std::vector<std::string> HomeGuard::changes() const {
    const Snapshot after = snapshot();
    std::vector<std::string> found;
    for (const auto& [path, stamp] : after) {
        const auto old = before_.find(path);
        if (old == before_.end()) {
            found.push_back(path + ": created");
        } else if (!(old->second == stamp)) {
            found.push_back(path + ": changed");
        }
    }
    for (const auto& [path, stamp] : before_) {
        if (!after.contains(path)) found.push_back(path + ": removed");
    }
    return found;
}

} // namespace WexTesting
