/*
 * Binds system-wide shortcuts over a private session bus connection that one thread serves. Public
 * methods queue their bus work to that thread with onLoop(), then wait on their own thread in
 * await() for the portal's Response, so the thread stays free to receive it. Both sides meet in a
 * Waiter, which the signal handler fills and the caller reads under its lock. The session path and
 * the pending matches belong to the loop thread and have no lock. open() sets up everything else
 * before the thread starts, and the destructor stops the thread before it drops the matches.
 */
#include "platform/shortcuts/GlobalShortcutsPortal.hpp"

#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ThreadAnnotations.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <thread>
#include <utility>

namespace platform::shortcuts {

namespace {

constexpr auto kPortalPath = "/org/freedesktop/portal/desktop";
constexpr auto kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr auto kRequest = "org.freedesktop.portal.Request";
constexpr auto kSession = "org.freedesktop.portal.Session";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";
constexpr auto kRegistry = "org.freedesktop.host.portal.Registry";

using Vardict = std::map<std::string, sdbus::Variant>;
using ShortcutList = std::vector<sdbus::Struct<std::string, Vardict>>;
using Code = GlobalShortcutsError::Code;

platform::log::Logger logger() {
    return platform::log::Logger(WexBase::BuildIdentity::identifier("Shortcuts"), "GlobalShortcutsPortal");
}

std::uint64_t micros(std::chrono::milliseconds duration) {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

// Takes a string or an object path, so bind() can read the session handle whichever type the
// portal sends. A missing key or another type gives none.
std::optional<std::string> textOf(const Vardict& dict, const std::string& key) {
    const auto found = dict.find(key);
    if (found == dict.end()) return std::nullopt;
    if (found->second.containsValueOfType<std::string>()) return found->second.get<std::string>();
    if (found->second.containsValueOfType<sdbus::ObjectPath>()) return std::string(found->second.get<sdbus::ObjectPath>());
    return std::nullopt;
}

// Missing or wrongly typed results give an empty list, and a shortcut without texts keeps its id
// with empty strings. Neither is an error to the caller.
std::vector<BoundShortcut> boundFrom(const Vardict& results) {
    std::vector<BoundShortcut> bound;
    const auto found = results.find("shortcuts");
    if (found == results.end() || !found->second.containsValueOfType<ShortcutList>()) return bound;
    for (const auto& entry : found->second.get<ShortcutList>()) {
        const auto& properties = entry.get<1>();
        bound.push_back({entry.get<0>(), textOf(properties, "description").value_or(""),
                         textOf(properties, "trigger_description").value_or("")});
    }
    return bound;
}

// A Request's Response as it came: the code and the results.
struct Response {
    // Starts as a failure: await() takes only code 0 as success, so a Response that was never
    // properly read cannot pass for one.
    std::uint32_t code = 2;
    Vardict results;
};

// One call's wait for its Response: filled on the loop thread, read by the caller.
struct Waiter {
    WexBase::UnfairLock lock;
    std::condition_variable_any changed;
    std::optional<Response> response WEX_GUARDED_BY(lock);
    // Set by a caller that timed out, so that the loop thread can drop the match nobody waits for.
    bool abandoned WEX_GUARDED_BY(lock) = false;

    // The first Response wins. failWaits() can therefore run over waiters that already have their
    // answer without replacing it.
    void fill(Response value) {
        {
            const WexBase::UnfairLockGuard guard(lock);
            if (response) return;
            response = std::move(value);
        }
        changed.notify_all();
    }
    bool settled() {
        const WexBase::UnfairLockGuard guard(lock);
        return response.has_value() || abandoned;
    }
};

} // namespace

struct GlobalShortcutsPortal::Impl : std::enable_shared_from_this<Impl> {
    Options options;
    // Members are destroyed in reverse order, so this must stay above the proxy and the slots,
    // which are made on it and have to go first.
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> portal;
    std::string uniqueName;
    // The portal's unique bus name as open() found it. Signals are accepted from this name only,
    // and its disappearance ends the binding for good.
    std::string owner;
    std::uint32_t version = 0;

    // Loop-thread state.
    std::string session;
    // Never goes back to false. It stops further requests and keeps `lost` from running a second
    // time if the bus fails later.
    bool portalLeft = false;
    sdbus::Slot activatedMatch;
    sdbus::Slot ownerMatch;
    struct PendingMatch {
        std::shared_ptr<Waiter> waiter;
        std::vector<sdbus::Slot> slots;
    };
    std::vector<PendingMatch> pending;
    std::uint64_t tokens = 0;

    // The work queue the loop thread runs between bus events.
    WexBase::UnfairLock queueLock;
    std::deque<std::function<void()>> queue WEX_GUARDED_BY(queueLock);
    // An eventfd that interrupts the loop's poll. It stays -1 until open() makes it, which is why
    // the destructor tests it before closing.
    int wake = -1;
    std::atomic<bool> stopping{false};
    std::atomic<bool> ended{false};
    std::thread thread;

    ~Impl() {
        if (wake >= 0) ::close(wake);
    }

    bool onLoopThread() const { return std::this_thread::get_id() == thread.get_id(); }

    // The work is queued before the wake-up is written, so a loop roused by the write finds it.
    // Callable from any thread.
    void post(std::function<void()> work) {
        {
            const WexBase::UnfairLockGuard guard(queueLock);
            queue.push_back(std::move(work));
        }
        const std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // Runs work on the loop thread and waits for its result, at most the
    // call bound plus a second (work makes at most one bus call).
    template <class T>
    T onLoop(std::function<T()> work) {
        // Waiting here on the loop thread would block the very thread that has to run the work.
        if (onLoopThread()) throw GlobalShortcutsError(Code::busFailure, "A portal call was made on the portal's own thread.");
        if (ended) throw GlobalShortcutsError(Code::busFailure, "The session bus is gone: nothing is bound.");
        // Shared because std::function needs a copyable callable, and a promise can only be moved.
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        post([promise, work = std::move(work)] {
            try {
                if constexpr (std::is_void_v<T>) {
                    work();
                    promise->set_value();
                } else {
                    promise->set_value(work());
                }
            } catch (...) {
                // Carries a failure over to the calling thread, where future.get() throws it
                // again. This is how errors from request() reach callers of bind() and list().
                promise->set_exception(std::current_exception());
            }
        });
        // With the default callTimeout of 5000 ms the caller waits at most 6 s, including the time
        // its work spends behind earlier items.
        if (future.wait_for(options.callTimeout + std::chrono::seconds(1)) != std::future_status::ready) {
            throw GlobalShortcutsError(Code::timedOut, "The desktop portal's bus connection did not answer in time.");
        }
        return future.get();
    }

    // `ended` is set first so that new calls fail at once; then callers still in await() are
    // released instead of sitting out their responseTimeout.
    void run() {
        loop();
        ended = true;
        failWaits();
    }

    void loop() {
        while (!stopping) {
            std::deque<std::function<void()>> work;
            {
                const WexBase::UnfairLockGuard guard(queueLock);
                // Takes the whole queue in one step so that items run without the lock held, and
                // post() stays free meanwhile.
                work.swap(queue);
            }
            for (auto& item : work) item();
            try {
                while (connection->processPendingRequest()) {
                    // A handler run by the previous line may have destroyed the portal object, for
                    // example from `activated`. No further message may be handled after that.
                    if (stopping) return;
                }
            } catch (const std::exception& failure) {
                logger().error(std::string("Lost the session bus; shortcuts are no longer bound: ") + failure.what());
                ended = true;
                failWaits();
                // Waiting callers are released before this callback runs. It is skipped when
                // ownerChanged() has already reported the loss.
                if (options.lost && !portalLeft) options.lost();
                return;
            }
            // Done between dispatches, so a slot is not destroyed from inside its own handler.
            dropSettledMatches();
            const auto data = connection->getEventLoopPollData();
            // Work posted after the swap above is not missed: the eventfd is still readable, so
            // the poll returns at once.
            pollfd fds[2] = {{data.fd, data.events, 0}, {wake, POLLIN, 0}};
            int timeout = -1;
            if (const auto relative = data.getRelativeTimeout()) {
                // Rounded up so that the poll does not wake before the bus deadline and spin: 1200
                // microseconds become 2 ms. Without a deadline, -1 waits until a descriptor is
                // ready.
                timeout = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*relative).count());
            }
            // A signal that interrupts the poll only sends the loop round again; any other failure
            // ends it, and run() releases the waiters.
            if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                // One read resets the counter, so three posts in a row cost one wake-up, and the
                // next swap takes all three items.
                std::uint64_t count = 0;
                (void)!::read(wake, &count, sizeof count);
            }
        }
    }

    void dropSettledMatches() {
        std::erase_if(pending, [](PendingMatch& match) { return match.waiter->settled(); });
    }

    // Code 2 makes await() throw `refused`. The entries stay in the list until
    // dropSettledMatches() removes them.
    void failWaits() {
        for (auto& match : pending) match.waiter->fill(Response{2, {}});
    }

    // In process 4321 the first token is "wexlo4321_1". Letters, digits and the underscore are all
    // that an object path element allows. Loop thread only, as the counter has no lock.
    std::string nextToken() { return "wexlo" + std::to_string(::getpid()) + "_" + std::to_string(++tokens); }

    // Listens on the Request path, then makes the call; the returned waiter
    // hears the Response. Loop thread.
    std::shared_ptr<Waiter> request(const std::string& method, const std::function<void(sdbus::MethodCall&, Vardict&)>& fill) {
        if (portalLeft) throw GlobalShortcutsError(Code::unavailable, "The desktop portal left the bus.");
        auto waiter = std::make_shared<Waiter>();
        const auto token = nextToken();
        const auto expected = objectPath("request", uniqueName, token);
        PendingMatch match{waiter, {}};
        // Each path gets its own slot in the same match, so both listeners end together. The
        // handler holds the waiter weakly and does not keep it alive once the match and the caller
        // have let go.
        const auto listen = [&](const std::string& path) {
            match.slots.push_back(connection->addMatch(
                "type='signal',sender='" + owner + "',interface='" + kRequest + "',member='Response',path='" + path + "'",
                [this, weak = std::weak_ptr(waiter)](sdbus::Message& message) {
                    if (message.getSender() != owner) return;
                    const auto target = weak.lock();
                    if (!target) return;
                    Response response;
                    try {
                        message >> response.code >> response.results;
                    } catch (const sdbus::Error&) {
                        // A malformed Response still has to end the wait, so it is turned into a
                        // failure. Building a new value also discards anything already read.
                        response = Response{2, {}};
                    }
                    target->fill(std::move(response));
                }));
        };
        // Has to come before the call: a portal may answer quickly, and a Response sent with no
        // match in place would be lost.
        listen(expected);
        auto call = portal->createMethodCall(kShortcuts, method);
        // The token is what makes the portal put its Request at the expected path.
        Vardict callOptions{{"handle_token", sdbus::Variant(token)}};
        // The callback appends the method's leading arguments and may add options; the options go
        // in last, after it.
        fill(call, callOptions);
        call << callOptions;
        sdbus::ObjectPath handle;
        try {
            // Blocks the loop thread until the reply. A throw from here destroys the local match,
            // which ends its listening and leaves nothing in `pending`.
            auto reply = portal->callMethod(call, micros(options.callTimeout));
            reply >> handle;
        } catch (const sdbus::Error& failure) {
            throw GlobalShortcutsError(Code::busFailure, "The desktop portal refused " + method + ": " + failure.getMessage());
        }
        // A portal older than the path rule names another Request.
        if (std::string(handle) != expected) listen(handle);
        pending.push_back(std::move(match));
        return waiter;
    }

    // Waits for the Response on the caller's thread.
    Vardict await(const std::shared_ptr<Waiter>& waiter, const std::string& method) {
        // Fixed once, so that spurious wake-ups do not lengthen the wait.
        const auto deadline = std::chrono::steady_clock::now() + options.responseTimeout;
        Response response;
        {
            WexBase::UnfairUniqueLock held(waiter->lock);
            while (!waiter->response) {
                if (waiter->changed.wait_until(held, deadline) == std::cv_status::timeout) break;
            }
            // Looked at again after a timeout, because a Response that arrived right at the
            // deadline still counts.
            if (!waiter->response) {
                waiter->abandoned = true;
                throw GlobalShortcutsError(Code::timedOut, "The desktop portal did not answer " + method + " in time.");
            }
            response = *waiter->response;
        }
        if (response.code == 1) throw GlobalShortcutsError(Code::refused, method + " was cancelled on the desktop.");
        if (response.code != 0) throw GlobalShortcutsError(Code::refused, "The desktop portal ended " + method + ".");
        return response.results;
    }

    // Loop thread.
    void closeSession() {
        if (session.empty()) return;
        // Forgets the session before the call, so its Activated signals are ignored from here on,
        // even if closing fails.
        const auto closing = std::exchange(session, std::string());
        try {
            auto proxy = sdbus::createProxy(*connection, options.busName, closing);
            auto call = proxy->createMethodCall(kSession, "Close");
            (void)proxy->callMethod(call, micros(options.callTimeout));
        } catch (const sdbus::Error&) {
            // A session the portal no longer has is closed already.
        }
    }

    void ownerChanged(sdbus::Message& message) {
        if (message.getSender() != "org.freedesktop.DBus" || portalLeft) return;
        std::string name, previous, next;
        try {
            message >> name >> previous >> next;
        } catch (const sdbus::Error&) {
            return;
        }
        // Only the loss of the owner found by open() matters. A change whose previous owner is
        // some other name is ignored.
        if (name != options.busName || previous != owner) return;
        portalLeft = true;
        // The state is settled before `lost` runs: no session is left and no caller is still
        // waiting. The callback may destroy the portal object, since the thread holds its own
        // share of this state.
        session.clear();
        failWaits();
        logger().notice("The desktop portal left the bus; its shortcuts are no longer bound");
        if (options.lost) options.lost();
    }

    void activatedSignal(sdbus::Message& message) {
        if (portalLeft || message.getSender() != owner) return;
        sdbus::ObjectPath sessionHandle;
        std::string id;
        try {
            message >> sessionHandle >> id;
        } catch (const sdbus::Error&) {
            return;
        }
        // Filters out a press that belongs to a session bind() has since replaced, and any press
        // while there is no session.
        if (session.empty() || std::string(sessionHandle) != session) return;
        if (options.activated) options.activated(id);
    }
};

// For sender ":1.42", kind "request" and token "wexlo4321_1" the result ends in
// "/request/1_42/wexlo4321_1".
std::string GlobalShortcutsPortal::objectPath(const std::string& kind, const std::string& uniqueName,
                                              const std::string& token) {
    std::string sender = uniqueName.starts_with(':') ? uniqueName.substr(1) : uniqueName;
    for (auto& character : sender) {
        if (character == '.') character = '_';
    }
    return std::string(kPortalPath) + "/" + kind + "/" + sender + "/" + token;
}

std::unique_ptr<GlobalShortcutsPortal> GlobalShortcutsPortal::open(Options options) {
    auto impl = std::make_shared<Impl>();
    impl->options = std::move(options);
    try {
        impl->connection = sdbus::createSessionBusConnection();
    } catch (const sdbus::Error& failure) {
        throw GlobalShortcutsError(Code::unavailable, "There is no session bus: " + failure.getMessage());
    }
    const auto& busName = impl->options.busName;
    try {
        impl->portal = sdbus::createProxy(*impl->connection, busName, kPortalPath);
        if (!impl->options.appId.empty()) {
            try {
                impl->portal->callMethod("Register").onInterface(kRegistry).withArguments(impl->options.appId, Vardict{})
                    .withTimeout(micros(impl->options.callTimeout));
            } catch (const sdbus::Error&) {
                // An older portal has no registry; it takes the id from the process's unit, if at all.
            }
        }
        sdbus::Variant version;
        // Starts the portal when the bus can; fails when it has no such interface.
        impl->portal->callMethod("Get").onInterface(kProperties).withArguments(std::string(kShortcuts), std::string("version"))
            .withTimeout(micros(impl->options.callTimeout)).storeResultsTo(version);
        if (!version.containsValueOfType<std::uint32_t>()) {
            throw GlobalShortcutsError(Code::unavailable, "The desktop portal gives no version of " + std::string(kShortcuts) + ".");
        }
        impl->version = version.get<std::uint32_t>();
        auto bus = sdbus::createProxy(*impl->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
        // Asked after the version call, which may have started the portal; only then is there sure
        // to be an owner to name.
        bus->callMethod("GetNameOwner").onInterface("org.freedesktop.DBus").withArguments(busName)
            .withTimeout(micros(impl->options.callTimeout)).storeResultsTo(impl->owner);
        impl->uniqueName = impl->connection->getUniqueName();
    } catch (const sdbus::Error& failure) {
        throw GlobalShortcutsError(Code::unavailable,
                                   "The desktop portal does not offer " + std::string(kShortcuts) + ": " + failure.getMessage());
    }
    // The handlers take a raw pointer because Impl owns the slots; a shared pointer here would
    // form a cycle and keep Impl alive forever.
    impl->ownerMatch = impl->connection->addMatch(
        "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
            busName + "'",
        [raw = impl.get()](sdbus::Message& message) { raw->ownerChanged(message); });
    impl->activatedMatch = impl->connection->addMatch(
        "type='signal',sender='" + impl->owner + "',interface='" + kShortcuts + "',member='Activated',path='" + kPortalPath + "'",
        [raw = impl.get()](sdbus::Message& message) { raw->activatedSignal(message); });
    // Non-blocking, so reading the counter can never hold up the loop.
    impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (impl->wake < 0) throw GlobalShortcutsError(Code::busFailure, "No event descriptor for the portal's thread.");
    // The thread keeps what it runs on: a portal dropped from `activated` ends after it.
    impl->thread = std::thread([self = impl] { self->run(); });
    // The constructor is private, which rules out std::make_unique.
    return std::unique_ptr<GlobalShortcutsPortal>(new GlobalShortcutsPortal(std::move(impl)));
}

GlobalShortcutsPortal::GlobalShortcutsPortal(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlobalShortcutsPortal::~GlobalShortcutsPortal() {
    auto& impl = *impl_;
    // A thread cannot join itself. Detaching leaves the last share of Impl with the thread, which
    // sees `stopping` once the callback returns.
    if (impl.onLoopThread()) {
        // Called from `activated`: the loop ends on its own after it.
        impl.stopping = true;
        impl.thread.detach();
        return;
    }
    try {
        impl.onLoop<void>([&impl] { impl.closeSession(); });
    } catch (const GlobalShortcutsError&) {
        // A loop that no longer runs closes nothing: the bus ends the session with the connection.
    }
    impl.stopping = true;
    // The empty item only wakes the poll, which might otherwise sleep on without noticing
    // `stopping`.
    impl.post([] {});
    if (impl.thread.joinable()) impl.thread.join();
    // Slots go before the connection.
    impl.pending.clear();
    impl.activatedMatch.reset();
    impl.ownerMatch.reset();
}

// Needs no lock: open() writes the value before the thread starts, and it does not change
// afterwards.
std::uint32_t GlobalShortcutsPortal::version() const { return impl_->version; }

std::vector<BoundShortcut> GlobalShortcutsPortal::bind(const std::vector<Shortcut>& shortcuts) {
    auto& impl = *impl_;
    // The old session goes first, so a failure further down leaves the earlier shortcuts unbound
    // too.
    impl.onLoop<void>([&impl] { impl.closeSession(); });
    if (shortcuts.empty()) return {};

    std::string sessionToken;
    // onLoop() returns as soon as the call is made, and await() then blocks only the caller. The
    // later bind step works the same way, and each wait has a responseTimeout of its own.
    const auto created = impl.onLoop<std::shared_ptr<Waiter>>([&] {
        return impl.request("CreateSession", [&](sdbus::MethodCall&, Vardict& callOptions) {
            // A second token, separate from the request's: if the request took number 7, the
            // session gets 8.
            sessionToken = impl.nextToken();
            callOptions.emplace("session_handle_token", sdbus::Variant(sessionToken));
        });
    });
    const auto results = impl.await(created, "CreateSession");
    const auto session = textOf(results, "session_handle");
    if (!session) throw GlobalShortcutsError(Code::refused, "The desktop portal made no shortcuts session.");

    ShortcutList list;
    for (const auto& shortcut : shortcuts) {
        Vardict properties{{"description", sdbus::Variant(shortcut.description)}};
        if (shortcut.preferredTrigger) properties.emplace("preferred_trigger", sdbus::Variant(*shortcut.preferredTrigger));
        list.emplace_back(shortcut.id, std::move(properties));
    }
    const auto bound = impl.onLoop<std::shared_ptr<Waiter>>([&] {
        // Stored before the call, so that if binding is refused the next bind() or the destructor
        // still closes this session.
        impl.session = *session;
        return impl.request("BindShortcuts", [&](sdbus::MethodCall& call, Vardict&) {
            call << sdbus::ObjectPath(*session) << list << std::string();
        });
    });
    return boundFrom(impl.await(bound, "BindShortcuts"));
}

std::vector<BoundShortcut> GlobalShortcutsPortal::list() {
    auto& impl = *impl_;
    // The return type is spelled out because the lambda returns both nullptr and a shared pointer.
    // A null waiter means there is no session to ask about.
    const auto waiter = impl.onLoop<std::shared_ptr<Waiter>>([&]() -> std::shared_ptr<Waiter> {
        if (impl.session.empty()) return nullptr;
        return impl.request("ListShortcuts", [&](sdbus::MethodCall& call, Vardict&) { call << sdbus::ObjectPath(impl.session); });
    });
    if (!waiter) return {};
    return boundFrom(impl.await(waiter, "ListShortcuts"));
}

std::optional<std::string> GlobalShortcutsPortal::trigger(int code, Modifiers modifiers) {
    // Built on the first call and shared after that; the language makes this initialisation safe
    // between threads.
    static const std::map<int, std::string> names = [] {
        std::map<int, std::string> table;
        // Key codes follow the rows of the keyboard, not the alphabet, so the array supplies the
        // order: KEY_C is at index 2 and gives 'c'.
        const int letters[] = {KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
                               KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
        for (int index = 0; index < 26; ++index) table[letters[index]] = std::string(1, static_cast<char>('a' + index));
        const int digits[] = {KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9};
        for (int index = 0; index < 10; ++index) table[digits[index]] = std::string(1, static_cast<char>('0' + index));
        // Listed one by one because the codes are not contiguous: KEY_F11 does not follow KEY_F10.
        // Index 10 gives "F11".
        const int functions[] = {KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11, KEY_F12};
        for (int index = 0; index < 12; ++index) table[functions[index]] = "F" + std::to_string(index + 1);
        const std::pair<int, const char*> named[] = {
            {KEY_ESC, "Escape"},       {KEY_TAB, "Tab"},         {KEY_ENTER, "Return"},     {KEY_SPACE, "space"},
            {KEY_BACKSPACE, "BackSpace"}, {KEY_DELETE, "Delete"}, {KEY_INSERT, "Insert"},   {KEY_HOME, "Home"},
            {KEY_END, "End"},          {KEY_PAGEUP, "Page_Up"},  {KEY_PAGEDOWN, "Page_Down"}, {KEY_LEFT, "Left"},
            {KEY_RIGHT, "Right"},      {KEY_UP, "Up"},           {KEY_DOWN, "Down"},        {KEY_MINUS, "minus"},
            {KEY_EQUAL, "equal"},      {KEY_COMMA, "comma"},     {KEY_DOT, "period"},       {KEY_SLASH, "slash"},
            {KEY_SEMICOLON, "semicolon"}, {KEY_APOSTROPHE, "apostrophe"}, {KEY_GRAVE, "grave"},
            {KEY_LEFTBRACE, "bracketleft"}, {KEY_RIGHTBRACE, "bracketright"}, {KEY_BACKSLASH, "backslash"},
        };
        for (const auto& [key, name] : named) table[key] = name;
        return table;
    }();
    const auto found = names.find(code);
    if (found == names.end()) return std::nullopt;
    std::string text;
    // The order is fixed, so equal input gives equal text: KEY_A with control and shift is
    // "SHIFT+CTRL+a". The letter stays lower case even with shift.
    if (modifiers.shift) text += "SHIFT+";
    if (modifiers.control) text += "CTRL+";
    if (modifiers.alt) text += "ALT+";
    if (modifiers.logo) text += "LOGO+";
    return text + found->second;
}

} // namespace platform::shortcuts
