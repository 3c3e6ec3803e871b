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
//   const int token = center->registerHandler("org.wexlo.hud", [] { refresh(); });
//   center->setState(token, 1);
//   center->post("org.wexlo.hud");
//   center->cancel(token);

#include "WexBase/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace platform::notify {

// The one error of the layer: a call that fails throws a NotifyError whose
// code says why.
class NotifyError : public WexBase::Error {
public:
    enum class Code {
        // The name is empty or too long to be stored.
        invalidName,
        // The token is not a live registration.
        invalidToken,
        // The name's file cannot be opened, read or written.
        invalidFile,
        // The folder is unusable (cannot be made, or not a private folder of this user).
        serverNotFound,
        // No handler was given.
        nullInput,
    };

    explicit NotifyError(Code code, const std::string& detail = {});

    Code code() const { return code_; }

    // "invalidName", "invalidToken", ...
    static const char* name(Code code);

private:
    Code code_;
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
    // Throws invalidName (empty or too long), serverNotFound (the folder is
    // unusable) or invalidFile.
    void post(const std::string& name);

    // Registers the handler for the name; the token (> 0) names the
    // registration. Throws nullInput when there is no handler, else as post().
    int registerHandler(const std::string& name, Handler handler);

    // The state of the registration's name (0 when never set). Throws
    // invalidToken (not a live registration) or invalidFile.
    std::uint64_t getState(int token);
    void setState(int token, std::uint64_t state);

    // Ends the registration; false when the token is not a live registration.
    bool cancel(int token);

    // The file name that a notification name is stored under, or "" when the
    // name cannot be stored (empty, or longer than a file name may be).
    static std::string fileName(const std::string& name);

private:
    struct State;
    explicit NotifyCenter(std::filesystem::path folder);
    std::shared_ptr<State> state_;
};

} // namespace platform::notify
