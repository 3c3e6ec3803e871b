/*
 * Follows the MPRIS media players on the D-Bus session bus and presents them through
 * MediaRemote-style calls and notifications. Signals and call replies arrive on the bus event
 * loop, change the player table under one lock and queue notifications, which are posted after the
 * lock is released. Queries copy what they need under the same lock and answer on the caller's
 * queue; commands are planned from the stored state and sent to the player's proxy. A player stays
 * hidden until its first reads have ended, well or badly. Teardown has a fixed order: retries,
 * event loop, match rules, proxies, connection.
 */
#include "platform/mediaremote/MprisMediaRemote.hpp"

#include "platform/mediaremote/MediaRemoteNames.hpp"
#include "platform/mediaremote/MprisMapping.hpp"

#include "platform/dbus/BusLoop.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/host/HostInfo.hpp"
#include "platform/host/MachineID.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace platform::mediaremote {

namespace {

constexpr auto kBus = "org.freedesktop.DBus";
constexpr auto kBusPath = "/org/freedesktop/DBus";
constexpr auto kProperties = "org.freedesktop.DBus.Properties";
constexpr auto kRoot = "org.mpris.MediaPlayer2";
constexpr auto kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr auto kPlayerPath = "/org/mpris/MediaPlayer2";
// The trailing dot matters: the bare name without a further element is not a player's name.
constexpr std::string_view kNamePrefix = "org.mpris.MediaPlayer2.";
// Each client here has a single player, so every path is made with this one name.
constexpr auto kPlayerName = "MediaPlayer2";
// This application's own id, hashed with the machine id for the device identifier.
constexpr std::array<std::uint8_t, 16> kApplicationID{0x57, 0x65, 0x78, 0x6c, 0x6f, 0x4d, 0x52, 0x4f,
                                                      0x9a, 0x31, 0x4e, 0x2d, 0xb0, 0x7c, 0x61, 0x15};
// The 11,323 days from 1 January 1970 to 1 January 2001, times 86,400 seconds.
constexpr double kSecondsFrom1970To2001 = 978307200;

using Properties = std::map<std::string, sdbus::Variant>;

// A refused or failed GetAll is asked again after 100 ms, 200 ms, 400 ms and
// 800 ms; the player counts as read (with what came) after the last.
constexpr int kReadAttempts = 5;
constexpr std::chrono::milliseconds kFirstRetryDelay{100};

// A player's signals past kSignalBudget in kBudgetWindow (2,000 a second) are
// a flood: the bus stops sending them for a pause, after which the player is
// read afresh. The pause doubles, up to kLongestMutePause, while the player
// floods again as soon as it is heard, and is short again once it did not.
// Far above what a player needs: a storm of 1,000 changes a second is followed.
constexpr int kSignalBudget = 200;
constexpr std::chrono::milliseconds kBudgetWindow{100};
constexpr std::chrono::milliseconds kFirstMutePause{1000};
constexpr std::chrono::milliseconds kLongestMutePause{8000};

// The signals of one player: its PropertiesChanged and Seeked, from its connection only.
std::string signalRule(const std::string& owner) {
    // The rule names the sender and path but no interface, so playerSignal sorts the signals out
    // itself. The same text goes to addMatch, RemoveMatch and AddMatch; the bus finds a rule to
    // remove by its content, so the three must keep using this one function.
    return "type='signal',sender='" + owner + "',path='/org/mpris/MediaPlayer2'";
}

// The interface of a property this layer follows; null for any other name,
// so that what a player names cannot grow what is kept or asked for it.
const char* interfaceOfProperty(std::string_view name) {
    // These lists decide which invalidated properties are read again and which Can names apply
    // stores. A property newly handled in apply also needs its name here, or its invalidations are
    // ignored.
    static constexpr std::string_view kRootProperties[] = {"Identity", "DesktopEntry"};
    static constexpr std::string_view kPlayerProperties[] = {
        "PlaybackStatus", "Rate",    "LoopStatus", "Shuffle",   "MinimumRate", "MaximumRate",   "Metadata",
        "Position",       "CanPlay", "CanPause",   "CanSeek",   "CanGoNext",   "CanGoPrevious", "CanControl"};
    if (std::find(std::begin(kRootProperties), std::end(kRootProperties), name) != std::end(kRootProperties))
        return kRoot;
    if (std::find(std::begin(kPlayerProperties), std::end(kPlayerProperties), name) != std::end(kPlayerProperties))
        return kPlayer;
    return nullptr;
}

// A proxy with the count of its calls still waiting for an answer: a proxy
// ends its pending calls unanswered, so one is dropped only once none waits.
struct ProxyHandle {
    std::shared_ptr<sdbus::IProxy> proxy;
    // Shared between copies of the handle, so the copy kept in the retired list sees calls that
    // were started through another copy.
    std::shared_ptr<std::atomic<int>> pending = std::make_shared<std::atomic<int>>(0);
    explicit operator bool() const { return proxy != nullptr; }
};

// What a property change touched, to choose the notifications.
enum Change : unsigned {
    // The values are bits: apply returns them, applyAll joins them with |, and postChanges tests
    // them one by one.
    kNothing = 0,
    kStatus = 1,
    kInfo = 2,
    kCommands = 4,
    kDisplayName = 8,
    // The client object must be made again; applyAll does so once after all properties are in.
    kClient = 16,
    // Chooses no notification of its own. It only keeps postChanges from attaching the content
    // item, since the artwork may no longer be the same.
    kTrack = 32,
};

std::optional<std::string> textOf(const sdbus::Variant& value) {
    if (value.containsValueOfType<std::string>()) return boundedText(value.get<std::string>());
    return std::nullopt;
}

// NaN and infinity count as absent. A NaN kept in the state would compare unequal to itself, so
// each repeat of the property would look like a change.
std::optional<double> finiteOf(const sdbus::Variant& value) {
    if (!value.containsValueOfType<double>()) return std::nullopt;
    const auto number = value.get<double>();
    return std::isfinite(number) ? std::optional(number) : std::nullopt;
}

// Players differ in the number type they send for lengths and positions, so each integer width is
// accepted, and then a double.
std::optional<std::int64_t> integerOf(const sdbus::Variant& value) {
    if (value.containsValueOfType<std::int64_t>()) return value.get<std::int64_t>();
    if (value.containsValueOfType<std::int32_t>()) return value.get<std::int32_t>();
    if (value.containsValueOfType<std::uint32_t>()) return value.get<std::uint32_t>();
    if (value.containsValueOfType<std::uint64_t>()) {
        const auto number = value.get<std::uint64_t>();
        // A value above INT64_MAX is refused, since the cast would turn it into a negative number.
        if (number <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(number);
        return std::nullopt;
    }
    // The limit lies below 2^63 (about 9.22e18), so the cast stays in range. The fraction is cut
    // off: 1500.9 becomes 1500.
    if (const auto number = finiteOf(value); number && std::fabs(*number) < 9e18)
        return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

// Accepts a list or, from players that send just one artist, a plain string, which becomes a list
// of one. A value of another type gives an empty list.
std::vector<std::string> textsOf(const sdbus::Variant& value) {
    std::vector<std::string> texts;
    if (value.containsValueOfType<std::vector<std::string>>()) {
        for (auto& text : value.get<std::vector<std::string>>()) {
            // Checked before adding, so the list ends at exactly the maximum and the remaining
            // entries are dropped.
            if (texts.size() == kMaximumListEntries) break;
            texts.push_back(boundedText(std::move(text)));
        }
    } else if (auto text = textOf(value)) {
        texts.push_back(std::move(*text));
    }
    return texts;
}

// Each entry is read within its own try, so one malformed value costs only its own field. Keys not
// named here are skipped, and fields without a usable value stay absent.
MprisTrack parseMetadata(const Properties& metadata) {
    MprisTrack track;
    for (const auto& [key, value] : metadata) {
        try {
            if (key == "mpris:trackid") {
                // The id is accepted as an object path or as plain text, and the flag remembers
                // which it was.
                if (value.containsValueOfType<sdbus::ObjectPath>()) {
                    track.trackId = std::string(value.get<sdbus::ObjectPath>());
                    track.trackIdIsObjectPath = true;
                } else {
                    track.trackId = textOf(value);
                }
                // The reserved "no track" id is turned into an absent id, so later comparisons see
                // it the same way as a player that sends none.
                if (track.trackId == kNoTrack) {
                    track.trackId.reset();
                    track.trackIdIsObjectPath = false;
                }
            } else if (key == "xesam:title") {
                track.title = textOf(value);
            } else if (key == "xesam:album") {
                track.album = textOf(value);
            } else if (key == "xesam:artist") {
                track.artists = textsOf(value);
            } else if (key == "xesam:url") {
                track.url = textOf(value);
            } else if (key == "mpris:artUrl") {
                track.artUrl = textOf(value);
            } else if (key == "mpris:length") {
                const auto length = integerOf(value);
                // A length of zero or less is treated as unknown rather than as a track of no
                // duration.
                if (length && *length > 0) track.lengthMicroseconds = length;
            }
        } catch (const sdbus::Error&) {
            // A value that does not read as its type is left out.
        }
    }
    return track;
}

// "org.mpris.MediaPlayer2.vlc.instance42" -> "vlc".
std::string nameSuffix(const std::string& name) {
    // Needs a name that starts with kNamePrefix: substr throws when the name is shorter than the
    // offset. Callers have passed isPlayerName first.
    auto suffix = name.substr(kNamePrefix.size());
    if (const auto instance = suffix.find(".instance"); instance != std::string::npos) suffix.resize(instance);
    return suffix;
}

// At least one character must follow the prefix. Names beginning with playerctld are left out
// because that daemon stands in for other players, which would then be listed twice.
bool isPlayerName(const std::string& name) {
    if (name.size() <= kNamePrefix.size() || name.compare(0, kNamePrefix.size(), kNamePrefix) != 0) return false;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    return nameSuffix(name).rfind("playerctld", 0) != 0;
}

WexBase::DomainError error(CommandStatus status, std::string description) {
    return lookupError(static_cast<std::int64_t>(status), std::move(description));
}

// Besides choosing the status reported for a command, this steers retryLater: noSuchPlayer and
// unsupportedCommand end the retries of a read, while a timeout or another error is tried again.
CommandStatus statusForError(const sdbus::Error& failure) {
    const auto& name = failure.getName();
    // Timeouts come under several error names, and some are recognised only by their message text.
    if (name == "org.freedesktop.DBus.Error.NoReply" || name == "org.freedesktop.DBus.Error.Timeout" ||
        name == "org.freedesktop.DBus.Error.TimedOut" || failure.getMessage().find("timed out") != std::string::npos)
        return CommandStatus::timedOut;
    if (name == "org.freedesktop.DBus.Error.ServiceUnknown" || name == "org.freedesktop.DBus.Error.NameHasNoOwner" ||
        name == "org.freedesktop.DBus.Error.Disconnected")
        return CommandStatus::noSuchPlayer;
    if (name == "org.freedesktop.DBus.Error.UnknownMethod" || name == "org.freedesktop.DBus.Error.NotSupported" ||
        name == "org.freedesktop.DBus.Error.UnknownProperty" || name == "org.freedesktop.DBus.Error.PropertyReadOnly")
        return CommandStatus::unsupportedCommand;
    return CommandStatus::playerError;
}

// The player's current item: its info (artwork not included) anchored where the state has it.
MRContentItem contentItem(const MprisPlayerState& state, const MprisItemIdentity& identity) {
    return MRContentItem{.identifier = identity.identifier,
                         .nowPlayingInfo = nowPlayingInfo(state, identity),
                         .elapsedTimeTimestamp = state.anchorTime};
}

// Computes the identity afresh from a copied state, so it needs neither the lock nor a Player.
// Code that holds the lock can use the cached identityOf instead.
MRContentItem contentItem(const MprisPlayerState& state, const std::string& bundle) {
    return contentItem(state, itemIdentity(state.track, bundle));
}

// Seconds since the start of 2001, with fractions: a system clock at 978307201 seconds after 1970
// gives 1.
double systemNow() {
    const auto since1970 = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return since1970 - kSecondsFrom1970To2001;
}

// The layers destroyed from their own bus thread whose loop has not ended yet.
struct DeferredEnds {
    WexBase::UnfairLock lock;
    std::condition_variable_any changed;
    // Raised before a deferred end is handed over and lowered only after the layer is deleted, so
    // zero means that none is left.
    int underWay WEX_GUARDED_BY(lock) = 0;
};

DeferredEnds& deferredEnds() {
    // Never destroyed: an end under way may finish during exit.
    static auto* ends = new DeferredEnds;
    return *ends;
}

} // namespace

// Accepts 1 to 255 ASCII characters: first a letter, digit or underscore, then also dots and
// hyphens. "org.gnome.Music" passes; ".hidden" fails on its first character and "a/b" on the
// slash. The ranges are compared directly, so the locale has no influence.
bool isValidDesktopID(std::string_view id) {
    if (id.empty() || id.size() > 255) return false;
    auto plain = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    };
    if (!plain(id.front())) return false;
    return std::all_of(id.begin() + 1, id.end(), [&](char c) { return plain(c) || c == '.' || c == '-'; });
}

// The whole state and bus side of the layer. Handlers and retries capture a plain pointer to it,
// so stop() must have ended the event loop and the retries before it is destroyed. Methods marked
// WEX_REQUIRES(lock) expect the lock held, and flush expects it free.
struct MprisMediaRemote::Impl {
    // One bus connection that owns at least one player name. Several names of the same connection
    // share one Player, which goes away with the last of them.
    struct Player {
        // The unique connection name, equal to the key in the players map. It is empty only in an
        // entry that nameOwnerChanged has just created, which is how that method recognises a new
        // player.
        std::string owner;
        // Must not be empty when makeClient runs, because that falls back to the first name.
        std::set<std::string> names;
        // Taken from the shared sequence; decides between players when none has started playing,
        // and orders the client list.
        std::uint64_t appeared = 0;
        // The sequence number of the last change to Playing, or 0 if there was none. Pausing does
        // not reset it, so the player heard last stays the system player.
        std::uint64_t startedPlaying = 0;
        // The first reads still to end; the player becomes ready when this reaches zero.
        int pendingReads = 0;
        // Until this is set, queries do not find the player and its changes post nothing.
        bool ready = false;
        std::int32_t pid = 0;
        std::optional<std::string> identity;
        std::optional<std::string> desktopEntry;
        MprisPlayerState state;
        // Null until first made. It is replaced and never edited, so a reference already given to
        // a caller stays as it was, and pathOf can notice a new client by its pointer.
        MRNowPlayingClientRef client;
        ProxyHandle proxy;
        // Re-reads of invalidated properties in flight, at most one per
        // property: true when another invalidation came meanwhile, so that
        // one more read follows when this one ends.
        std::map<std::string, bool, std::less<>> rereads;
        // The player's signals (signalRule); the bus holds the rule back while muted.
        sdbus::Slot signals;
        bool muted = false;
        std::chrono::steady_clock::time_point budgetStart{};
        int budgetSignals = 0;
        // When the last mute ended. A new flood within one second of it doubles the pause.
        std::chrono::steady_clock::time_point heardAgain{};
        std::chrono::milliseconds mutePause = kFirstMutePause;
        // Made again only when what they are made of changes, not per change
        // of state: the item's identity (two digests) with the track and
        // name it is of, and the player's path with its client.
        MprisTrack identityTrack;
        std::string identityBundle;
        std::optional<MprisItemIdentity> cachedIdentity;
        // Filled on demand by pathOf, which takes a const Player; hence mutable.
        mutable MRPlayerPathRef path;
    };

    Options options;
    // Not owned: either the center given in the options or the default one.
    platform::dispatch::NotificationCenter* center;
    // Set in the constructor before start() and not changed afterwards, which is why it is read
    // without the lock. The same holds for the device.
    MROriginRef origin;
    MRPairedDeviceRef device;
    // Artwork is loaded here and not in the reply handler, where a slow load would hold up the
    // signals and replies of all players.
    platform::dispatch::DispatchQueue artworkQueue{"MprisArtwork", {.width = 2}};
    // Runs the delayed retries of refused reads.
    platform::dispatch::DispatchQueue retryQueue{"MprisRetry"};

    std::unique_ptr<sdbus::IConnection> connection;
    // Runs the connection's event loop; it ends when stop() leaves the loop
    // or when the bus goes away.
    std::optional<platform::dbus::BusLoop> eventLoop;
    // The bus daemon's own object, asked for names, owners, process ids and match rules.
    ProxyHandle busProxy;
    // Registrations that live as long as the layer. Each player's own rule is in its Player
    // instead.
    std::vector<sdbus::Slot> slots;

    mutable WexBase::UnfairLock lock;
    // Keyed by unique connection name, the same text a signal gives as its sender. Map nodes do
    // not move, so pointers to players stay valid while others come and go.
    std::map<std::string, Player> players WEX_GUARDED_BY(lock);
    // Proxies of players that left, kept until their pending calls have answered.
    std::vector<ProxyHandle> retired WEX_GUARDED_BY(lock);
    // One counter for both arrivals and starts of playback. It is raised before use, so the first
    // number is 1 and 0 can mean never.
    std::uint64_t sequence WEX_GUARDED_BY(lock) = 0;
    bool wantsOrigins WEX_GUARDED_BY(lock) = false;
    bool wantsNowPlaying WEX_GUARDED_BY(lock) = false;
    bool wantsCommands WEX_GUARDED_BY(lock) = false;
    // Notifications queued under the lock, in the order of the changes, until flush posts them.
    std::vector<platform::dispatch::Notification> outbox WEX_GUARDED_BY(lock);
    // Retries not run yet; cancelled when the layer stops.
    std::map<std::uint64_t, platform::dispatch::WorkItem> retries WEX_GUARDED_BY(lock);
    std::uint64_t nextRetry WEX_GUARDED_BY(lock) = 0;
    // Checked under the lock before a retry is stored, so none can be added after stop() has taken
    // the list.
    bool stopping WEX_GUARDED_BY(lock) = false;

    // The options can supply another clock. Anchors are written and extrapolated with this same
    // time, so the two must not be mixed with another source.
    double now() const { return options.now ? options.now() : systemNow(); }

    // --- handles

    MRNowPlayingClientRef makeClient(const Player& player) const {
        std::string bundle;
        if (player.desktopEntry && isValidDesktopID(*player.desktopEntry)) {
            bundle = *player.desktopEntry;
        } else {
            // The plain name, when the owner has one, names the player best.
            const auto plain = std::find_if(player.names.begin(), player.names.end(), [](const std::string& name) {
                // The search starts behind the prefix. With the names ending in "abc.instance7"
                // and "xyz", the second is chosen and the bundle becomes "xyz"; if all have an
                // instance part, the first name is used with that part cut off.
                return name.find(".instance", kNamePrefix.size()) == std::string::npos;
            });
            bundle = nameSuffix(plain != player.names.end() ? *plain : *player.names.begin());
        }
        return std::make_shared<const MRNowPlayingClient>(MRNowPlayingClient{.key = player.owner,
                                                                             .bundleIdentifier = bundle,
                                                                             .displayName = player.identity,
                                                                             .processIdentifier = player.pid});
    }

    MRPlayerPathRef pathOf(const Player& player) const WEX_REQUIRES(lock) {
        // Compares the client by pointer: the path is made once per client object and then shared
        // by notifications and queries.
        if (!player.path || player.path->client != player.client)
            player.path = MRNowPlayingPlayerPathCreate(origin, player.client, kPlayerName);
        return player.path;
    }

    // Needs a client to have been made. The reference points into the player, so it is good only
    // while the lock is held and until the next call for the same player.
    const MprisItemIdentity& identityOf(Player& player) WEX_REQUIRES(lock) {
        const auto& bundle = player.client->bundleIdentifier ? *player.client->bundleIdentifier : player.owner;
        if (!player.cachedIdentity || player.identityTrack != player.state.track || player.identityBundle != bundle) {
            player.cachedIdentity = itemIdentity(player.state.track, bundle);
            player.identityTrack = player.state.track;
            player.identityBundle = bundle;
        }
        return *player.cachedIdentity;
    }

    // Chooses the ready player that started playing last, and among those that never played, the
    // one that appeared last. Null when no player is ready.
    const Player* systemPlayerLocked() const WEX_REQUIRES(lock) {
        const Player* best = nullptr;
        for (const auto& [owner, player] : players) {
            if (!player.ready) continue;
            // Pairs compare their first members first: a player with start 5 and arrival 1 wins
            // over one with start 0 and arrival 3.
            if (!best || std::pair(player.startedPlaying, player.appeared) > std::pair(best->startedPlaying, best->appeared))
                best = &player;
        }
        return best;
    }

    // A path without a client means whichever player is the system player now. A path of another
    // origin, or of a player that left or is not ready, gives null.
    Player* playerLocked(const MRPlayerPathRef& path) WEX_REQUIRES(lock) {
        if (!path || !MROriginEqualToOrigin(path->origin, origin)) return nullptr;
        // The cast only takes off the const added by the shared lookup; the players in the map are
        // not const.
        if (!path->client) return const_cast<Player*>(systemPlayerLocked());
        const auto found = players.find(path->client->key);
        return found == players.end() || !found->second.ready ? nullptr : &found->second;
    }

    Player* playerLocked(const MRNowPlayingClientRef& client) WEX_REQUIRES(lock) {
        // Unlike a path without a client, a missing client does not stand for the system player.
        if (!client) return nullptr;
        const auto found = players.find(client->key);
        return found == players.end() || !found->second.ready ? nullptr : &found->second;
    }

    // --- notifications

    // What a change carries beyond its player: the playback state, and the
    // item when the change kept the track (so its artwork stays as it was).
    struct Carried {
        std::optional<std::uint32_t> state;
        MRContentItemRef item;
    };

    // Queues `name` when it is wanted, with `info`: the user info of
    // `player` and `carried`, made by the first wanted notification that
    // shares it.
    void post(std::string_view name, SharedUserInfo& info, const Player* player, const Carried& carried = {})
        WEX_REQUIRES(lock) {
        if (!isWantedNotification(name, wantsOrigins, wantsNowPlaying, wantsCommands)) return;
        // Made only when a first wanted notification needs it. The caller keeps info across
        // several posts, so it must not reuse it for another player or other carried values.
        if (!info) info = userInfo(player, carried);
        outbox.push_back(platform::dispatch::Notification{.name = std::string(name), .userInfo = std::nullopt, .object = info});
    }

    // Built under the lock at the time of the change, so observers see the values as they were
    // then, even if the players change before delivery.
    SharedUserInfo userInfo(const Player* player, const Carried& carried) WEX_REQUIRES(lock) {
        auto info = std::make_shared<UserInfo>();
        info->emplace(kMRMediaRemoteOriginUserInfoKey, origin);
        if (player) {
            info->emplace(kMRNowPlayingClientUserInfoKey, player->client);
            info->emplace(kMRNowPlayingPlayerPathUserInfoKey, pathOf(*player));
        }
        // Names the system player too, which may be a different one from the player that changed.
        if (const auto* active = systemPlayerLocked()) info->emplace(kMROriginActiveNowPlayingPlayerPathUserInfoKey, pathOf(*active));
        if (carried.state) info->emplace(kMRMediaRemotePlaybackStateUserInfoKey, static_cast<std::int64_t>(*carried.state));
        if (carried.item) info->emplace(kMRNowPlayingContentItemUserInfoKey, carried.item);
        return info;
    }

    // Posts what the last change queued, outside the lock: an observer on the
    // posting thread may call back in. Only the bus thread changes state and
    // flushes, so notifications keep the order of the changes.
    void flush() WEX_EXCLUDES(lock) {
        std::vector<platform::dispatch::Notification> ready;
        {
            // Swapping keeps the lock short and leaves the outbox empty, so no notification is
            // posted twice.
            WexBase::UnfairLockGuard guard(lock);
            ready.swap(outbox);
        }
        // One delivery per observing queue for all that one change posts.
        if (!ready.empty()) center->post(std::move(ready));
    }

    // Runs also when the last player has gone: the user info then has the origin but no client and
    // no path.
    void postApplicationChanged() WEX_REQUIRES(lock) {
        const auto* active = systemPlayerLocked();
        SharedUserInfo info;
        post(kMRMediaRemoteNowPlayingApplicationDidChangeNotification, info, active);
        post(kMRMediaRemoteOriginNowPlayingApplicationDidChangeNotification, info, active);
    }

    // Turns change bits into queued notifications; the caller flushes after releasing the lock.
    // activeBefore must be taken before the change was applied, so that a switch of the system
    // player is noticed. A player that is not ready posts nothing, though its state is already
    // updated.
    void postChanges(Player& player, unsigned changes, const Player* activeBefore) WEX_REQUIRES(lock) {
        if (!player.ready || changes == kNothing) return;
        Carried carried{.state = playbackStateFromStatus(player.state.playbackStatus), .item = nullptr};
        // The item is built only if the track stayed the same and somebody wants it, which saves
        // the work for each change nobody listens to.
        if ((changes & (kStatus | kInfo)) && !(changes & kTrack) && wantsNowPlaying)
            carried.item = std::make_shared<const MRContentItem>(contentItem(player.state, identityOf(player)));
        // Two user infos: playback state and info notifications share the one with the carried
        // values, the others share the plain one. A pause, for instance, sets kStatus and kInfo
        // and posts three notifications with a single user info.
        SharedUserInfo withCarried, plain;
        if (changes & kStatus)
            post(kMRMediaRemoteOriginNowPlayingApplicationPlaybackStateDidChangeNotification, withCarried, &player, carried);
        if (changes & kInfo) {
            post(kMRMediaRemotePlayerNowPlayingInfoDidChangeNotification, withCarried, &player, carried);
            post(kMRMediaRemoteOriginNowPlayingInfoDidChangeNotification, withCarried, &player, carried);
        }
        if (changes & kCommands) post(kMRMediaRemotePlayerSupportedCommandsDidChangeNotification, plain, &player);
        if (changes & kDisplayName) post(kMRMediaRemoteApplicationDisplayNameDidChangeNotification, plain, &player);
        // Starting to play can make this player the system player, so the application change is
        // posted even without kClient.
        if ((changes & kClient) || systemPlayerLocked() != activeBefore) postApplicationChanged();
    }

    // --- properties

    unsigned apply(Player& player, const std::string& name, const sdbus::Variant& value) WEX_REQUIRES(lock) {
        auto& state = player.state;
        const double at = now();
        // Fixes the position reached so far under the old status and rate, so it has to run before
        // either is changed. With an anchor of 10 s at time 100, playing at rate 1, a pause at 105
        // moves the anchor to 15 s at 105.
        auto reanchor = [&] {
            state.anchorMicroseconds = extrapolatedPosition(state, at);
            state.anchorTime = at;
        };
        try {
            if (name == "PlaybackStatus") {
                // A status that is not text is stored as empty text, replacing the previous one.
                const auto status = textOf(value).value_or("");
                if (status == state.playbackStatus) return kNothing;
                reanchor();
                state.playbackStatus = status;
                // Only a change to Playing gets here, because a repeated status returned above.
                // The new highest number makes this the system player once it is ready.
                if (status == "Playing") player.startedPlaying = ++sequence;
                // The info changes as well, since the anchor has moved.
                return kStatus | kInfo;
            }
            if (name == "Rate") {
                const auto rate = finiteOf(value);
                if (rate == state.rate) return kNothing;
                reanchor();
                state.rate = rate;
                return kInfo;
            }
            if (name == "LoopStatus") {
                const auto loop = textOf(value);
                // The supported commands depend on whether the property exists, not on its value.
                // Going from absent to "None" reports commands and info; going from "None" to
                // "Track" reports info only.
                const unsigned changes = loop.has_value() != state.loopStatus.has_value() ? kCommands : kNothing;
                if (loop == state.loopStatus) return kNothing;
                state.loopStatus = loop;
                return changes | kInfo;
            }
            if (name == "Shuffle") {
                const auto shuffle = value.containsValueOfType<bool>() ? std::optional(value.get<bool>()) : std::nullopt;
                // As for LoopStatus: only appearing or disappearing touches the commands.
                const unsigned changes = shuffle.has_value() != state.shuffle.has_value() ? kCommands : kNothing;
                if (shuffle == state.shuffle) return kNothing;
                state.shuffle = shuffle;
                return changes | kInfo;
            }
            if (name == "MinimumRate" || name == "MaximumRate") {
                auto& bound = name == "MinimumRate" ? state.minimumRate : state.maximumRate;
                const auto rate = finiteOf(value);
                if (rate == bound) return kNothing;
                bound = rate;
                return kCommands;
            }
            if (name == "Metadata") {
                // Metadata of the wrong type clears the track instead of leaving the old one in
                // place.
                const auto track = value.containsValueOfType<Properties>() ? parseMetadata(value.get<Properties>())
                                                                          : MprisTrack{};
                if (track == state.track) return kNothing;
                // Only a different id, URL or title starts the position anew. A cover address that
                // arrives later changes the track data but leaves the position running.
                const bool newTrack = track.trackId != state.track.trackId || track.url != state.track.url ||
                                      track.title != state.track.title;
                state.track = track;
                if (newTrack) {
                    state.anchorMicroseconds = 0;
                    state.anchorTime = at;
                }
                // Set for each metadata change, also within the same track, since the artwork may
                // be what changed.
                return kInfo | kTrack;
            }
            if (name == "Position") {
                const auto position = integerOf(value);
                // Reports a change only when the anchor had to be moved, so a position that agrees
                // with the extrapolated one posts nothing.
                return position && reanchorIfOff(state, *position, at) ? kInfo : kNothing;
            }
            // The second test limits the stored names to those known to interfaceOfProperty, so a
            // player cannot fill the map with invented Can names.
            if (name.rfind("Can", 0) == 0 && interfaceOfProperty(name)) {
                // A value that is not a boolean counts as not allowed.
                const bool allowed = value.containsValueOfType<bool>() && value.get<bool>();
                if (state.can[name] == allowed) return kNothing;
                state.can[name] = allowed;
                return kCommands;
            }
            if (name == "Identity") {
                // Not compared with the old name: each report makes the client anew and posts both
                // the name and the application change.
                player.identity = textOf(value);
                return kDisplayName | kClient;
            }
            if (name == "DesktopEntry") {
                player.desktopEntry = textOf(value);
                return kClient;
            }
        } catch (const sdbus::Error&) {
        }
        return kNothing;
    }

    unsigned applyAll(Player& player, const Properties& properties) WEX_REQUIRES(lock) {
        unsigned changes = kNothing;
        // The map runs in name order, so Metadata comes before Position. The order matters: a new
        // track first sets the position to 0, then the position sent along with it takes effect.
        for (const auto& [name, value] : properties) changes |= apply(player, name, value);
        // Done once after the loop, so that an Identity and a DesktopEntry arriving together make
        // one client that has both.
        if (changes & kClient) player.client = makeClient(player);
        return changes;
    }

    // --- bus

    // An asynchronous call whose reply (or failure) is handled on the bus thread.
    void call(const ProxyHandle& handle, const std::string& interface, const std::string& method,
              const std::function<void(sdbus::MethodCall&)>& fill, std::chrono::milliseconds timeout,
              std::function<void(sdbus::MethodReply*, const sdbus::Error*)> done) {
        // Counted before sending, because the reply may be handled on the bus thread before this
        // method returns.
        ++*handle.pending;
        try {
            auto message = handle.proxy->createMethodCall(interface, method);
            if (fill) fill(message);
            handle.proxy->callMethod(
                message,
                [done, pending = handle.pending](sdbus::MethodReply& reply, const sdbus::Error* failure) {
                    // Exactly one of the two arguments is non-null. The count falls only after the
                    // handler has run, so the proxy is not let go as idle while its handler is
                    // still at work.
                    if (done) done(failure ? nullptr : &reply, failure);
                    --*pending;
                },
                std::chrono::duration_cast<std::chrono::microseconds>(timeout).count());
        } catch (const sdbus::Error& failure) {
            // A call that could not be sent gets its failure here, on the calling thread and
            // before this method returns. The handlers take the lock, so callers must not hold it
            // around call().
            --*handle.pending;
            if (done) done(nullptr, &failure);
        }
    }

    // The player's proxy, empty once it has left. Closures of pending calls
    // hold the owner's name, never the proxy: the proxy holds its pending
    // calls, and a cycle would keep both past the layer's end.
    ProxyHandle proxyOf(const std::string& owner) const {
        WexBase::UnfairLockGuard guard(lock);
        const auto found = players.find(owner);
        return found == players.end() ? ProxyHandle{} : found->second.proxy;
    }

    // Reads all of one interface's properties. A failed read (the bus refuses
    // calls past its limit of pending replies, a busy player times out) is
    // tried again with a back-off while the player stays.
    void readAll(const std::string& owner, const char* interface, int attempt = 1) {
        // Looked up on each attempt, so a retry for a player that has left ends here.
        const auto proxy = proxyOf(owner);
        if (!proxy) return;
        // The filler may capture by reference because it runs inside call(); the reply handler
        // runs later and therefore holds copies.
        call(proxy, kProperties, "GetAll", [&](sdbus::MethodCall& m) { m << std::string(interface); },
             options.callTimeout,
             [this, owner, interface, attempt](sdbus::MethodReply* reply, const sdbus::Error* failure) {
                 // Stays empty when the read fails. After the last attempt it is still handed to
                 // finishRead, so a player that does not answer becomes ready in the end instead
                 // of staying hidden.
                 Properties properties;
                 if (reply) {
                     try {
                         *reply >> properties;
                     } catch (const sdbus::Error&) {
                     }
                 }
                 // A reply that arrives but cannot be parsed is no failure here and is not asked
                 // for again.
                 if (retryLater(owner, failure, attempt,
                                [this, owner, interface, attempt] { readAll(owner, interface, attempt + 1); }))
                     return;
                 finishRead(owner, properties);
             });
    }

    // After a failed attempt at a read that may succeed later, runs `retry`
    // after the attempt's back-off unless the player leaves or the layer stops
    // first; false when it will not run (the read then ends as it is).
    bool retryLater(const std::string& owner, const sdbus::Error* failure, int attempt, std::function<void()> retry) {
        // Attempts 1 to 4 may schedule another; the fifth is the last.
        if (!failure || attempt >= kReadAttempts) return false;
        const auto status = statusForError(*failure);
        // Asking again would not help when the player is gone or lacks the method or property.
        if (status == CommandStatus::noSuchPlayer || status == CommandStatus::unsupportedCommand) return false;
        // The shift doubles the delay: attempt 1 waits 100 ms times 1, attempt 4 waits 100 ms
        // times 8.
        const auto delay = kFirstRetryDelay * (1 << (attempt - 1));
        WexBase::UnfairLockGuard guard(lock);
        if (stopping || !players.contains(owner)) return false;
        const auto number = nextRetry++;
        platform::dispatch::WorkItem item([this, number, owner, retry = std::move(retry)] {
            {
                WexBase::UnfairLockGuard guard(lock);
                // The entry is missing if stop() has taken the list, so a retry whose cancellation
                // came too late does nothing. The lock is released before retry(), which needs it
                // itself.
                if (retries.erase(number) == 0 || !players.contains(owner)) return;
            }
            retry();
        });
        // Stored before it is scheduled, with the lock held throughout: the item cannot look for
        // its entry before the entry exists.
        retries.emplace(number, item);
        retryQueue.asyncAfter(delay, item);
        return true;
    }

    void finishRead(const std::string& owner, const Properties& properties, std::optional<std::int32_t> pid = {}) {
        applyRead(owner, properties, pid);
        flush();
    }

    // Takes in the result of a first read or of a later fresh one. Values are stored at once, but
    // until the countdown ends nothing about the player is posted.
    void applyRead(const std::string& owner, const Properties& properties, std::optional<std::int32_t> pid) {
        WexBase::UnfairLockGuard guard(lock);
        const auto found = players.find(owner);
        if (found == players.end()) return;
        auto& player = found->second;
        // Taken before any value is applied, for the comparison in postChanges.
        const auto* activeBefore = systemPlayerLocked();
        if (pid) player.pid = *pid;
        auto changes = applyAll(player, properties);
        // The count is touched only while the player is not ready. The read that brings it to zero
        // makes the player visible with whatever values have come.
        if (!player.ready && --player.pendingReads == 0) {
            player.ready = true;
            player.client = makeClient(player);
            // Announces the player as a whole, so the single changes collected so far are not
            // posted one by one.
            postApplicationChanged();
            return;
        }
        if (player.ready && pid) {
            player.client = makeClient(player);
            changes |= kClient;
        }
        postChanges(player, changes, activeBefore);
    }

    // Sends three reads, matching the 3 that nameOwnerChanged puts in pendingReads. Adding or
    // removing one here means changing that number too; with too few reads the player would never
    // become ready.
    void playerAppeared(const std::string& owner) {
        readProcessID(owner);
        readAll(owner, kRoot);
        readAll(owner, kPlayer);
    }

    // Asks the bus daemon, not the player, so even a player that hangs gets its id. If the
    // attempts run out, the id is 0 and the read still counts as ended.
    void readProcessID(const std::string& owner, int attempt = 1) {
        call(busProxy, kBus, "GetConnectionUnixProcessID", [&](sdbus::MethodCall& m) { m << owner; },
             options.callTimeout, [this, owner, attempt](sdbus::MethodReply* reply, const sdbus::Error* failure) {
                 std::uint32_t pid = 0;
                 if (reply) {
                     try {
                         *reply >> pid;
                     } catch (const sdbus::Error&) {
                     }
                 }
                 if (retryLater(owner, failure, attempt, [this, owner, attempt] { readProcessID(owner, attempt + 1); }))
                     return;
                 finishRead(owner, {}, static_cast<std::int32_t>(pid));
             });
    }

    // Handles a name that appears (previous empty), goes away (next empty) or passes from one
    // connection to another (both set). start() also calls it for names already on the bus, with
    // an empty previous owner.
    void nameOwnerChanged(const std::string& name, const std::string& previous, const std::string& next) {
        if (!isPlayerName(name)) return;
        bool appeared = false;
        {
            WexBase::UnfairLockGuard guard(lock);
            // Runs on the bus thread, outside any proxy's reply handler.
            std::erase_if(retired, [](const ProxyHandle& handle) { return *handle.pending == 0; });
            // Only compared later, never dereferenced: the player it points to may be erased
            // below.
            const auto* activeBefore = systemPlayerLocked();
            bool changed = false;
            if (!previous.empty()) {
                if (const auto found = players.find(previous); found != players.end()) {
                    found->second.names.erase(name);
                    if (found->second.names.empty()) {
                        // A player that was not ready had never been announced, so its leaving is
                        // not announced either.
                        changed = found->second.ready;
                        // The proxy moves to the retired list because calls may still be waiting
                        // in it; a later name change drops it once they have ended.
                        retired.push_back(std::move(found->second.proxy));
                        players.erase(found);
                    } else if (found->second.ready) {
                        // The bundle identifier may have come from the name just lost, so the
                        // client is made again from those that remain.
                        found->second.client = makeClient(found->second);
                        changed = true;
                    }
                }
            }
            if (!next.empty()) {
                // Creates an empty entry for an unknown connection. A second name of a known
                // connection lands in the existing one and starts no new reads.
                auto& player = players[next];
                if (player.owner.empty()) {
                    player.owner = next;
                    player.appeared = ++sequence;
                    player.pendingReads = 3;
                    try {
                        player.proxy.proxy = sdbus::createProxy(*connection, next, kPlayerPath);
                    } catch (const sdbus::Error&) {
                        // Without a proxy the player could not be read, so the half-made entry
                        // does not stay.
                        players.erase(next);
                        return;
                    }
                    appeared = true;
                }
                // Must come before makeClient, which needs at least one name.
                player.names.insert(name);
                if (player.ready) {
                    player.client = makeClient(player);
                    changed = true;
                }
            }
            if (changed || systemPlayerLocked() != activeBefore) postApplicationChanged();
        }
        flush();
        if (appeared) {
            // Done after the lock is released, as both steps take it themselves, and in this
            // order, so that the signals are followed before the first values are asked for.
            follow(next);
            playerAppeared(next);
        }
    }

    // The bus went, and every player with it: the origin has no client left.
    void busLost() {
        {
            WexBase::UnfairLockGuard guard(lock);
            // Asked before the table is cleared; without a visible player there is no change to
            // announce.
            const bool hadPlayer = systemPlayerLocked() != nullptr;
            // Retired and not destroyed on the spot, since their calls may still be waiting.
            for (auto& [owner, player] : players) retired.push_back(std::move(player.proxy));
            players.clear();
            if (hadPlayer) postApplicationChanged();
        }
        flush();
    }

    void propertiesChanged(sdbus::Message& signal) {
        std::string interface;
        Properties changed;
        std::vector<std::string> invalidated;
        try {
            signal >> interface >> changed >> invalidated;
        } catch (const sdbus::Error&) {
            return;
        }
        // The path can carry properties of other interfaces as well; those are not followed.
        if (interface != kRoot && interface != kPlayer) return;
        const std::string owner = signal.getSender();
        {
            WexBase::UnfairLockGuard guard(lock);
            // Only the owner of the player's names speaks for it.
            const auto found = players.find(owner);
            if (found == players.end()) return;
            auto& player = found->second;
            const auto* activeBefore = systemPlayerLocked();
            // Values sent in the signal are applied directly. The invalidated names came without
            // values and are read below.
            postChanges(player, applyAll(player, changed), activeBefore);
            // A property already being read again is only marked: a player
            // that invalidates faster than it answers costs one read per
            // property, never one per signal.
            std::erase_if(invalidated, [&](const std::string& name) {
                const char* expected = interfaceOfProperty(name);
                // A name counts only under the interface it belongs to, so Metadata invalidated
                // for the root interface is ignored.
                if (!expected || interface != expected) return true;
                // The entry marks a read in flight. If one signal lists a name twice, the first
                // makes the entry and stays in the list; the second sets the mark to true and is
                // removed, which leads to one further read.
                const auto [reread, first] = player.rereads.try_emplace(name, false);
                if (!first) reread->second = true;
                return !first;
            });
        }
        flush();
        // Sent without the lock, because a call that fails at once runs its handler right here.
        for (const auto& name : invalidated) reread(owner, name);
    }

    // Reads one invalidated property; once it answers or fails, reads it once
    // more if it was invalidated again meanwhile.
    void reread(const std::string& owner, const std::string& name) {
        const auto proxy = proxyOf(owner);
        if (!proxy) return;
        call(proxy, kProperties, "Get",
             [&](sdbus::MethodCall& m) { m << std::string(interfaceOfProperty(name)) << name; }, options.callTimeout,
             [this, owner, name](sdbus::MethodReply* reply, const sdbus::Error*) {
                 std::optional<sdbus::Variant> value;
                 if (reply) {
                     try {
                         *reply >> value.emplace();
                     } catch (const sdbus::Error&) {
                         value.reset();
                     }
                 }
                 bool again = false;
                 {
                     WexBase::UnfairLockGuard guard(lock);
                     const auto found = players.find(owner);
                     if (found == players.end()) return;
                     auto& player = found->second;
                     const auto entry = player.rereads.find(name);
                     if (entry != player.rereads.end()) {
                         // Takes the mark and clears it. If it was true, the entry stays for the
                         // next read; if false, it is erased. Five invalidations during one read
                         // therefore cause a single further read.
                         again = std::exchange(entry->second, false);
                         if (!again) player.rereads.erase(entry);
                     }
                     // After a failed read the old value stays.
                     if (value) {
                         const auto* activeBefore = systemPlayerLocked();
                         postChanges(player, applyAll(player, {{name, *value}}), activeBefore);
                     }
                 }
                 flush();
                 if (again) reread(owner, name);
             });
    }

    // One of a player's signals. Past its budget the player is muted: the bus
    // stops sending its signals (RemoveMatch, asynchronous: this runs in the
    // match's own handler), those on their way are dropped, and after
    // kMutePause it is followed again and read afresh.
    void playerSignal(sdbus::Message& signal) {
        const std::string owner = signal.getSender();
        bool mute = false;
        {
            WexBase::UnfairLockGuard guard(lock);
            const auto found = players.find(owner);
            if (found == players.end()) return;
            auto& player = found->second;
            // Signals already under way when the rule was removed end here.
            if (player.muted) return;
            const auto at = std::chrono::steady_clock::now();
            // The window is fixed, not sliding: it begins with the first signal that comes 100 ms
            // or more after the previous beginning.
            if (at - player.budgetStart >= kBudgetWindow) {
                player.budgetStart = at;
                player.budgetSignals = 0;
            }
            // The first 200 signals of a window pass; number 201 mutes the player and is itself
            // dropped.
            if (++player.budgetSignals > kSignalBudget) {
                player.muted = true;
                // A player that floods right after each pause is muted for 1, 2, 4 and then 8
                // seconds, and stays at 8. One that kept within its budget for a second or longer
                // starts at 1 again.
                player.mutePause = at - player.heardAgain < std::chrono::seconds(1)
                                       ? std::min(player.mutePause * 2, kLongestMutePause)
                                       : kFirstMutePause;
                if (!stopping) {
                    const auto number = nextRetry++;
                    platform::dispatch::WorkItem item([this, number, owner] { unmute(number, owner); });
                    // Kept among the retries, so that stop() cancels it with them.
                    retries.emplace(number, item);
                    retryQueue.asyncAfter(player.mutePause, item);
                }
                mute = true;
            }
        }
        if (mute) {
            call(busProxy, kBus, "RemoveMatch", [&](sdbus::MethodCall& m) { m << signalRule(owner); },
                 options.callTimeout, nullptr);
            return;
        }
        // The match rule lets through each signal from the player's path, so only the two that
        // matter are passed on.
        const auto interface = signal.getInterfaceName();
        const auto member = signal.getMemberName();
        if (interface == kProperties && member == "PropertiesChanged") propertiesChanged(signal);
        else if (interface == kPlayer && member == "Seeked") seeked(signal);
    }

    // The bus sends the player's signals again, then the player is read
    // afresh (once each: a player that does not answer is not asked again
    // until its next pause ends).
    void unmute(std::uint64_t number, const std::string& owner) {
        {
            WexBase::UnfairLockGuard guard(lock);
            if (retries.erase(number) == 0) return;
            const auto found = players.find(owner);
            if (found == players.end()) return;
            // Cleared before the rule is added again, otherwise the first signals would be dropped
            // as leftovers.
            found->second.muted = false;
            found->second.budgetSignals = 0;
            found->second.heardAgain = std::chrono::steady_clock::now();
        }
        // Sent before the reads on the same connection, and the bus takes messages in order. A
        // change made after a read was answered is therefore signalled.
        call(busProxy, kBus, "AddMatch", [&](sdbus::MethodCall& m) { m << signalRule(owner); }, options.callTimeout,
             nullptr);
        // Passing the last attempt number makes retryLater refuse at once, so this read is not
        // repeated.
        readAll(owner, kRoot, kReadAttempts);
        readAll(owner, kPlayer, kReadAttempts);
    }

    // Follows a new player's signals. The rule is in place (a call answered)
    // before its first read is sent, so no change falls between.
    void follow(const std::string& owner) {
        // Declared before the guard, so whatever it holds at the end is released after the lock.
        // That is also how the rule is dropped if the player left while it was being added.
        sdbus::Slot slot;
        try {
            slot = connection->addMatch(signalRule(owner), [this](sdbus::Message& message) { playerSignal(message); });
        } catch (const sdbus::Error&) {
            return; // the bus refused the rule: the player's values stay as first read
        }
        WexBase::UnfairLockGuard guard(lock);
        const auto found = players.find(owner);
        if (found != players.end()) std::swap(found->second.signals, slot);
    }

    // The signal carries the new absolute position in microseconds, so it replaces the anchor
    // without extrapolation.
    void seeked(sdbus::Message& signal) {
        std::int64_t position = 0;
        try {
            signal >> position;
        } catch (const sdbus::Error&) {
            return;
        }
        {
            WexBase::UnfairLockGuard guard(lock);
            const auto found = players.find(signal.getSender());
            if (found == players.end()) return;
            auto& state = found->second.state;
            state.anchorMicroseconds = position;
            state.anchorTime = now();
            // A seek cannot change which player is the system player, so the present one serves as
            // the one before.
            postChanges(found->second, kInfo, systemPlayerLocked());
        }
        flush();
    }

    // The order closes the gaps: the name rule is registered before the event loop runs, and the
    // names are listed last. A player arriving in between shows up in the signal, in the list or
    // in both, and the double case is caught below.
    void start() {
        try {
            connection = sdbus::createSessionBusConnection();
            busProxy.proxy = sdbus::createProxy(*connection, kBus, kBusPath);
        } catch (const sdbus::Error& failure) {
            // Without a session bus the layer cannot exist, so this leaves through the
            // constructor.
            throw MediaRemoteUnavailable("No session bus: " + failure.getMessage());
        }
        auto match = [&](const std::string& rule, std::function<void(sdbus::Message&)> handler) {
            slots.push_back(connection->addMatch(rule, std::move(handler)));
        };
        // The namespace rule lets the bus filter by the first argument; isPlayerName then sorts
        // out the names that are not players.
        match("type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
              "arg0namespace='org.mpris.MediaPlayer2'",
              [this](sdbus::Message& message) {
                  if (message.getSender() != kBus) return;
                  std::string name, previous, next;
                  try {
                      message >> name >> previous >> next;
                  } catch (const sdbus::Error&) {
                      return;
                  }
                  nameOwnerChanged(name, previous, next);
              });
        eventLoop.emplace(*connection,
                          platform::log::Logger(WexBase::BuildIdentity::identifier("MediaRemote"), "MprisMediaRemote"),
                          "Lost the session bus; no longer following players", [this] { busLost(); });
        // The players already there: each name with its owner.
        call(busProxy, kBus, "ListNames", nullptr, options.callTimeout,
             [this](sdbus::MethodReply* reply, const sdbus::Error*) {
                 std::vector<std::string> names;
                 // If the list cannot be had, players already running stay unknown until one of
                 // their names changes owner; new ones still come in by signal.
                 if (!reply) return;
                 try {
                     *reply >> names;
                 } catch (const sdbus::Error&) {
                     return;
                 }
                 for (const auto& name : names) {
                     if (!isPlayerName(name)) continue;
                     call(busProxy, kBus, "GetNameOwner", [&](sdbus::MethodCall& m) { m << name; },
                          options.callTimeout, [this, name](sdbus::MethodReply* ownerReply, const sdbus::Error*) {
                              std::string owner;
                              if (!ownerReply) return;
                              try {
                                  *ownerReply >> owner;
                              } catch (const sdbus::Error&) {
                                  return;
                              }
                              // A name that changed hands meanwhile is already known by its signal.
                              {
                                  WexBase::UnfairLockGuard guard(lock);
                                  const auto found = players.find(owner);
                                  // Without this check a player seen both in its signal and in the
                                  // list would be announced a second time.
                                  if (found != players.end() && found->second.names.contains(name)) return;
                              }
                              // The empty previous owner presents the name as one that has just
                              // appeared.
                              nameOwnerChanged(name, "", owner);
                          });
                 }
             });
    }

    // Ends everything that can still call into the layer before taking apart what it uses. Retries
    // go first because they send calls, then the event loop, whose handlers use the players and
    // proxies.
    void stop() {
        std::map<std::uint64_t, platform::dispatch::WorkItem> pending;
        {
            WexBase::UnfairLockGuard guard(lock);
            stopping = true;
            // Moved out so that the items are cancelled without holding the lock, which a running
            // retry needs.
            pending.swap(retries);
        }
        for (const auto& [number, item] : pending) item.cancel();
        // A retry that had begun ends before the connection goes.
        retryQueue.sync([] {});
        if (eventLoop) eventLoop->stop();
        // From here on no handler runs. Rules and proxies belong to the connection and are
        // released before it.
        slots.clear();
        {
            WexBase::UnfairLockGuard guard(lock);
            // Also releases each player's match rule along with its proxy.
            players.clear();
            retired.clear();
        }
        busProxy.proxy.reset();
        connection.reset();
    }
};

MprisMediaRemote::MprisMediaRemote() : MprisMediaRemote(Options{}) {}

// Everything the handlers read without the lock (options, center, origin, device) is in place
// before start(), because the event loop runs from there on. Throws MediaRemoteUnavailable when
// there is no session bus.
MprisMediaRemote::MprisMediaRemote(Options options) : impl_(std::make_unique<Impl>()) {
    auto& impl = *impl_;
    impl.options = std::move(options);
    impl.center = impl.options.center ? impl.options.center : &platform::dispatch::NotificationCenter::defaultCenter();
    if (!impl.options.artwork) impl.options.artwork = std::make_shared<ArtworkLoader>();
    const auto host = platform::host::HostInfo::system();
    const auto computerName = impl.options.computerName ? *impl.options.computerName
                                                        : host.computerName().value_or("This Computer");
    impl.origin = std::make_shared<const MROrigin>(
        MROrigin{.uniqueIdentifier = kLocalOriginIdentifier, .displayName = computerName, .isLocal = true});
    // A device given in the options replaces the one described from the host as a whole; the two
    // are not merged.
    if (impl.options.localDevice) {
        impl.device = std::make_shared<const MRPairedDevice>(*impl.options.localDevice);
    } else {
        MRPairedDevice device{.identifier = platform::host::appSpecificMachineID(kApplicationID).value_or(""),
                              .name = computerName,
                              .localizedModelName = host.marketingName(),
                              .deviceClass = 9};
        if (const auto model = host.modelIdentifier())
            device.values.set(std::string(kMRPairedDeviceModelIDKey), *model);
        impl.device = std::make_shared<const MRPairedDevice>(std::move(device));
    }
    impl.start();
}

MprisMediaRemote::~MprisMediaRemote() {
    // From the bus thread itself the loop cannot be waited for, so the end is handed over; from
    // any other thread stop() below does it all before returning.
    if (impl_->eventLoop && impl_->eventLoop->isLoopThread()) {
        // Dropped from one of its own bus handlers (a queue's work run in
        // place on the bus thread held the last reference): that handler
        // still runs in the layer and its connection, so both end once the
        // bus thread has left the loop.
        {
            WexBase::UnfairLockGuard guard(impl_->lock);
            // Set now, so that the handler still running cannot schedule further retries.
            impl_->stopping = true;
        }
        auto& ends = deferredEnds();
        {
            WexBase::UnfairLockGuard guard(ends.lock);
            // Raised before the end is handed over, so awaitDeferredEnds cannot miss it.
            ++ends.underWay;
        }
        // From here the continuation owns the layer and deletes it.
        Impl* impl = impl_.release();
        impl->eventLoop->stop([impl, &ends] {
            impl->stop();
            delete impl;
            // Taken after the delete: whoever sees the count at zero knows that the layer and its
            // connection are gone.
            WexBase::UnfairLockGuard guard(ends.lock);
            --ends.underWay;
            ends.changed.notify_all();
        });
        return;
    }
    impl_->stop();
}

// Returns true at once when no deferred end is under way, and false when the bound passes with one
// still running.
bool MprisMediaRemote::awaitDeferredEnds(std::chrono::milliseconds bound) {
    auto& ends = deferredEnds();
    WexBase::UnfairUniqueLock lock(ends.lock);
    return ends.changed.wait_for(lock, bound, [&]() WEX_REQUIRES(ends.lock) { return ends.underWay == 0; });
}

bool MprisMediaRemote::hasFunction(std::string_view name) const {
    // Asked several times per notification: the answers are one set, made once.
    static const std::set<std::string_view> functions = [] {
        std::set<std::string_view> names(kMediaRemoteFunctions.begin(), kMediaRemoteFunctions.end());
        // The system playback queue functions are reported as missing, in line with
        // MRMediaRemoteSetSystemAppPlaybackQueue, which only answers that it is unsupported.
        for (const auto function : kMediaRemoteSystemPlaybackQueueFunctions) names.erase(function);
        return names;
    }();
    return functions.contains(name);
}

// Takes effect for later changes only: nothing is posted for the present state, and notifications
// already queued are still delivered.
void MprisMediaRemote::MRMediaRemoteSetWantsOriginChangeNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->wantsOrigins = wants;
}
void MprisMediaRemote::MRMediaRemoteSetWantsNowPlayingNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->wantsNowPlaying = wants;
}
// Routes and volumes are not this layer's: nothing to post.
void MprisMediaRemote::MRMediaRemoteSetWantsRouteChangeNotifications(bool) {}
void MprisMediaRemote::MRMediaRemoteSetWantsVolumeControlNotifications(bool) {}
void MprisMediaRemote::MRMediaRemoteSetWantsSupportedCommandsChangedNotifications(bool wants) {
    WexBase::UnfairLockGuard guard(impl_->lock);
    impl_->wantsCommands = wants;
}

// There is just the one local origin. As with the other queries, the answer goes through the
// caller's queue and holds copies, so it does not depend on the layer still being there.
void MprisMediaRemote::MRMediaRemoteGetAvailableOrigins(Queue queue,
                                                        std::function<void(std::vector<MROriginRef>)> completion) {
    queue.async([completion = std::move(completion), origin = impl_->origin] { completion({origin}); });
}

void MprisMediaRemote::MRMediaRemoteGetActiveOrigin(Queue queue, std::function<void(bool, MROriginRef)> completion) {
    queue.async([completion = std::move(completion), origin = impl_->origin] { completion(true, origin); });
}

void MprisMediaRemote::MRMediaRemoteGetDeviceInfo(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<MRPairedDeviceRef>& answer)> completion) {
    // Compared now and not on the queue, so the queued work needs only the result.
    const bool local = MROriginEqualToOrigin(origin, impl_->origin);
    queue.async([completion = std::move(completion), device = impl_->device, local] {
        if (local) completion(device);
        else completion(error(CommandStatus::noSuchPlayer, "Unknown origin"));
    });
}

void MprisMediaRemote::MRMediaRemoteGetNowPlayingClientsForOrigin(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<std::vector<MRNowPlayingClientRef>>& answer)> completion) {
    if (!MROriginEqualToOrigin(origin, impl_->origin)) {
        queue.async([completion = std::move(completion)] {
            completion(error(CommandStatus::noSuchPlayer, "Unknown origin"));
        });
        return;
    }
    std::vector<std::pair<std::uint64_t, MRNowPlayingClientRef>> ordered;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        for (const auto& [owner, player] : impl_->players)
            if (player.ready) ordered.emplace_back(player.appeared, player.client);
    }
    // The map is in text order, where ":1.10" comes before ":1.9". Sorting by arrival number gives
    // the order in which the players appeared.
    std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<MRNowPlayingClientRef> clients;
    for (auto& [appeared, client] : ordered) clients.push_back(std::move(client));
    queue.async([completion = std::move(completion), clients = std::move(clients)] { completion(clients); });
}

// Having no player is not an error here: a null client is the answer, and an unknown origin gets
// the same.
void MprisMediaRemote::MRMediaRemoteGetNowPlayingClientForOrigin(
    MROriginRef origin, Queue queue,
    std::function<void(const WexBase::Outcome<MRNowPlayingClientRef>& answer)> completion) {
    MRNowPlayingClientRef client;
    if (MROriginEqualToOrigin(origin, impl_->origin)) {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (const auto* player = impl_->systemPlayerLocked()) client = player->client;
    }
    queue.async([completion = std::move(completion), client] { completion(client); });
}

// The origin is not looked at. A missing, unknown or not yet ready client gets the initial 0.
void MprisMediaRemote::MRMediaRemoteGetPlaybackStateForClient(MROriginRef, MRNowPlayingClientRef client, Queue queue,
                                                              std::function<void(std::uint32_t)> completion) {
    std::uint32_t state = 0;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (const auto* player = impl_->playerLocked(client)) state = playbackStateFromStatus(player->state.playbackStatus);
    }
    queue.async([completion = std::move(completion), state] { completion(state); });
}

// Turns a path that may lack a client into the full path of the player it stands for now, which a
// caller can keep to address that same player later.
void MprisMediaRemote::MRMediaRemoteNowPlayingResolvePlayerPath(
    MRPlayerPathRef path, Queue queue,
    std::function<void(const WexBase::Outcome<MRPlayerPathRef>& answer)> completion) {
    MRPlayerPathRef resolved;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (const auto* player = impl_->playerLocked(path)) resolved = impl_->pathOf(*player);
    }
    queue.async([completion = std::move(completion), resolved] {
        if (resolved) completion(resolved);
        else completion(error(CommandStatus::noSuchPlayer, "No such player"));
    });
}

void MprisMediaRemote::MRMediaRemoteGetPlaybackStateForPlayer(MRPlayerPathRef path, Queue queue,
                                                              std::function<void(std::uint32_t)> completion) {
    std::uint32_t state = 0;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (const auto* player = impl_->playerLocked(path)) state = playbackStateFromStatus(player->state.playbackStatus);
    }
    queue.async([completion = std::move(completion), state] { completion(state); });
}

void MprisMediaRemote::MRMediaRemoteGetSupportedCommandsForPlayer(
    MRPlayerPathRef path, Queue queue,
    std::function<void(const WexBase::Outcome<std::vector<MRCommandInfoRef>>& answer)> completion) {
    // Kept optional to tell a player without supported commands (an empty list) from no such
    // player (an error).
    std::optional<std::vector<MRCommandInfoRef>> commands;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (const auto* player = impl_->playerLocked(path)) {
            commands.emplace();
            for (const auto& info : supportedCommands(player->state))
                commands->push_back(std::make_shared<const MRCommandInfo>(info));
        }
    }
    queue.async([completion = std::move(completion), commands = std::move(commands)] {
        if (commands) completion(*commands);
        else completion(error(CommandStatus::noSuchPlayer, "No such player"));
    });
}

// Works in steps: ask the player for its position, copy the state under the lock in the reply,
// load the artwork on its own queue if wanted, then answer on the caller's queue. Each path
// completes once.
void MprisMediaRemote::MRMediaRemoteRequestNowPlayingPlaybackQueueForPlayerSync(
    MRPlayerPathRef path, MRPlaybackQueueRequestRef request, Queue queue,
    std::function<void(const WexBase::Outcome<MRPlaybackQueueRef>& answer)> completion) {
    ProxyHandle proxy;
    std::string owner;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        if (auto* player = impl_->playerLocked(path)) {
            proxy = player->proxy;
            owner = player->owner;
        }
    }
    if (!proxy) {
        queue.async([completion = std::move(completion)] {
            completion(error(CommandStatus::noSuchPlayer, "No such player"));
        });
        return;
    }
    const bool wantsArtwork = request && request->includeArtwork.has_value();
    // A plain pointer is enough for the reply handler: it runs in the event loop, which ends
    // before the layer is deleted.
    auto* impl = impl_.get();
    // Position is never signalled: read it now, and move the anchor only when it is off.
    impl->call(proxy, kProperties, "Get", [](sdbus::MethodCall& m) { m << std::string(kPlayer) << std::string("Position"); },
               impl->options.callTimeout,
               [impl, owner, queue, wantsArtwork, completion = std::move(completion)](sdbus::MethodReply* reply,
                                                                                       const sdbus::Error*) mutable {
                   // If the read fails, this stays empty and the answer uses the anchor as it
                   // stands.
                   std::optional<std::int64_t> position;
                   if (reply) {
                       try {
                           sdbus::Variant value;
                           *reply >> value;
                           position = integerOf(value);
                       } catch (const sdbus::Error&) {
                       }
                   }
                   MprisPlayerState state;
                   std::string bundle;
                   {
                       WexBase::UnfairLockGuard guard(impl->lock);
                       // Looked up again by name, because the player may have left while the call
                       // was waiting.
                       const auto found = impl->players.find(owner);
                       if (found == impl->players.end()) {
                           queue.async([completion = std::move(completion)] {
                               completion(error(CommandStatus::noSuchPlayer, "No such player"));
                           });
                           return;
                       }
                       // Corrects the stored anchor too, so later answers profit. No notification
                       // is posted for it.
                       if (position) reanchorIfOff(found->second.state, *position, impl->now());
                       // Copied, so that the item is built and the artwork loaded without holding
                       // the lock.
                       state = found->second.state;
                       bundle = found->second.client->bundleIdentifier.value_or(owner);
                   }
                   auto finish = [state, bundle, queue, completion = std::move(completion)](
                                     std::optional<WexBase::Data> artwork) mutable {
                       auto item = contentItem(state, bundle);
                       if (artwork)
                           item.nowPlayingInfo->set(std::string(kMRMediaRemoteNowPlayingInfoArtworkData), std::move(*artwork));
                       auto playbackQueue = std::make_shared<const MRPlaybackQueue>(
                           MRPlaybackQueue{.items = {std::make_shared<const MRContentItem>(std::move(item))}});
                       queue.async([completion = std::move(completion), playbackQueue] { completion(playbackQueue); });
                   };
                   // Without a wish for artwork or an address to load it from, the answer is
                   // finished on the bus thread at once.
                   if (!wantsArtwork || !state.track.artUrl) {
                       finish(std::nullopt);
                       return;
                   }
                   // Captures the loader and copies of the state, not the layer itself.
                   impl->artworkQueue.async([loader = impl->options.artwork, owner, url = *state.track.artUrl,
                                             finish = std::move(finish)]() mutable {
                       finish(loader->load(owner, url).png);
                   });
               });
}

// Returns false only if the path leads to no player; the completion is then not called. Once it
// returns true, the answer comes through the completion, also when the command is refused.
bool MprisMediaRemote::MRMediaRemoteSendCommandToPlayer(
    std::uint32_t command, std::optional<WexBase::Value::Dictionary> options, MRPlayerPathRef path, std::uint32_t,
    Queue queue, std::function<void(const WexBase::Outcome<WexBase::Value>& answer)> completion) {
    ProxyHandle proxy;
    std::variant<MprisCommand, CommandStatus> plan = CommandStatus::noSuchPlayer;
    {
        WexBase::UnfairLockGuard guard(impl_->lock);
        auto* player = impl_->playerLocked(path);
        if (!player) return false;
        proxy = player->proxy;
        // Planned under the lock from the current state and time, so that the command and the
        // state it rests on belong together.
        plan = mprisCommand(command, options, player->state, impl_->now());
    }
    if (const auto* status = std::get_if<CommandStatus>(&plan)) {
        queue.async([completion = std::move(completion), status = *status] { completion(commandError(status)); });
        return true;
    }
    const auto& call = std::get<MprisCommand>(plan);
    // Three of the four kinds of command are methods of the player interface; only a property
    // change goes through the Properties interface.
    std::string interface = kPlayer, method;
    std::function<void(sdbus::MethodCall&)> fill;
    if (const auto* plain = std::get_if<MprisMethodCall>(&call)) {
        method = plain->method;
    } else if (const auto* seek = std::get_if<MprisSeek>(&call)) {
        method = "Seek";
        fill = [offset = seek->offsetMicroseconds](sdbus::MethodCall& m) { m << offset; };
    } else if (const auto* setPosition = std::get_if<MprisSetPosition>(&call)) {
        method = "SetPosition";
        fill = [track = setPosition->trackId, position = setPosition->positionMicroseconds](sdbus::MethodCall& m) {
            // The two arguments go in this order and with these types, an object path and then a
            // 64-bit position, as MPRIS defines SetPosition.
            m << sdbus::ObjectPath(track) << position;
        };
    } else {
        const auto& property = std::get<MprisSetProperty>(call);
        interface = kProperties;
        method = "Set";
        fill = [property](sdbus::MethodCall& m) {
            m << std::string(kPlayer) << property.name;
            // Each alternative is wrapped with its own type, so a boolean goes out as a boolean
            // and a number as a number.
            std::visit([&](const auto& value) { m << sdbus::Variant(value); }, property.value);
        };
    }
    // The state is not touched here, even on success: the player reports the effect with its own
    // signals, and those update it. Success is answered with an empty value.
    impl_->call(proxy, interface, method, fill, impl_->options.commandTimeout,
                [queue, completion = std::move(completion)](sdbus::MethodReply*, const sdbus::Error* failure) {
                    WexBase::Outcome<WexBase::Value> answer =
                        failure ? WexBase::Outcome<WexBase::Value>(commandError(statusForError(*failure)))
                                : WexBase::Outcome<WexBase::Value>(WexBase::Value());
                    queue.async([completion, answer = std::move(answer)] { completion(answer); });
                });
    return true;
}

void MprisMediaRemote::MRMediaRemoteSetSystemAppPlaybackQueue(
    MRSystemAppPlaybackQueueRef, Queue queue, std::function<void(const WexBase::Outcome<void>& answer)> completion) {
    queue.async([completion = std::move(completion)] { completion(commandError(CommandStatus::unsupportedCommand)); });
}

} // namespace platform::mediaremote
