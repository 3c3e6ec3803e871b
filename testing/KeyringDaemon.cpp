#include "testing/KeyringDaemon.hpp"

#include "testing/DBusMock.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace WexTesting {

std::unique_ptr<KeyringDaemon> KeyringDaemon::start() {
    int input[2];
    if (::pipe(input) != 0) return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    const char* arguments[] = {"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments[0], &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return nullptr;
    }
    std::unique_ptr<KeyringDaemon> daemon(new KeyringDaemon(pid));
    // The password of the new login keyring, then end of input.
    const bool written = ::write(input[1], "wexlo", 5) == 5;
    ::close(input[1]);
    if (!written) return nullptr;
    // The daemon answers on the bus before it has made the login keyring;
    // a store used in between would ask for a prompt.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const auto keyring = std::filesystem::path(dataHome ? dataHome : "") / "keyrings" / "login.keyring";
    for (int attempt = 0; attempt < 200 && !std::filesystem::exists(keyring); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::filesystem::exists(keyring) ? std::move(daemon) : nullptr;
}

std::unique_ptr<KeyringDaemon> KeyringDaemon::startWithoutLoginKeyring() {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The command line of the daemon's D-Bus service file.
    const char* arguments[] = {"gnome-keyring-daemon", "--start", "--foreground", "--components=secrets", nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, arguments[0], &actions, nullptr, const_cast<char**>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return nullptr;
    std::unique_ptr<KeyringDaemon> daemon(new KeyringDaemon(pid));
    if (!callWhenUp(BusKind::session, "org.freedesktop.secrets", "/org/freedesktop/secrets",
                    "org.freedesktop.DBus.Introspectable.Introspect")) {
        return nullptr;
    }
    return daemon;
}

KeyringDaemon::~KeyringDaemon() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

} // namespace WexTesting
