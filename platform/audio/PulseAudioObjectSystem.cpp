/*
 * Mirrors the sinks, sources, cards and defaults of a PulseAudio server as objects with typed
 * properties, and sends property writes back to it. Callbacks on the mainloop thread store what
 * the server reports, and `publish()` then rebuilds the whole table, works out what changed and
 * hands listener calls to a queue. Reads are answered from the table under `lock`, without asking
 * the server. Writes go out under the mainloop lock and wait until the server has confirmed them
 * and the object has been read back. A repeating timer replaces a context that failed or hangs,
 * and playback streams share the same context.
 */
#include "platform/audio/PulseAudioObjectSystem.hpp"

#include "platform/audio/BluetoothCardProfiles.hpp"
#include "platform/audio/PropertyTable.hpp"
#include "platform/audio/Selectors.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <future>
#include <set>

namespace platform::audio {

using WexBase::UnfairLockGuard;

namespace {

const log::Logger& logger() {
    static const log::Logger logger(WexBase::BuildIdentity::identifier("WexAudio"), "PulseAudio");
    return logger;
}

// Copies the text entries of a property list. `pa_proplist_gets` returns null for a value that is
// not valid text, so binary entries such as icon data are left out.
PulseNode::Properties propertiesOf(const pa_proplist* list) {
    PulseNode::Properties properties;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(list, &state)) {
        if (const char* value = pa_proplist_gets(list, key)) properties[key] = value;
    }
    return properties;
}

// The volume as a level from 0 to 1: the loudest channel, clamped.
float levelOf(const pa_cvolume& volume) {
    // An invalid volume, such as one with no channels, reads as silent. `PA_VOLUME_NORM` is 65536,
    // so a stereo volume of 32768 and 16384 gives 0.5 from its louder channel, and an amplified
    // 98304 gives 1.5, which is cut to 1.
    if (!pa_cvolume_valid(&volume)) return 0;
    return std::min(1.0F, float(pa_cvolume_max(&volume)) / float(PA_VOLUME_NORM));
}

// A sink or source as the server last described it.
struct RawNode {
    PulseNode node;
    std::string description;
    // Stays at the invalid index for a node without a card; the lookup in `publish()` then finds
    // nothing and the node goes without card properties.
    std::uint32_t card = PA_INVALID_INDEX;
    std::uint8_t channels = 0;
    pa_cvolume volume{};
    bool mute = false;
    // Set for a source that records what a sink plays. Such sources are kept in the mirror but are
    // not published as devices.
    bool monitor = false;
};

// What listeners hear about: the device facts that have change callbacks.
struct DeviceState {
    FourCharCode scope = 0;
    // The server's index, valid in `sinks` or `sources` according to `scope`. `write()` uses it to
    // get from an object ID back to the server's object.
    std::uint32_t index = 0;
    float volume = 0;
    bool mute = false;
    std::string name;
};

// The state last published, kept so that the next `publish()` can compare against it. Each ID in
// `devices` also has an entry in `streamOf`, because both are filled in the same step.
struct Snapshot {
    std::map<ObjectID, DeviceState> devices;
    std::map<ObjectID, ObjectID> streamOf;
    ObjectID defaultOutput = kUnknownObject;
    ObjectID defaultInput = kUnknownObject;
};

using Event = std::pair<ObjectID, PropertyAddress>;

} // namespace

// Holds the connection and the mirror. Two locks divide the state: the mainloop lock covers the
// PulseAudio objects and the pending writes, `lock` covers the mirror and the table. Mainloop
// callbacks already hold the first when they take the second, so no code may ask for the mainloop
// lock while it holds `lock`, or the two threads could block each other for good.
struct PulseAudioObjectSystem::Impl {
    // The userdata of one write's callbacks, owned by `requests` until answered or the context ends.
    struct Request {
        enum class Kind { server, sink, source, card };
        Impl* impl;
        // A key into `waits` rather than a pointer to the promise: when the writer has given up,
        // an answer that comes late looks up the number and finds nothing.
        std::uint64_t wait;
        Kind kind;
        // The sink, source or card to read back after the write. It means nothing for
        // `Kind::server`, where it stays at the invalid index.
        std::uint32_t index;
    };

    Impl(PulseAudioObjectSystem& owner, Options options) : owner(owner), options(std::move(options)) {}

    PulseAudioObjectSystem& owner;
    // Set by make(): the playback streams keep the backend, and its mainloop, alive.
    std::weak_ptr<PulseAudioObjectSystem> self;
    const Options options;
    // Listeners are called from here and not from the mainloop thread. A listener that called
    // `set()` on that thread would wait for an answer which only the same thread can deliver.
    dispatch::DispatchQueue notifications{"platform.audio.notifications"};
    // Atomic because `isConnected()` reads it without a lock. It turns true as soon as the context
    // is ready, before the first lists have arrived, so a connected backend may still have an
    // empty mirror.
    std::atomic<bool> connected{false};

    // Touched on the pulse thread or under the mainloop lock.
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    bool contextFailed = false;
    // Taken from PulseAudio's monotonic clock in microseconds, so a change of the wall clock does
    // not make a context look stuck.
    pa_usec_t contextStarted = 0;
    pa_time_event* retryTimer = nullptr;
    // Keeps each request alive as long as PulseAudio may call back with its raw pointer. A
    // writer's time-out therefore leaves its entry here; the late callback or `dropContext()`
    // removes it.
    std::map<Request*, std::unique_ptr<Request>> requests;
    std::map<std::uint64_t, std::shared_ptr<std::promise<bool>>> waits;
    std::uint64_t nextWait = 1;

    mutable WexBase::UnfairLock lock;
    PropertyTable table WEX_GUARDED_BY(lock);
    Snapshot snapshot WEX_GUARDED_BY(lock);
    // The raw mirror, keyed by the server's own indexes. Those belong to one run of the server, so
    // object IDs hang on device UIDs instead.
    std::map<std::uint32_t, RawNode> sinks WEX_GUARDED_BY(lock);
    std::map<std::uint32_t, RawNode> sources WEX_GUARDED_BY(lock);
    std::map<std::uint32_t, PulseCard> cards WEX_GUARDED_BY(lock);
    // Told whenever the mirror changes (showDevices waits on it).
    std::condition_variable_any mirrorChanged;
    std::string defaultSink WEX_GUARDED_BY(lock);
    std::string defaultSource WEX_GUARDED_BY(lock);
    // Holds a key for each device UID and another, the UID with a suffix, for its stream. Entries
    // are not removed, so a headset that goes and comes back gets the ID it had before.
    std::map<std::string, ObjectID> idsByKey WEX_GUARDED_BY(lock);
    ObjectID nextID WEX_GUARDED_BY(lock) = 2;

    void start();
    void stop();

    // Pulse thread.
    void makeContext();
    void dropContext();
    void armRetry();
    void requestEverything();
    void applySink(const pa_sink_info& info);
    void applySource(const pa_source_info& info);
    void applyServer(const pa_server_info& info);
    void applyCard(const pa_card_info& info);
    void forget(std::map<std::uint32_t, RawNode> Impl::*nodes, std::uint32_t index);
    void forgetCard(std::uint32_t index);
    void clearMirror();
    // Rebuilds the table from the raw state and tells listeners what changed.
    void publish();
    void finish(std::uint64_t wait, bool success);

    ObjectID idFor(const std::string& key) WEX_REQUIRES(lock);
    RawNode makeNode(bool output, const char* name, const char* description, const pa_proplist* list,
                     std::uint32_t card, const pa_sample_spec& spec, const pa_cvolume& volume, int mute);

    // Caller thread.
    // Throws AudioObjectError when the write is refused or not confirmed in time.
    void write(ObjectID object, const PropertyAddress& address, Bytes value);
    std::optional<std::string> showDevices(const std::string& address, BluetoothAudioLink link);

    static void onContextState(pa_context* context, void* userdata);
    static void onSubscription(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                               void* userdata);
    static void onSink(pa_context*, const pa_sink_info* info, int eol, void* userdata);
    static void onSource(pa_context*, const pa_source_info* info, int eol, void* userdata);
    static void onServer(pa_context*, const pa_server_info* info, void* userdata);
    static void onCard(pa_context*, const pa_card_info* info, int eol, void* userdata);
    static void onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
    static void onWritten(pa_context* context, int success, void* userdata);
    static void onRequerySink(pa_context*, const pa_sink_info* info, int eol, void* userdata);
    static void onRequerySource(pa_context*, const pa_source_info* info, int eol, void* userdata);
    static void onRequeryServer(pa_context*, const pa_server_info* info, void* userdata);
    static void onRequeryCard(pa_context*, const pa_card_info* info, int eol, void* userdata);
};

namespace {
// Gives up the reference to an operation whose result is not tracked. This does not cancel it, so
// its callback still runs. The pointer is null when PulseAudio could not start the operation, and
// then there is nothing to release.
template <class Operation>
void release(Operation* operation) {
    if (operation) pa_operation_unref(operation);
}
} // namespace

// Sets everything up before the thread runs, so the first callback already finds a context and a
// timer. If the thread cannot start, the object remains usable for reads but holds just the system
// object and never connects.
void PulseAudioObjectSystem::Impl::start() {
    mainloop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_set_name(mainloop, "platform.audio.pulse");
    publish();  // the system object, before any server is known
    pa_threaded_mainloop_lock(mainloop);
    makeContext();
    armRetry();
    pa_threaded_mainloop_unlock(mainloop);
    if (pa_threaded_mainloop_start(mainloop) < 0) logger().error("Cannot start the PulseAudio thread");
}

// Must be called from a thread other than the mainloop's, since it waits for that one to end. The
// context and the timer are taken down first, while the mainloop they belong to still exists. The
// mainloop lock has to be released before `pa_threaded_mainloop_stop`, because the thread needs it
// to finish.
void PulseAudioObjectSystem::Impl::stop() {
    pa_threaded_mainloop_lock(mainloop);
    dropContext();
    if (retryTimer) pa_threaded_mainloop_get_api(mainloop)->time_free(retryTimer);
    retryTimer = nullptr;
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    pa_threaded_mainloop_free(mainloop);
}

// Expects the mainloop lock, or the mainloop thread, and no current context: the pointer is
// overwritten, so `dropContext()` has to come first when there is one. The call only begins to
// connect; the outcome arrives in `onContextState()`.
void PulseAudioObjectSystem::Impl::makeContext() {
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Wexlo");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop), "Wexlo", properties);
    pa_proplist_free(properties);
    contextFailed = false;
    contextStarted = pa_rtclock_now();
    pa_context_set_state_callback(context, &Impl::onContextState, this);
    pa_context_set_subscribe_callback(context, &Impl::onSubscription, this);
    // With a null server, libpulse chooses one by its own configuration and environment.
    const char* server = options.server.empty() ? nullptr : options.server.c_str();
    // NOFAIL waits for a server that is not there yet; the retry timer makes a
    // fresh context when it waits too long (its own wait needs D-Bus).
    if (pa_context_connect(context, server, pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL), nullptr) < 0) {
        // An immediate refusal is not handled here. The flag makes the next tick of the retry
        // timer drop this context and try a new one.
        contextFailed = true;
    }
}

void PulseAudioObjectSystem::Impl::dropContext() {
    if (!context) return;
    // The callbacks are detached before the disconnect, which ends the context and would otherwise
    // run `onContextState()` in the middle of the teardown.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    // A disconnected context answers nothing more.
    requests.clear();
    connected = false;
}

// Sets the timer one `retryInterval` from now. A PulseAudio time event fires once per setting, so
// `onRetry()` calls this again at its end to keep the ticks coming; the same event is reused after
// the first call.
void PulseAudioObjectSystem::Impl::armRetry() {
    struct timeval when {};
    pa_gettimeofday(&when);
    pa_timeval_add(&when, pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(options.retryInterval).count()));
    auto* api = pa_threaded_mainloop_get_api(mainloop);
    if (retryTimer) {
        api->time_restart(retryTimer, &when);
    } else {
        retryTimer = api->time_new(api, &when, &Impl::onRetry, this);
    }
}

// Runs on the mainloop thread at each tick, connected or not, and does nothing but rearm while the
// context is healthy.
void PulseAudioObjectSystem::Impl::onRetry(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    // A context gets four intervals to become ready. With an interval of 2 seconds, one that is
    // still connecting after more than 8 seconds counts as stuck and is replaced at the next tick.
    const pa_usec_t patience =
        4 * pa_usec_t(std::chrono::duration_cast<std::chrono::microseconds>(impl->options.retryInterval).count());
    const bool stuck = impl->context && !impl->connected &&
                       pa_context_get_state(impl->context) != PA_CONTEXT_READY &&
                       pa_rtclock_now() - impl->contextStarted > patience;
    if (!impl->context || impl->contextFailed || stuck) {
        impl->dropContext();
        impl->makeContext();
    }
    impl->armRetry();
}

void PulseAudioObjectSystem::Impl::onContextState(pa_context* context, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        // Subscribing comes before the full lists are requested. A change that happens while the
        // lists are on their way then still produces an event, where the opposite order would
        // leave a gap in which it could be missed.
        impl->connected = true;
        const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                                 PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_CARD);
        release(pa_context_subscribe(context, mask, nullptr, nullptr));
        impl->requestEverything();
        logger().info("Connected to the sound server");
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        // The context is replaced by the retry timer, outside its own callback.
        if (impl->connected) logger().info("The sound server went away");
        impl->connected = false;
        impl->contextFailed = true;
        // Empties the mirror at once, so that devices of a lost server vanish for readers and
        // listeners without waiting for the next timer tick.
        impl->clearMirror();
        break;
    default:
        break;
    }
}

// Asks for a complete picture. Cards are requested ahead of sinks and sources so that nodes can
// pick up their card's properties when they are first published. The order is not critical, since
// each reply leads to a full rebuild that puts the pieces together again.
void PulseAudioObjectSystem::Impl::requestEverything() {
    release(pa_context_get_server_info(context, &Impl::onServer, this));
    release(pa_context_get_card_info_list(context, &Impl::onCard, this));
    release(pa_context_get_sink_info_list(context, &Impl::onSink, this));
    release(pa_context_get_source_info_list(context, &Impl::onSource, this));
}

// An event carries just an index and a kind. New and changed objects are therefore treated alike:
// the object is fetched again and replaces its entry. A removed one can no longer be fetched and
// is dropped directly.
void PulseAudioObjectSystem::Impl::onSubscription(pa_context* context, pa_subscription_event_type_t type,
                                                  std::uint32_t index, void* userdata) {
    auto* impl = static_cast<Impl*>(userdata);
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
    case PA_SUBSCRIPTION_EVENT_SINK:
        if (removed) impl->forget(&Impl::sinks, index);
        else release(pa_context_get_sink_info_by_index(context, index, &Impl::onSink, impl));
        break;
    case PA_SUBSCRIPTION_EVENT_SOURCE:
        if (removed) impl->forget(&Impl::sources, index);
        else release(pa_context_get_source_info_by_index(context, index, &Impl::onSource, impl));
        break;
    case PA_SUBSCRIPTION_EVENT_CARD:
        if (removed) impl->forgetCard(index);
        else release(pa_context_get_card_info_by_index(context, index, &Impl::onCard, impl));
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        release(pa_context_get_server_info(context, &Impl::onServer, impl));
        break;
    default:
        break;
    }
}

// Copies all it needs, because the strings and lists in PulseAudio's info structures are valid
// only during the callback. A missing description falls back to the name, and a missing name
// becomes an empty string.
RawNode PulseAudioObjectSystem::Impl::makeNode(bool output, const char* name, const char* description,
                                               const pa_proplist* list, std::uint32_t card,
                                               const pa_sample_spec& spec, const pa_cvolume& volume, int mute) {
    RawNode raw;
    raw.node.output = output;
    raw.node.name = name ? name : "";
    raw.node.properties = propertiesOf(list);
    raw.description = description ? description : raw.node.name;
    raw.card = card;
    raw.channels = spec.channels;
    raw.volume = volume;
    raw.mute = mute != 0;
    return raw;
}

void PulseAudioObjectSystem::Impl::applySink(const pa_sink_info& info) {
    RawNode raw = makeNode(true, info.name, info.description, info.proplist, info.card, info.sample_spec, info.volume,
                           info.mute);
    {
        // The guard ends before `publish()`, which takes the same lock itself. The other methods
        // that change the mirror keep this pattern.
        UnfairLockGuard guard(lock);
        sinks[info.index] = std::move(raw);  // an unknown index counts as new
    }
    publish();
}

void PulseAudioObjectSystem::Impl::applySource(const pa_source_info& info) {
    RawNode raw = makeNode(false, info.name, info.description, info.proplist, info.card, info.sample_spec,
                           info.volume, info.mute);
    // An ordinary source has the invalid index here; any other value names the sink whose output
    // the source monitors.
    raw.monitor = info.monitor_of_sink != PA_INVALID_INDEX;
    {
        UnfairLockGuard guard(lock);
        sources[info.index] = std::move(raw);
    }
    publish();
}

void PulseAudioObjectSystem::Impl::applyServer(const pa_server_info& info) {
    {
        UnfairLockGuard guard(lock);
        defaultSink = info.default_sink_name ? info.default_sink_name : "";
        defaultSource = info.default_source_name ? info.default_source_name : "";
    }
    publish();
}

// Rebuilds the card from nothing, so profiles that the server no longer reports disappear. A card
// without an active profile keeps `activeProfile` at its default.
void PulseAudioObjectSystem::Impl::applyCard(const pa_card_info& info) {
    PulseCard card{.index = info.index, .name = info.name ? info.name : "", .properties = propertiesOf(info.proplist)};
    for (std::uint32_t i = 0; i < info.n_profiles && info.profiles2; ++i) {
        const pa_card_profile_info2* profile = info.profiles2[i];
        if (!profile || !profile->name) continue;
        // PulseAudio reports zero for a profile that is certainly unavailable, and non-zero both
        // for available and for unknown. Unknown therefore counts as available.
        card.profiles.push_back({profile->name, profile->n_sinks, profile->n_sources, profile->priority,
                                 profile->available != 0});
    }
    if (info.active_profile2 && info.active_profile2->name) card.activeProfile = info.active_profile2->name;
    {
        UnfairLockGuard guard(lock);
        cards[info.index] = std::move(card);
    }
    publish();
}

// Takes the member to change as a pointer, so that one function serves both `sinks` and `sources`.
// Erasing an index that is not there does no harm.
void PulseAudioObjectSystem::Impl::forget(std::map<std::uint32_t, RawNode> Impl::*nodes, std::uint32_t index) {
    {
        UnfairLockGuard guard(lock);
        (this->*nodes).erase(index);
    }
    publish();
}

void PulseAudioObjectSystem::Impl::forgetCard(std::uint32_t index) {
    {
        UnfairLockGuard guard(lock);
        cards.erase(index);
    }
    publish();
}

// The following `publish()` finds no devices, so it reports each listed one as departed and both
// defaults as unknown. `idsByKey` is left alone, and the devices get their old IDs back after a
// reconnect.
void PulseAudioObjectSystem::Impl::clearMirror() {
    {
        UnfairLockGuard guard(lock);
        sinks.clear();
        sources.clear();
        cards.clear();
        defaultSink.clear();
        defaultSource.clear();
    }
    publish();
}

// A list reply ends with one more call whose `info` is null, and an error also comes without
// `info`. Testing the pointer covers both, so `eol` is not needed here.
void PulseAudioObjectSystem::Impl::onSink(pa_context*, const pa_sink_info* info, int, void* userdata) {
    if (info) static_cast<Impl*>(userdata)->applySink(*info);
}

void PulseAudioObjectSystem::Impl::onSource(pa_context*, const pa_source_info* info, int, void* userdata) {
    if (info) static_cast<Impl*>(userdata)->applySource(*info);
}

void PulseAudioObjectSystem::Impl::onServer(pa_context*, const pa_server_info* info, void* userdata) {
    if (info) static_cast<Impl*>(userdata)->applyServer(*info);
}

void PulseAudioObjectSystem::Impl::onCard(pa_context*, const pa_card_info* info, int, void* userdata) {
    if (info) static_cast<Impl*>(userdata)->applyCard(*info);
}

// Returns the ID of a known key or assigns the next one. Starting from 2, the first device gets 2
// and its stream 3; asking for that device again returns 2 and leaves the counter where it was.
ObjectID PulseAudioObjectSystem::Impl::idFor(const std::string& key) {
    const auto [entry, added] = idsByKey.try_emplace(key, nextID);
    if (added) ++nextID;
    return entry->second;
}

// Builds a fresh table and snapshot from the raw mirror, compares the snapshot with the last one,
// and swaps both in under a single hold of `lock`. Readers thus see either the old state or the
// new one, never a mixture. It runs after each single change, so the steps of the first load are
// visible one by one.
void PulseAudioObjectSystem::Impl::publish() {
    std::vector<Event> events;
    std::vector<ObjectID> departed;
    std::vector<std::function<void()>> deliveries;
    {
        UnfairLockGuard guard(lock);
        PropertyTable next;
        Snapshot state;
        next.put(kSystemObject, {selector::kClass}, bytesOf(objectclass::kSystem));
        next.put(kSystemObject, {selector::kDeviceForUID}, {});
        // Holds the UIDs already taken, across outputs, inputs and hidden devices. Outputs go
        // first, and each map runs by ascending index, so of two nodes with the same UID the
        // earlier one is published and the later one skipped.
        std::set<std::string> uids;
        std::map<std::string, ObjectID> sinkIDs;
        std::map<std::string, ObjectID> sourceIDs;
        for (const bool output : {true, false}) {
            for (const auto& [index, raw] : output ? sinks : sources) {
                if (raw.monitor) continue;
                // Works on a copy, because the card's properties are added just for the UID,
                // transport and model lookups and the raw node should stay as the server sent it.
                PulseNode node = raw.node;
                if (const auto card = cards.find(raw.card); card != cards.end()) node.cardProperties = card->second.properties;
                const std::string uid = pulseDeviceUID(node);
                if (!uids.insert(uid).second) continue;
                const ObjectID id = idFor(uid);
                // A UID is one key and the UID with this suffix another, which gives the stream an
                // ID of its own that is as stable as its device's.
                const ObjectID stream = idFor(uid + "\n#stream");
                const FourCharCode scope = output ? scope::kOutput : scope::kInput;
                const FourCharCode other = output ? scope::kInput : scope::kOutput;
                (output ? sinkIDs : sourceIDs)[node.name] = id;

                next.put(id, {selector::kClass}, bytesOf(objectclass::kDevice));
                next.put(id, {selector::kOwner}, bytesOf(kSystemObject));
                next.put(id, {selector::kUID}, bytesOf(uid));
                next.put(id, {selector::kName}, bytesOf(raw.description));
                next.put(id, {selector::kIsAlive}, bytesOf(std::uint32_t{1}));
                next.put(id, {selector::kTransport}, bytesOf(pulseTransport(node)));
                // Without a known model the property is not entered at all, so `hasProperty()` can
                // tell it from an empty one.
                if (auto model = pulseModelUID(node, options.bluetoothModel)) next.put(id, {selector::kModelUID}, bytesOf(*model));
                next.put(id, {selector::kStreams, scope}, bytesOf(std::vector<ObjectID>{stream}));
                // The opposite scope gets an empty list rather than no entry. Asking an output
                // device for its input streams then yields none instead of an unknown property.
                next.put(id, {selector::kStreams, other}, {});
                next.put(id, {selector::kOwnedObjects}, bytesOf(std::vector<ObjectID>{stream}));
                const float level = levelOf(raw.volume);
                // The last argument marks the property as settable, which `write()` checks. Both
                // volume selectors carry the same level, and a write to either takes the same
                // path.
                next.put(id, {selector::kVirtualMainVolume, scope}, bytesOf(level), true);
                next.put(id, {selector::kVolumeScalar, scope}, bytesOf(level), true);
                next.put(id, {selector::kMute, scope}, bytesOf(std::uint32_t(raw.mute ? 1 : 0)), true);

                next.put(stream, {selector::kClass}, bytesOf(objectclass::kStream));
                next.put(stream, {selector::kOwner}, bytesOf(id));
                next.put(stream, {selector::kDirection}, bytesOf(std::uint32_t(output ? 0 : 1)));
                // The format block is zero-filled, and the channel count is the one field written
                // into it.
                WexBase::Data format(objectclass::kFormatSize, 0);
                const std::uint32_t channels = raw.channels;
                std::memcpy(format.data() + objectclass::kFormatChannelsOffset, &channels, sizeof channels);
                next.put(stream, {selector::kPhysicalFormat, scope}, format);

                // What is stored here decides which events are raised later. Only nodes listed by
                // this loop are entered, so hidden devices appear in the table but their coming
                // and going raises no event.
                state.devices[id] = {scope, index, level, raw.mute, raw.description};
                state.streamOf[id] = stream;
            }
        }
        // A headset's side that its card's profile hides: found by UID, marked
        // hidden, left out of the device list (BluetoothCardProfiles.hpp).
        for (const auto& [index, card] : cards) {
            for (const auto& hidden : hiddenDevices(card)) {
                // If the side is already present as a real sink or source, that entry stays and no
                // hidden twin is added.
                if (!uids.insert(hidden.uid).second) continue;
                const ObjectID id = idFor(hidden.uid);
                const auto description = card.properties.find("device.description");
                next.put(id, {selector::kClass}, bytesOf(objectclass::kDevice));
                next.put(id, {selector::kOwner}, bytesOf(kSystemObject));
                next.put(id, {selector::kUID}, bytesOf(hidden.uid));
                next.put(id, {selector::kName}, bytesOf(description != card.properties.end() ? description->second : card.name));
                next.put(id, {selector::kIsAlive}, bytesOf(std::uint32_t{1}));
                next.put(id, {selector::kTransport}, bytesOf(fourCharCode("blue")));
                // A hidden device has no streams in either direction, and it also gets no volume
                // or mute, since there is no node on the server to control.
                next.put(id, {selector::kStreams, scope::kOutput}, {});
                next.put(id, {selector::kStreams, scope::kInput}, {});
                next.put(id, {selector::kOwnedObjects}, {});
                next.put(id, {selector::kIsHidden}, bytesOf(std::uint32_t{1}));
            }
        }
        std::vector<ObjectID> devices;
        for (const auto& [id, device] : state.devices) devices.push_back(id);  // in ID order
        next.put(kSystemObject, {selector::kDevices}, bytesOf(devices));
        next.put(kSystemObject, {selector::kOwnedObjects}, bytesOf(devices));
        // Turns the server's default, which is a node name, into an object ID. It gives the
        // unknown object while the named node has not arrived yet or was not listed.
        const auto idOf = [](const std::map<std::string, ObjectID>& ids, const std::string& name) {
            const auto found = ids.find(name);
            return found == ids.end() ? kUnknownObject : found->second;
        };
        state.defaultOutput = idOf(sinkIDs, defaultSink);
        state.defaultInput = idOf(sourceIDs, defaultSource);  // a monitor was never listed: none
        next.put(kSystemObject, {selector::kDefaultOutput}, bytesOf(state.defaultOutput), true);
        next.put(kSystemObject, {selector::kDefaultSystemOutput}, bytesOf(state.defaultOutput), true);
        next.put(kSystemObject, {selector::kDefaultInput}, bytesOf(state.defaultInput), true);

        // What changed, one address per callback.
        const auto& before = snapshot.devices;
        bool listChanged = before.size() != state.devices.size();
        for (const auto& [id, device] : before) {
            if (!state.devices.contains(id)) {
                listChanged = true;
                departed.push_back(id);
                departed.push_back(snapshot.streamOf.at(id));
            }
        }
        if (listChanged || !std::equal(before.begin(), before.end(), state.devices.begin(), state.devices.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; })) {
            events.push_back({kSystemObject, {selector::kOwnedObjects}});
        }
        // Both output selectors show the same default, so a switch from device 2 to device 4
        // raises two events, one for each.
        if (state.defaultOutput != snapshot.defaultOutput) {
            events.push_back({kSystemObject, {selector::kDefaultOutput}});
            events.push_back({kSystemObject, {selector::kDefaultSystemOutput}});
        }
        if (state.defaultInput != snapshot.defaultInput) events.push_back({kSystemObject, {selector::kDefaultInput}});
        for (const auto& [id, device] : state.devices) {
            const auto old = before.find(id);
            // A device that was not there before raises no events of its own; the change of the
            // list covers it.
            if (old == before.end()) continue;
            // Compares the clamped levels. A change from 120 to 150 percent gives 1 both times and
            // raises no event, while a change of the quieter channel alone is not noticed either.
            if (old->second.volume != device.volume) {
                events.push_back({id, {selector::kVolumeScalar, device.scope}});
                events.push_back({id, {selector::kVirtualMainVolume, device.scope}});
            }
            if (old->second.mute != device.mute) events.push_back({id, {selector::kMute, device.scope}});
            if (old->second.name != device.name) events.push_back({id, {selector::kName}});
        }
        table = std::move(next);
        snapshot = std::move(state);
        // The listeners are chosen with the mirror still locked, so one added
        // after a reader saw this change does not hear of it.
        for (const ObjectID id : departed) owner.dropListeners(id);
        for (const auto& [object, address] : events) deliveries.push_back(owner.prepareDelivery(object, {address}));
    }
    mirrorChanged.notify_all();
    if (deliveries.empty()) return;
    // The calls prepared under the lock run later on the queue, with neither lock held, so a
    // listener can read properties or write them.
    notifications.async([deliveries = std::move(deliveries)] {
        for (const auto& delivery : deliveries) delivery();
    });
}

// Wakes the writer waiting under this number. The entry is erased with the answer, so a promise is
// set at most once; an unknown number means the writer has already given up and is ignored.
void PulseAudioObjectSystem::Impl::finish(std::uint64_t wait, bool success) {
    if (const auto found = waits.find(wait); found != waits.end()) {
        found->second->set_value(success);
        waits.erase(found);
    }
}

// First half of an answer. After success the same request is handed on to a read-back, whose
// callback finishes the wait and frees it. If the server refused, or the read-back cannot be
// started, the wait ends here with failure.
void PulseAudioObjectSystem::Impl::onWritten(pa_context* context, int success, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    Impl* impl = request->impl;
    pa_operation* requery = nullptr;
    if (success) {
        // Read the object back, so that the mirror holds what the server made
        // of the write when set() returns.
        switch (request->kind) {
        case Request::Kind::server:
            requery = pa_context_get_server_info(context, &Impl::onRequeryServer, request);
            break;
        case Request::Kind::sink:
            requery = pa_context_get_sink_info_by_index(context, request->index, &Impl::onRequerySink, request);
            break;
        case Request::Kind::source:
            requery = pa_context_get_source_info_by_index(context, request->index, &Impl::onRequerySource, request);
            break;
        case Request::Kind::card:
            requery = pa_context_get_card_info_by_index(context, request->index, &Impl::onRequeryCard, request);
            break;
        }
    }
    if (requery) {
        pa_operation_unref(requery);
        return;
    }
    impl->finish(request->wait, false);
    impl->requests.erase(request);
}

// Called once with `info` and `eol` 0, then once with null and `eol` above zero, or with a
// negative `eol` on an error. The new state is applied before the wait is finished, so the writer
// finds it in the table when it wakes. Erasing frees `request`, so that comes last.
void PulseAudioObjectSystem::Impl::onRequerySink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    Impl* impl = request->impl;
    if (info) impl->applySink(*info);
    if (eol) {
        impl->finish(request->wait, eol > 0);
        impl->requests.erase(request);
    }
}

void PulseAudioObjectSystem::Impl::onRequeryCard(pa_context*, const pa_card_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    Impl* impl = request->impl;
    if (info) impl->applyCard(*info);
    if (eol) {
        impl->finish(request->wait, eol > 0);
        impl->requests.erase(request);
    }
}

void PulseAudioObjectSystem::Impl::onRequerySource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    Impl* impl = request->impl;
    if (info) impl->applySource(*info);
    if (eol) {
        impl->finish(request->wait, eol > 0);
        impl->requests.erase(request);
    }
}

// Server information comes in a single call and has no end marker, so the wait is finished at
// once; a null `info` means that the read-back failed.
void PulseAudioObjectSystem::Impl::onRequeryServer(pa_context*, const pa_server_info* info, void* userdata) {
    auto* request = static_cast<Request*>(userdata);
    Impl* impl = request->impl;
    if (info) impl->applyServer(*info);
    impl->finish(request->wait, info != nullptr);
    impl->requests.erase(request);
}

// Works in three steps: check the write and translate it into server terms under `lock`, send it
// under the mainloop lock, then wait with no lock held. It must not be called on the mainloop
// thread, which has to deliver the answer. Returning normally means that the server accepted the
// write and the object was read back.
void PulseAudioObjectSystem::Impl::write(ObjectID object, const PropertyAddress& address, Bytes value) {
    const auto failure = [&](AudioObjectError::Code code) { return AudioObjectError(code, object, address); };
    enum class What { defaultSink, defaultSource, volume, mute } what{};
    Request::Kind kind{};
    std::uint32_t index = PA_INVALID_INDEX;
    std::string name;
    pa_cvolume volume{};
    bool mute = false;
    {
        UnfairLockGuard guard(lock);
        if (!table.containsObject(object)) throw failure(AudioObjectError::Code::badObject);
        const auto* property = table.find(object, address);
        if (!property) throw failure(AudioObjectError::Code::unknownProperty);
        if (!property->settable) throw failure(AudioObjectError::Code::unsupported);
        // The new value must be exactly as long as the current one. The `memcpy` calls below rely
        // on this, as they copy fixed sizes without looking at the length again.
        if (value.size() != property->value.size()) throw failure(AudioObjectError::Code::badSize);
        if (object == kSystemObject) {
            ObjectID target = kUnknownObject;
            std::memcpy(&target, value.data(), sizeof target);
            // The system object has three settable properties, two for output and one for input,
            // so everything but the input selector asks for an output device.
            const bool wantOutput = address.selector != selector::kDefaultInput;
            const auto device = snapshot.devices.find(target);
            // Refuses an ID that is not a listed device and also one of the wrong direction, such
            // as a microphone chosen as default output.
            if (device == snapshot.devices.end() || (device->second.scope == scope::kOutput) != wantOutput) {
                throw failure(AudioObjectError::Code::badObject);
            }
            name = (wantOutput ? sinks : sources).at(device->second.index).node.name;
            what = wantOutput ? What::defaultSink : What::defaultSource;
            kind = Request::Kind::server;
        } else {
            // Streams and hidden devices have no settable property and were turned away above, so
            // `object` is a listed device here.
            const DeviceState& device = snapshot.devices.at(object);
            const bool output = device.scope == scope::kOutput;
            index = device.index;
            kind = output ? Request::Kind::sink : Request::Kind::source;
            if (address.selector == selector::kMute) {
                std::uint32_t flag = 0;
                std::memcpy(&flag, value.data(), sizeof flag);
                mute = flag != 0;
                what = What::mute;
            } else {
                float level = 0;
                std::memcpy(&level, value.data(), sizeof level);
                // Tested before the clamp, because a NaN passes through `std::clamp` unchanged and
                // has no meaningful rounded value.
                if (!std::isfinite(level)) throw failure(AudioObjectError::Code::unsupported);
                level = std::clamp(level, 0.0F, 1.0F);
                volume = (output ? sinks : sources).at(index).volume;
                // Scales all channels so that the loudest reaches the target, which keeps the
                // balance. With channels at 65536 and 32768, a level of 0.5 gives a target of
                // 32768 and results in 32768 and 16384.
                pa_cvolume_scale(&volume, pa_volume_t(std::lround(double(level) * PA_VOLUME_NORM)));
                what = What::volume;
            }
        }
    }

    // Shared between this call and `waits`, so it stays valid whichever of the two lets go first.
    auto promise = std::make_shared<std::promise<bool>>();
    auto answer = promise->get_future();
    // `lock` was released at the end of the block above, which keeps the order of the two locks.
    // Each way out from here, thrown errors included, has to unlock the mainloop by hand.
    pa_threaded_mainloop_lock(mainloop);
    if (!context || !connected) {
        pa_threaded_mainloop_unlock(mainloop);
        throw failure(AudioObjectError::Code::badObject);
    }
    // The wait and the request are registered before the operation is sent. The mainloop lock is
    // held throughout, so the callback cannot run until both are in place.
    const std::uint64_t wait = nextWait++;
    waits[wait] = promise;
    auto owned = std::make_unique<Request>(Request{this, wait, kind, index});
    Request* request = owned.get();
    requests[request] = std::move(owned);
    const bool sink = kind == Request::Kind::sink;
    pa_operation* operation = nullptr;
    switch (what) {
    case What::defaultSink:
        operation = pa_context_set_default_sink(context, name.c_str(), &Impl::onWritten, request);
        break;
    case What::defaultSource:
        operation = pa_context_set_default_source(context, name.c_str(), &Impl::onWritten, request);
        break;
    case What::volume:
        operation = sink ? pa_context_set_sink_volume_by_index(context, index, &volume, &Impl::onWritten, request)
                         : pa_context_set_source_volume_by_index(context, index, &volume, &Impl::onWritten, request);
        break;
    case What::mute:
        operation = sink ? pa_context_set_sink_mute_by_index(context, index, mute, &Impl::onWritten, request)
                         : pa_context_set_source_mute_by_index(context, index, mute, &Impl::onWritten, request);
        break;
    }
    // No operation means no callback will come, so both entries are removed here.
    if (!operation) {
        waits.erase(wait);
        requests.erase(request);
        pa_threaded_mainloop_unlock(mainloop);
        throw failure(AudioObjectError::Code::unsupported);
    }
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(mainloop);

    // The mainloop lock must be free during this wait, or the mainloop thread could not process
    // the answer.
    if (answer.wait_for(options.writeTimeout) == std::future_status::ready) {
        if (!answer.get()) throw failure(AudioObjectError::Code::unsupported);
        return;
    }
    // No answer in time: stop waiting and read the object again, so the mirror
    // catches up with whatever the server did.
    pa_threaded_mainloop_lock(mainloop);
    // Only the wait is removed. The request stays, since PulseAudio may still call back with its
    // pointer.
    waits.erase(wait);
    if (context && connected) {
        switch (kind) {
        case Request::Kind::server:
            release(pa_context_get_server_info(context, &Impl::onServer, this));
            break;
        case Request::Kind::sink:
            release(pa_context_get_sink_info_by_index(context, index, &Impl::onSink, this));
            break;
        case Request::Kind::source:
            release(pa_context_get_source_info_by_index(context, index, &Impl::onSource, this));
            break;
        case Request::Kind::card:
            release(pa_context_get_card_info_by_index(context, index, &Impl::onCard, this));
            break;
        }
    }
    pa_threaded_mainloop_unlock(mainloop);
    logger().error("The sound server did not confirm a write in time");
    throw failure(AudioObjectError::Code::timedOut);
}

// Switches a Bluetooth card to a profile that offers the wanted link. Returns nothing on success
// or when no switch is needed, otherwise a message for the caller. The wait for the card and the
// wait for the server's answer each have their own limit, so with a `writeTimeout` of 2 seconds a
// call can take about 4.
std::optional<std::string> PulseAudioObjectSystem::Impl::showDevices(const std::string& address, BluetoothAudioLink link) {
    std::uint32_t index = PA_INVALID_INDEX;
    std::string profile;
    {
        // A headset just connected over BlueZ gets its card a moment later,
        // and a mirror still loading has none yet: the card's event ends the
        // wait, and so does the link's sides being listed (nothing to switch);
        // the write time-out bounds it.
        const auto deadline = std::chrono::steady_clock::now() + options.writeTimeout;
        WexBase::UnfairUniqueLock guard(lock);
        const auto hasCard = [&]() WEX_REQUIRES(lock) {
            for (const auto& [cardIndex, card] : cards) {
                if (cardBluetoothAddress(card) == address) return true;
            }
            return false;
        };
        // True when the headset's nodes for this link already exist: a sink is enough for A2DP,
        // other links need a source as well. Monitors are skipped, because they record a sink and
        // are no microphone.
        const auto sidesListed = [&]() WEX_REQUIRES(lock) {
            const auto listed = [&](const std::map<std::uint32_t, RawNode>& nodes) {
                return std::any_of(nodes.begin(), nodes.end(), [&](const auto& entry) {
                    return !entry.second.monitor && pulseBluetoothAddress(entry.second.node) == address;
                });
            };
            return listed(sinks) && (link == BluetoothAudioLink::a2dp || listed(sources));
        };
        mirrorChanged.wait_until(guard, deadline, [&]() WEX_REQUIRES(lock) { return hasCard() || sidesListed(); });
        // The wait can also end by time-out with neither condition met. Then the loop below finds
        // no card, `index` stays invalid and the caller gets the message about the missing card.
        if (!hasCard() && sidesListed()) return std::nullopt;
        for (const auto& [cardIndex, card] : cards) {
            if (cardBluetoothAddress(card) != address) continue;
            const auto chosen = profileToShow(card, link);
            // No profile chosen means there is nothing to switch, and this is reported as success.
            if (!chosen) return std::nullopt;
            index = cardIndex;
            profile = *chosen;
        }
    }
    if (index == PA_INVALID_INDEX) return "The sound server has no card for " + address;

    auto promise = std::make_shared<std::promise<bool>>();
    auto answer = promise->get_future();
    pa_threaded_mainloop_lock(mainloop);
    if (!context || !connected) {
        pa_threaded_mainloop_unlock(mainloop);
        return std::string("The sound server is not connected");
    }
    // Registered like a property write and answered through the same `onWritten()`, which reads
    // the card back before this call is woken.
    const std::uint64_t wait = nextWait++;
    waits[wait] = promise;
    auto owned = std::make_unique<Request>(Request{this, wait, Request::Kind::card, index});
    Request* request = owned.get();
    requests[request] = std::move(owned);
    pa_operation* operation = pa_context_set_card_profile_by_index(context, index, profile.c_str(), &Impl::onWritten, request);
    if (!operation) {
        waits.erase(wait);
        requests.erase(request);
        pa_threaded_mainloop_unlock(mainloop);
        return "The sound server refused the profile " + profile;
    }
    pa_operation_unref(operation);
    pa_threaded_mainloop_unlock(mainloop);
    if (answer.wait_for(options.writeTimeout) == std::future_status::ready) {
        if (answer.get()) return std::nullopt;
        return "The sound server refused the profile " + profile;
    }
    pa_threaded_mainloop_lock(mainloop);
    // As in `write()`, the request itself stays until its callback. Nothing is read again here; a
    // switch that completes later reaches the mirror through the subscription events.
    waits.erase(wait);
    pa_threaded_mainloop_unlock(mainloop);
    return "The sound server did not switch to the profile " + profile + " in time";
}

// Creates the object in two steps, since a weak pointer to it can be taken only once a shared
// pointer owns it. `self` is set before `start()`, so it is in place before the mainloop thread
// runs.
std::shared_ptr<PulseAudioObjectSystem> PulseAudioObjectSystem::make(Options options) {
    std::shared_ptr<PulseAudioObjectSystem> system(new PulseAudioObjectSystem(std::move(options)));
    system->impl_->self = system;
    system->impl_->start();
    return system;
}

PulseAudioObjectSystem::PulseAudioObjectSystem(Options options)
    : impl_(std::make_unique<Impl>(*this, std::move(options))) {}

// Playback streams hold a shared pointer to this object, so it cannot be destroyed, and the
// mainloop freed, while one of them exists.
PulseAudioObjectSystem::~PulseAudioObjectSystem() { impl_->stop(); }

bool PulseAudioObjectSystem::isConnected() const { return impl_->connected; }

bool PulseAudioObjectSystem::containsObject(ObjectID object) const {
    UnfairLockGuard guard(impl_->lock);
    return impl_->table.containsObject(object);
}

bool PulseAudioObjectSystem::hasProperty(ObjectID object, const PropertyAddress& address) const {
    UnfairLockGuard guard(impl_->lock);
    return impl_->table.has(object, address);
}

bool PulseAudioObjectSystem::isSettable(ObjectID object, const PropertyAddress& address) const {
    UnfairLockGuard guard(impl_->lock);
    return impl_->table.isSettable(object, address);
}

// Fetches the whole value and counts its bytes, so it depends on the qualifier and fails just as
// `get()` does.
std::uint32_t PulseAudioObjectSystem::getSize(ObjectID object, const PropertyAddress& address, Bytes qualifier) const {
    return std::uint32_t(get(object, address, qualifier).size());
}

WexBase::Data PulseAudioObjectSystem::get(ObjectID object, const PropertyAddress& address, Bytes qualifier) const {
    UnfairLockGuard guard(impl_->lock);
    return impl_->table.get(object, address, qualifier);
}

void PulseAudioObjectSystem::set(ObjectID object, const PropertyAddress& address, Bytes value) {
    impl_->write(object, address, value);
}

std::optional<std::string> PulseAudioObjectSystem::showDevices(const std::string& address, BluetoothAudioLink link) {
    return impl_->showDevices(address, link);
}

namespace {

// One playback stream: its callbacks run on the pulse thread, everything
// else under the mainloop lock. The sound is written as the server asks for it.
class PulsePlaybackStream final : public PlaybackStream {
public:
    PulsePlaybackStream(std::shared_ptr<PulseAudioObjectSystem> owner, pa_threaded_mainloop* mainloop, WexBase::Data data)
        : owner_(std::move(owner)), mainloop_(mainloop), data_(std::move(data)) {}
    // Runs before the members are destroyed, so the stream is gone before `owner_` lets go of the
    // backend, which may be the last reference to it.
    ~PulsePlaybackStream() override { cancel(); }

    // Under the mainloop lock.
    bool connect(pa_context* context, const PCMSound& sound) {
        // The samples are taken as signed 16-bit little-endian. A rate or channel count outside
        // PulseAudio's limits is refused before a stream is made.
        const pa_sample_spec spec{PA_SAMPLE_S16LE, sound.sampleRate, sound.channels};
        if (!pa_sample_spec_valid(&spec)) return false;
        stream_ = pa_stream_new(context, "Wexlo", &spec, nullptr);
        if (!stream_) return false;
        pa_stream_set_state_callback(stream_, &onState, this);
        pa_stream_set_write_callback(stream_, &onWrite, this);
        // The null device lets the server choose the sink, and the null volume leaves the level to
        // it. If this fails, `stream_` stays set and `cancel()` releases it.
        return pa_stream_connect_playback(stream_, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) >= 0;
    }
    std::future<bool> started() { return started_.get_future(); }

    // Can be called repeatedly, as a null `stream_` makes it do nothing. The callbacks go first,
    // so that the disconnect does not call back into an object being torn down. A stream whose
    // context is already gone is no longer in a good state and is just released.
    void cancel() override {
        pa_threaded_mainloop_lock(mainloop_);
        if (stream_) {
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        pa_threaded_mainloop_unlock(mainloop_);
    }

private:
    static void onState(pa_stream* stream, void* userdata) {
        auto* self = static_cast<PulsePlaybackStream*>(userdata);
        const auto state = pa_stream_get_state(stream);
        // Waits through the creating state and answers once, with true for ready and false for
        // failed or terminated. A promise may be set only once, so `answered_` blocks later
        // changes, such as a stream that ends after it has started.
        if (self->answered_ || (state != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))) return;
        self->answered_ = true;
        self->started_.set_value(state == PA_STREAM_READY);
    }
    static void onWrite(pa_stream* stream, std::size_t wanted, void* userdata) {
        auto* self = static_cast<PulsePlaybackStream*>(userdata);
        // Hands over no more than what is left. With 10000 bytes of sound, 8192 already written
        // and 4096 wanted, it writes 1808. After that `count` is 0 and nothing more is sent; the
        // stream stays open until `cancel()`.
        const std::size_t count = std::min(wanted, self->data_.size() - self->written_);
        if (count == 0) return;
        // Without a free callback PulseAudio copies the bytes. The position moves on only if the
        // write succeeded, so a failed part is offered again at the next request.
        if (pa_stream_write(stream, self->data_.data() + self->written_, count, nullptr, 0, PA_SEEK_RELATIVE) == 0) {
            self->written_ += count;
        }
    }

    // Declared first and so destroyed last among the members. It keeps the backend alive, and with
    // it the mainloop that `mainloop_` points to without owning it.
    const std::shared_ptr<PulseAudioObjectSystem> owner_;
    pa_threaded_mainloop* const mainloop_;
    const WexBase::Data data_;
    pa_stream* stream_ = nullptr;
    std::size_t written_ = 0;
    bool answered_ = false;
    std::promise<bool> started_;
};

} // namespace

// Returns once the server has started the stream, or null when there is no sound, no connection or
// no start within `writeTimeout`. It waits for the mainloop thread, so it must not be called
// there. On the failure paths the local pointer destroys the stream, which cancels it.
std::unique_ptr<PlaybackStream> PulseAudioObjectSystem::play(const PCMSound& sound) {
    auto self = impl_->self.lock();
    if (!self || sound.samples.empty()) return nullptr;
    auto stream = std::make_unique<PulsePlaybackStream>(self, impl_->mainloop, sound.samples);
    // Taken before connecting, because the state callback may answer as soon as the mainloop lock
    // is released.
    auto started = stream->started();
    pa_threaded_mainloop_lock(impl_->mainloop);
    const bool connecting = impl_->context && impl_->connected && stream->connect(impl_->context, sound);
    pa_threaded_mainloop_unlock(impl_->mainloop);
    if (!connecting) return nullptr;
    if (started.wait_for(impl_->options.writeTimeout) != std::future_status::ready || !started.get()) {
        logger().error("The sound server did not start a playback stream");
        return nullptr;
    }
    return stream;
}

} // namespace platform::audio
