#pragma once

// Named notifications between the processes of one user, each name with a
// 64-bit state, in place of the Darwin notification library.
//
// GUARANTEES
// - post(name) reaches every registration of that name in every process of
//   the user that uses the same folder. Posts that follow each other closely
//   may be coalesced into one delivery (as with the Darwin library).
// - setState() changes the state of the name without delivering anything; the
//   state is shared by all processes and lasts until the folder goes (the
//   runtime folder is emptied at logout).
// - Handlers run on the center's own watcher thread, one at a time. After
//   cancel() returns, the cancelled handler is not running and never runs
//   again (unless cancel() is called from inside that handler, which is fine).
//
// HOW
// Each name is a file in a 0700 folder (<runtime>/notify for the shared
// center); the file holds the state as 8 little-endian bytes, read and
// written under a file lock. A post touches the file's times, which inotify
// reports as IN_ATTRIB; a state write changes only the contents. Names are
// escaped into file names ("/", "%", control bytes and a leading "." become
// %XX), so no name reaches outside the folder.
//
// EXAMPLE
//   auto center = platform::notify::NotifyCenter::openUserCenter();
//   int token = 0;
//   center->registerHandler("org.wexlo.hud", [] { refresh(); }, &token);
//   center->setState(token, 1);
//   center->post("org.wexlo.hud");
//   center->cancel(token);


#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::notify {

// The status codes of the Darwin notification library, by the same numbers.
enum class Status : std::uint32_t {
    ok = 0,
    invalidName = 1,
    invalidToken = 2,
    invalidPort = 3,
    invalidFile = 4,
    invalidSignal = 5,
    invalidRequest = 6,
    notAuthorized = 7,
    optDisable = 8,
    serverNotFound = 9,
    nullInput = 10,
};

class NotifyCenter {
public:
    using Handler = std::function<void()>;

    // A center over the user's folder, <runtime>/notify.
    static std::shared_ptr<NotifyCenter> openUserCenter();
    // A center over the given folder; it is created (0700) on first use.
    // Processes that use the same folder see each other's notifications.
    static std::shared_ptr<NotifyCenter> open(std::filesystem::path folder);

    ~NotifyCenter();
    NotifyCenter(const NotifyCenter&) = delete;
    NotifyCenter& operator=(const NotifyCenter&) = delete;

    // Delivers the name to every registration of it. Needs no registration.
    // invalidName: empty or too long; serverNotFound: the folder is unusable
    // (cannot be made, or not a private folder of this user).
    [[nodiscard]] Status post(const std::string& name);

    // Registers the handler for the name and sets *token (> 0) on success.
    // nullInput: no token pointer or no handler; else as post().
    [[nodiscard]] Status registerHandler(const std::string& name, Handler handler, int* token);

    // The state of the registration's name (0 when never set).
    // invalidToken: not a live registration; invalidFile: unreadable file.
    [[nodiscard]] Status getState(int token, std::uint64_t* state);
    [[nodiscard]] Status setState(int token, std::uint64_t state);

    // Ends the registration. invalidToken: not a live registration.
    [[nodiscard]] Status cancel(int token);

    // The file name that a notification name is stored under, or "" when the
    // name cannot be stored (empty, or longer than a file name may be).
    static std::string fileName(const std::string& name);

private:
    struct State;
    explicit NotifyCenter(std::filesystem::path folder);
    std::shared_ptr<State> state_;
};

} // namespace platform::notify
