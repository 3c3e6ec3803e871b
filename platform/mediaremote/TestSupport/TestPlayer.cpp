// wexlo-test-player NAME [--identity TEXT] [--desktop-entry ID] [--playing TITLE]
//
// Owns NAME (an org.mpris.MediaPlayer2.* name) on the session bus and serves
// /org/mpris/MediaPlayer2 with org.mpris.MediaPlayer2 and
// org.mpris.MediaPlayer2.Player, starting stopped, with every Can* true and
// empty metadata (with --playing: playing TITLE, track /org/wexlo/track/TITLE,
// from before it owns its name). /org/wexlo/TestPlayer serves org.wexlo.TestPlayer.Control:
//
//   SetProperty(s name, v value)        sets a player property, emits PropertiesChanged
//   SetQuietly(s name, v value)         sets it without a signal (Position moves silently)
//   Invalidate(s name)                  emits PropertiesChanged naming it invalidated
//   EmitSeeked(x position)              sets Position and emits Seeked
//   SetAnswerDelay(s method, i ms)      player method answers after ms; -1: never
//   Flood(as names, i rate, i ms)       answers, then emits PropertiesChanged invalidating
//                                       names rate times a second for ms, reading no
//                                       message meanwhile (property reads go unanswered)
//   RequestName(s) / ReleaseName(s)     owns or drops another name
//   Calls() -> as                       the player calls received, in order
//   Exit()                              leaves at once
//
// Prints "ready" on standard output once its names are owned.

#include <sdbus-c++/sdbus-c++.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

constexpr auto kRoot = "org.mpris.MediaPlayer2";
constexpr auto kPlayer = "org.mpris.MediaPlayer2.Player";
constexpr auto kControl = "org.wexlo.TestPlayer.Control";
constexpr auto kPath = "/org/mpris/MediaPlayer2";

using Metadata = std::map<std::string, sdbus::Variant>;

// The state behind both D-Bus objects: the getters read it, and the setters and control methods
// change it. Handlers run one at a time inside enterEventLoop on the main thread, so it has no
// lock.
struct Player {
    std::string identity = "Test Player";
    std::string desktopEntry;
    std::string playbackStatus = "Stopped";
    std::string loopStatus = "None";
    double rate = 1.0;
    bool shuffle = false;
    Metadata metadata;
    double volume = 1.0;
    std::int64_t position = 0;
    double minimumRate = 0.5;
    double maximumRate = 2.0;
    // The keys are fixed here. The registration loop in main makes one property of each, and store
    // accepts a Can* name only if it is already a key.
    std::map<std::string, bool> can{{"CanGoNext", true}, {"CanGoPrevious", true}, {"CanPlay", true},
                                    {"CanPause", true},  {"CanSeek", true},       {"CanControl", true}};
    std::vector<std::string> calls;
    // Milliseconds by bare method name, so "Seek" and not the recorded text "Seek 5000". A method
    // without an entry is answered at once.
    std::map<std::string, int> delays;
    // Replies parked by a negative delay. They are not taken out again, so those callers wait
    // until their own timeout.
    std::vector<sdbus::Result<>> unanswered;
};

// Formats numbers for the recorded calls. %g drops trailing zeros, so 1.0 is recorded as "1" and
// 0.5 as "0.5", where std::to_string would give "0.500000".
std::string describe(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: wexlo-test-player NAME [--identity TEXT] [--desktop-entry ID] [--playing TITLE]\n");
        return 2;
    }
    Player player;
    // Options are read in pairs after NAME. A last option without its value is ignored: with NAME
    // --playing alone argc is 3, and 2 + 1 < 3 fails at once. An unknown option is skipped
    // together with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--identity") player.identity = argv[i + 1];
        if (option == "--desktop-entry") player.desktopEntry = argv[i + 1];
        if (option == "--playing") {
            player.playbackStatus = "Playing";
            // TITLE becomes the last element of an object path, so it has to be made of letters,
            // digits and underscores: "Song" gives /org/wexlo/track/Song. The length is in
            // microseconds, as MPRIS counts time, so 180'000'000 is three minutes. The explicit
            // std::string and std::int64_t fix the D-Bus types held by the variants.
            player.metadata = {{"mpris:trackid", sdbus::Variant(sdbus::ObjectPath(std::string("/org/wexlo/track/") + argv[i + 1]))},
                               {"xesam:title", sdbus::Variant(std::string(argv[i + 1]))},
                               {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}};
        }
    }
    // The name is owned from here on, but calls are not dispatched before enterEventLoop. A client
    // that sees the name early therefore waits for its answer and does not meet a half-registered
    // object.
    auto connection = sdbus::createSessionBusConnection(argv[1]);
    auto object = sdbus::createObject(*connection, kPath);
    auto control = sdbus::createObject(*connection, "/org/wexlo/TestPlayer");

    // Builds the standard signal by hand: interface name, changed values, then invalidated names.
    // That lets the control methods choose freely which properties carry a value and which are
    // merely named, whatever the getters would return.
    auto emitChanged = [&](const std::string& interface, const std::map<std::string, sdbus::Variant>& changed,
                           const std::vector<std::string>& invalidated) {
        auto signal = object->createSignal("org.freedesktop.DBus.Properties", "PropertiesChanged");
        signal << interface << changed << invalidated;
        object->emitSignal(signal);
    };
    // Wraps the stored value in a variant of the property's own type for SetProperty's signal.
    // Call it after store has accepted the name: an unknown name ends in can.at, which throws
    // std::out_of_range.
    auto current = [&](const std::string& name) -> sdbus::Variant {
        if (name == "PlaybackStatus") return sdbus::Variant(player.playbackStatus);
        if (name == "LoopStatus") return sdbus::Variant(player.loopStatus);
        if (name == "Rate") return sdbus::Variant(player.rate);
        if (name == "Shuffle") return sdbus::Variant(player.shuffle);
        if (name == "Metadata") return sdbus::Variant(player.metadata);
        if (name == "Volume") return sdbus::Variant(player.volume);
        if (name == "Position") return sdbus::Variant(player.position);
        if (name == "MinimumRate") return sdbus::Variant(player.minimumRate);
        if (name == "MaximumRate") return sdbus::Variant(player.maximumRate);
        if (name == "Identity") return sdbus::Variant(player.identity);
        if (name == "DesktopEntry") return sdbus::Variant(player.desktopEntry);
        return sdbus::Variant(player.can.at(name));
    };
    // Stores a value of the property's own type; false for a wrong type or name.
    auto store = [&](const std::string& name, const sdbus::Variant& value) {
        // get throws when the variant holds another type, such as an integer for Rate, and that
        // becomes false here. The conversion runs before the assignment, so a refused value leaves
        // the old one in place.
        try {
            if (name == "PlaybackStatus") player.playbackStatus = value.get<std::string>();
            else if (name == "LoopStatus") player.loopStatus = value.get<std::string>();
            else if (name == "Rate") player.rate = value.get<double>();
            else if (name == "Shuffle") player.shuffle = value.get<bool>();
            else if (name == "Metadata") player.metadata = value.get<Metadata>();
            else if (name == "Volume") player.volume = value.get<double>();
            else if (name == "Position") player.position = value.get<std::int64_t>();
            else if (name == "MinimumRate") player.minimumRate = value.get<double>();
            else if (name == "MaximumRate") player.maximumRate = value.get<double>();
            else if (name == "Identity") player.identity = value.get<std::string>();
            else if (name == "DesktopEntry") player.desktopEntry = value.get<std::string>();
            else if (player.can.contains(name)) player.can[name] = value.get<bool>();
            else return false;
        } catch (const sdbus::Error&) {
            return false;
        }
        return true;
    };
    // Of the names store accepts, these two belong to the root interface and the others to the
    // player interface. PropertiesChanged must name the right one or clients will not match the
    // property.
    auto interfaceOf = [](const std::string& name) {
        return name == "Identity" || name == "DesktopEntry" ? kRoot : kPlayer;
    };

    // A player method: recorded, then answered now, later or never.
    auto answer = [&](const std::string& method, const std::string& call, sdbus::Result<>&& result) {
        // Recorded before any delay, so Calls also lists a call that is held back or left without
        // an answer.
        player.calls.push_back(call);
        const auto delay = player.delays.find(method);
        if (delay != player.delays.end() && delay->second < 0) {
            player.unanswered.push_back(std::move(result));
            return;
        }
        // Sleeps on the event loop's own thread, so whatever arrives meanwhile, property reads and
        // control calls included, waits as well. With Play set to 200, a Play call holds up
        // everything behind it for 200 ms.
        if (delay != player.delays.end() && delay->second > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
        result.returnResults();
    };
    // These methods only leave a record; Play does not change PlaybackStatus. A test that wants
    // the state to follow sets it through the control interface. Taking a Result parameter lets a
    // handler reply later or not at all, and name is copied because the handler outlives the loop.
    for (const auto* method : {"Next", "Previous", "Pause", "PlayPause", "Stop", "Play"}) {
        object->registerMethod(method).onInterface(kPlayer).implementedAs(
            [&, name = std::string(method)](sdbus::Result<>&& result) { answer(name, name, std::move(result)); });
    }
    object->registerMethod("Seek").onInterface(kPlayer).withInputParamNames("Offset").implementedAs(
        [&](sdbus::Result<>&& result, std::int64_t offset) {
            answer("Seek", "Seek " + std::to_string(offset), std::move(result));
        });
    // Recorded with both arguments, as in "SetPosition /org/wexlo/track/Song 30000000". The track
    // is not compared with the metadata and the position stays as it was.
    object->registerMethod("SetPosition").onInterface(kPlayer).withInputParamNames("TrackId", "Position").implementedAs(
        [&](sdbus::Result<>&& result, sdbus::ObjectPath track, std::int64_t position) {
            answer("SetPosition", "SetPosition " + std::string(track) + " " + std::to_string(position),
                   std::move(result));
        });
    object->registerMethod("OpenUri").onInterface(kPlayer).implementedAs(
        [&](sdbus::Result<>&& result, std::string uri) { answer("OpenUri", "OpenUri " + uri, std::move(result)); });
    // Raise and Quit do not go through answer: they reply as soon as they return, and
    // SetAnswerDelay has no effect on them. Quit keeps the process running; Exit on the control
    // interface ends it.
    object->registerMethod("Raise").onInterface(kRoot).implementedAs([&] { player.calls.emplace_back("Raise"); });
    object->registerMethod("Quit").onInterface(kRoot).implementedAs([&] { player.calls.emplace_back("Quit"); });
    object->registerSignal("Seeked").onInterface(kPlayer).withParameters<std::int64_t>("Position");

    // Getters read player when they are called, so a value stored by SetQuietly shows up in the
    // next read although no signal told of it.
    object->registerProperty("Identity").onInterface(kRoot).withGetter([&] { return player.identity; });
    object->registerProperty("DesktopEntry").onInterface(kRoot).withGetter([&] { return player.desktopEntry; });
    object->registerProperty("CanQuit").onInterface(kRoot).withGetter([] { return true; });
    object->registerProperty("CanRaise").onInterface(kRoot).withGetter([] { return true; });
    object->registerProperty("HasTrackList").onInterface(kRoot).withGetter([] { return false; });
    object->registerProperty("SupportedUriSchemes").onInterface(kRoot).withGetter([] {
        return std::vector<std::string>{"file"};
    });
    object->registerProperty("SupportedMimeTypes").onInterface(kRoot).withGetter([] {
        return std::vector<std::string>{"audio/mpeg"};
    });
    object->registerProperty("PlaybackStatus").onInterface(kPlayer).withGetter([&] { return player.playbackStatus; });
    object->registerProperty("Metadata").onInterface(kPlayer).withGetter([&] { return player.metadata; });
    object->registerProperty("Position").onInterface(kPlayer).withGetter([&] { return player.position; });
    object->registerProperty("MinimumRate").onInterface(kPlayer).withGetter([&] { return player.minimumRate; });
    object->registerProperty("MaximumRate").onInterface(kPlayer).withGetter([&] { return player.maximumRate; });
    for (const auto& [name, value] : player.can) {
        // The getter outlives this loop, so it keeps its own copy of the name. The lookup finds an
        // existing key, because store overwrites entries and does not add any.
        object->registerProperty(name).onInterface(kPlayer).withGetter([&, name = name] { return player.can[name]; });
    }
    // Settable properties: the call is recorded and answered with a change signal.
    auto settable = [&](const std::string& name, auto member) {
        using T = std::decay_t<decltype(player.*member)>;
        object->registerProperty(name)
            .onInterface(kPlayer)
            .withGetter([&, member] { return player.*member; })
            .withSetter([&, name, member](const T& value) {
                // Gives "Set LoopStatus Track", "Set Shuffle true" or "Set Rate 1.5". The bool
                // case has to come before the number case, or true would convert to double and be
                // recorded as "1".
                if constexpr (std::is_same_v<T, std::string>) player.calls.push_back("Set " + name + " " + value);
                else if constexpr (std::is_same_v<T, bool>) player.calls.push_back("Set " + name + (value ? " true" : " false"));
                else player.calls.push_back("Set " + name + " " + describe(value));
                // Stored before the signal goes out, so a client that reads the property in
                // response gets the new value.
                player.*member = value;
                emitChanged(kPlayer, {{name, sdbus::Variant(value)}}, {});
            });
    };
    settable("LoopStatus", &Player::loopStatus);
    settable("Rate", &Player::rate);
    settable("Shuffle", &Player::shuffle);
    settable("Volume", &Player::volume);
    // Publishes what was registered above, so a new method, property or signal of the player has
    // to be added before this call.
    object->finishRegistration();

    // The signal is sent before the handler returns, and so ahead of the reply: a caller that has
    // its answer knows the change was announced. The announced value is read back through current,
    // so it matches what a getter returns. A refused name or type gives an error reply and no
    // signal.
    control->registerMethod("SetProperty").onInterface(kControl).implementedAs(
        [&](const std::string& name, const sdbus::Variant& value) {
            if (!store(name, value)) throw sdbus::Error("org.wexlo.TestPlayer.Error.InvalidProperty", name);
            emitChanged(interfaceOf(name), {{name, current(name)}}, {});
        });
    control->registerMethod("SetQuietly").onInterface(kControl).implementedAs(
        [&](const std::string& name, const sdbus::Variant& value) {
            if (!store(name, value)) throw sdbus::Error("org.wexlo.TestPlayer.Error.InvalidProperty", name);
        });
    // The stored value stays as it is and the name is not checked. Clients learn that their copy
    // is stale and have to read the property again.
    control->registerMethod("Invalidate").onInterface(kControl).implementedAs(
        [&](const std::string& name) { emitChanged(interfaceOf(name), {}, {name}); });
    // Position is updated first, so a read prompted by Seeked agrees with the signal's argument.
    control->registerMethod("EmitSeeked").onInterface(kControl).implementedAs([&](std::int64_t position) {
        player.position = position;
        object->emitSignal("Seeked").onInterface(kPlayer).withArguments(position);
    });
    // A later call replaces the earlier delay, and 0 brings back immediate answers. Replies
    // already parked by -1 stay parked.
    control->registerMethod("SetAnswerDelay").onInterface(kControl).implementedAs(
        [&](const std::string& method, std::int32_t milliseconds) { player.delays[method] = milliseconds; });
    control->registerMethod("Flood").onInterface(kControl).implementedAs(
        [&](sdbus::Result<>&& result, const std::vector<std::string>& names, std::int32_t rate,
            std::int32_t milliseconds) {
            // Answered first, because the loop below keeps this handler, and with it the event
            // loop, busy until the flood is over.
            result.returnResults();
            // A rate of 1000 gives a tick of 1 ms. Zero and negative rates count as 1, which
            // avoids dividing by zero and sends one signal a second.
            const auto tick = std::chrono::nanoseconds(1'000'000'000 / std::max(rate, 1));
            // The schedule starts now and the end is exclusive: rate 100 for 50 ms is due at 0,
            // 10, 20, 30 and 40 ms, five signals. A duration of zero or less sends none.
            auto next = std::chrono::steady_clock::now();
            const auto end = next + std::chrono::milliseconds(milliseconds);
            // Paced by the clock, in bursts when the bus holds the loop back.
            while (next < end) {
                // One signal carries a single interface, taken from the first name, so the names
                // should share it. An empty list goes out under the player interface.
                emitChanged(interfaceOf(names.empty() ? "" : names.front()), {}, names);
                next += tick;
                // When sending has fallen behind, next is already past and the sleep is skipped.
                // The number of signals follows the schedule, not the time really spent.
                if (next > std::chrono::steady_clock::now()) std::this_thread::sleep_until(next);
            }
        });
    // The extra name belongs to the same connection, so both objects answer under it with the same
    // state.
    control->registerMethod("RequestName").onInterface(kControl).implementedAs(
        [&](const std::string& name) { connection->requestName(name); });
    control->registerMethod("ReleaseName").onInterface(kControl).implementedAs(
        [&](const std::string& name) { connection->releaseName(name); });
    // Returns the whole list and does not clear it, so a later call repeats the earlier entries.
    control->registerMethod("Calls").onInterface(kControl).implementedAs([&] { return player.calls; });
    // _Exit runs no destructors and need not flush streams, hence the explicit flush. The handler
    // does not return, so the caller gets no reply and sees the connection drop instead.
    control->registerMethod("Exit").onInterface(kControl).implementedAs([] {
        std::fflush(stdout);
        std::_Exit(0);
    });
    control->finishRegistration();

    std::printf("ready\n");
    // Standard output is block buffered when it is a pipe, so without this flush a parent waiting
    // for "ready" would not see it while the loop runs.
    std::fflush(stdout);
    connection->enterEventLoop();
    return 0;
}
