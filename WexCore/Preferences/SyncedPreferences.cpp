/*
 * Builds the preference rows over one settings store and puts the operations that span several
 * rows and managers on top of them. make() creates the rows first, because the affinity manager,
 * the battery-alert storage and the input-lock watch work on them. Edits of the Host Swap keys,
 * the per-device maps and the onboarding flows go through a row's modify(), so that the newest
 * value is changed and not a copy read earlier. The device-data owner and the watch's callbacks
 * hold this object weakly, so neither keeps it alive.
 */
#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexCore/BatteryAlerts/RegistryBatteryAlertsTargetResolver.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"

#include "WexFoundation/Concurrency/PublisherOperators.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Registry/BatteryAlertTargetRepresentable.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "platform/crypto/Crypto.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/host/ProcessName.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

namespace WexCore {

using WexFoundation::SettingsScope;
using WexFoundation::Value;

namespace {

// The stored form of a secret's default value, else "<redacted>".
template <class T>
std::optional<WexFoundation::Value> redactedForm(const T& value) {
    // A default value keeps its ordinary form, so a reader can tell an unset secret from a set
    // one. With an optional string, nullopt is shown as it is, while a text, even an empty one,
    // becomes the marker.
    if (value == T{}) return WexFoundation::SettingsKeyValue<T>::representation(value);
    return WexFoundation::Value(std::string("<redacted>"));
}

// How long a value of the input lock must stand before it counts. On at 0 ms and off at 200 ms
// cancels the timer due at 300 ms; off then settles at 500 ms.
constexpr auto inputLockDebounce = std::chrono::milliseconds(300);

// What the registry (a layer below) forgets of an ignored device in the
// preferences when it deletes the device for good. It reaches them weakly:
// the registry that holds this owner is itself held by the preferences.
class PreferencesDeviceDataOwner final : public WexFoundation::DeviceDescriptionsStorageManager::DeviceDataOwner {
public:
    explicit PreferencesDeviceDataOwner(std::weak_ptr<SyncedPreferences> preferences)
        : preferences_(std::move(preferences)) {}
    void permanentlyDelete(const WexFoundation::DeviceDescription& description) override {
        // When the preferences have already ended, lock() gives null and the request is dropped.
        if (const auto preferences = preferences_.lock()) preferences->permanentlyDelete(description);
    }
    void removeAffinityData(const std::string& identifier) override {
        // One strong reference covers both edits, so the preferences cannot end between them.
        // Counts and dates are separate rows, changed one after the other; erasing an identifier a
        // map does not hold leaves that map as it was.
        const auto preferences = preferences_.lock();
        if (!preferences) return;
        preferences->connectionCountsPerDeviceID().modify([&](DeviceAffinityDataSource::ConnectionCounts& counts) { counts.erase(identifier); });
        preferences->lastSeenDatePerDevice().modify([&](DeviceAffinityDataSource::LastSeenDates& dates) { dates.erase(identifier); });
    }
    void deleteBatteryAlertConfigurations(const WexFoundation::ModernBatteryAlertConfiguration::Target& target) override {
        if (const auto preferences = preferences_.lock()) preferences->batteryAlerts()->deleteConfigurationsMatching(target);
    }

private:
    std::weak_ptr<SyncedPreferences> preferences_;
};

} // namespace

// Takes only the options and their fallbacks. Rows, managers and the watch are left to make(),
// since the device-data owner and the watch need weak pointers to this object, and those exist
// only once a shared_ptr owns it.
SyncedPreferences::SyncedPreferences(Options options)
    : options_(std::move(options)), roles_(options_.roles.value_or(WexFoundation::ProcessRoles::current())),
      store_(options_.store), logger_(CoreDiskLog::prefs()),
      clock_(options_.clock ? *options_.clock : platform::dispatch::Clock::steady()) {}

// Cancels a pending debounce timer and ends the observation. A callback that still runs can no
// longer lock its weak pointer and does nothing.
SyncedPreferences::~SyncedPreferences() { stopInputLockWatch(); }

std::shared_ptr<SyncedPreferences> SyncedPreferences::make(Options options) {
    // Checked before anything is constructed, since the methods below use the store and the
    // registry without testing them for null.
    if (!options.store) throw std::invalid_argument("SyncedPreferences needs a settings store");
    if (!options.deviceDescriptions) throw std::invalid_argument("SyncedPreferences needs a device registry");
    std::shared_ptr<SyncedPreferences> preferences(new SyncedPreferences(std::move(options)));
    auto& self = *preferences;
    // Has to come before the managers: the affinity manager is given this object, and the
    // battery-alert storage takes the batteryAlertConfigurations_ row made here.
    self.makeRows();
    self.deviceDescriptionsManager_ = self.options_.deviceDescriptions;
    self.deviceDataOwner_ = std::make_shared<PreferencesDeviceDataOwner>(preferences);
    // A copy, so options_ stays as the caller gave it. Without a descriptions storage of its own,
    // the affinity manager works on the same registry as this object.
    auto affinity = self.options_.affinity;
    if (!affinity.descriptionsStorage) affinity.descriptionsStorage = self.deviceDescriptionsManager_;
    self.deviceAffinity_ = DeviceAffinityManager::make(self, std::move(affinity));
    // The storage's data source is the battery-alert row itself, so the
    // storage does not keep this object alive.
    self.batteryAlertsStorage_ = ModernBatteryAlertsStorage::make(
        self.batteryAlertConfigurations_,
        self.options_.targetResolver ? self.options_.targetResolver
                                     : std::make_shared<RegistryBatteryAlertsTargetResolver>(self.deviceDescriptionsManager_));
    auto& group = self.options_.groupDefaults ? *self.options_.groupDefaults : WexFoundation::wexloGroupDefaults();
    self.handoffDestinationStore_ = self.options_.handoffDestinationStore
                                        ? self.options_.handoffDestinationStore
                                        : std::make_shared<HostSwapDestinationStore>(group);
    group.registerDefaults(registeredDefaults());
    // The watch exists only to set this flag once, so it is not started when the flag is already
    // set.
    if (!self.userHasEnabledAudioDeviceInputLockAtLeastOnce().wrappedValue()) self.startInputLockWatch();
    return preferences;
}

void SyncedPreferences::makeRows() {
    const SettingsScope appGroup = options_.appGroupScope ? *options_.appGroupScope : SettingsScope::appGroup();
    // getDump() takes the front of groupScopes_ as the app group's scope, so that list must never
    // be empty and this scope must stay first in it.
    groupScopes_ = {appGroup};
    cloudGroupScopes_ = {SettingsScope::cloud(), appGroup};
    standardScopes_ = {SettingsScope::container()};
    // Processes that share these secrets must come to the same lock path: locks on different files
    // would not keep two writers apart.
    SecretEnvironment secrets{
        options_.keychain ? options_.keychain : platform::keychain::defaultStore(),
        WexBase::BuildIdentity::identifier("Wexlo.HostSwap"),
        options_.secretsLockPath.empty() ? platform::paths::stateDirectory() / "HostSwapKeys.lock" : options_.secretsLockPath,
    };
    // Comes last, after the scope lists and the secret environment have been filled.
    makeProperties(secrets);
}

// makeProperties() and rows(), one line for each row of the settings table.
#include "WexCore/Preferences/SyncedPreferencesTable.inc"

WexFoundation::Value::Dictionary SyncedPreferences::registeredDefaults() {
    Value::Dictionary defaults;
    // Each entry is passed as a Value, which fixes the kind it is registered with: the skip
    // interval 15 goes in as a 64-bit integer, the hang time 3.0 as a floating-point number.
    const auto set = [&](const char* key, Value value) { defaults.set(key, std::move(value)); };
    // Keys 1 to 3, 11 and 17 are read by no preference (theirs are stored
    // under other names); they are registered all the same, for readers of
    // the suite that still ask for them.
    set("isStatsCollectionEnabled", Value(true));
    set("isStatusBarItemEnabled", Value(true));
    set("isStatusFromMobileDevicesEnabled", Value(true));
    // Goes through the same representation as the shortcuts preference, so the registered default
    // has the form of a stored list.
    ShortcutList table;
    table.records = KeyboardShortcut::defaultShortcuts();
    set("keyboardShortcuts2", *WexFoundation::SettingsKeyValue<ShortcutList>::representation(table));
    set("isHelperAppEnabled", Value(true));
    set("isMultiHostEnabled", Value(false));
    set("isAutomaticallyCheckForUpdatesEnabled", Value(true));
    set("isAutomaticallyDownloadUpdatesEnabled", Value(false));
    set("isLowPowerProximityEnabled", Value(false));
    set("isCheckingForFirmwareUpdatesEnabled", Value(true));
    set("isBatteryAlertsSyncingEnabled", Value(true));
    set("desktopWidgetsEnabled", Value(true));
    set("desktopWidgetsUseSeparateInstancesPerDisplay", Value(false));
    set("desktopWidgetsVisibleOnDesktop", Value(true));
    set("desktopWidgetsVisibleOnLockScreen", Value(true));
    set("desktopWidgetsVisibleOverScreenSaver", Value(true));
    set("isMiniPlatterEnabled", Value(true));
    set("isProxCardTriggerEnabledForStandaloneChargingCase", Value(true));
    set("nowPlayingHUDStyle", Value(std::string("compact")));
    set("nowPlayingAppDenyList", Value(Value::Array{}));
    set("nowPlayingHUDShowForActiveApp", Value(false));
    set("nowPlayingLockScreenCenterWidgetEnabled", Value(true));
    set("nowPlayingLockScreenTipDecisionMade", Value(false));
    // Registered false while the preference's own default is true: the
    // suite answers false to readers of the bare key, the preference true.
    set("nowPlayingHideDetailsOnLockScreen", Value(false));
    set("nowPlayingArtworkEffectsEnabled", Value(true));
    set("nowPlayingSkipInterval", Value(std::int64_t{15}));
    set("enableLiquidGlass", Value(true));
    set("hasCompletedOrvaneOnboarding", Value(false));
    set("isCameraHousingActionHUDEnabled", Value(false));
    set("nowPlayingHUDHangTime", Value(3.0));
    set("hostSwapTransportType", Value(std::int64_t{0}));
    return defaults;
}

// ---- Battery alerts ----

std::shared_ptr<WexFoundation::TracksChanges<StoredBatteryAlertConfigurations>>
SyncedPreferences::batteryAlertConfigurationsTracker() const {
    return batteryAlertConfigurations_->projectedValue();
}

ModernBatteryAlertsStorageDataSource::Configurations SyncedPreferences::batteryAlertConfigurations() const {
    return batteryAlertConfigurations_->batteryAlertConfigurations();
}

void SyncedPreferences::setBatteryAlertConfigurations(const Configurations& configurations) {
    batteryAlertConfigurations_->setBatteryAlertConfigurations(configurations);
}

// The edit goes to the row itself. The battery-alert storage was given that same row in make(), so
// changes made by either way meet in one place.
void SyncedPreferences::modifyBatteryAlertConfigurations(const Edit& edit) {
    batteryAlertConfigurations_->modifyBatteryAlertConfigurations(edit);
}

WexBase::Cancellable SyncedPreferences::observeBatteryAlertConfigurations(std::function<void()> handler) {
    return batteryAlertConfigurations_->observeBatteryAlertConfigurations(std::move(handler));
}

// ---- Host Swap key ----

// The Host Swap keys are read from the keychain itself (the cached values
// follow a change only once its counter's change is delivered, and the
// cipher must use a key the moment it is made), but only when the keychain
// changed since the last read: each opened message asks for them.
std::optional<std::string> SyncedPreferences::sharedMultiHostKey() {
    // Copies the key text out of the shared snapshot. A caller that asks often can take
    // sharedMultiHostKeySnapshot() instead and spare the copy.
    return *sharedMultiHostKeyStorage().storedValue();
}

std::shared_ptr<const std::optional<std::string>> SyncedPreferences::sharedMultiHostKeySnapshot() {
    return sharedMultiHostKeyStorage().storedValue();
}

std::optional<std::string> SyncedPreferences::ensureSharedMultiHostKey() {
    // The short way out, without the writers' lock. A text from which hostSwapKeyBytes() gets no
    // bytes counts as no key and goes on to the steps below.
    if (auto key = sharedMultiHostKeyStorage().wrappedValue(); key && hostSwapKeyBytes(*key)) return key;
    const auto scopes = store_->effectiveScopes(sharedMultiHostKeyStorage().key());
    // No scopes for the key counts as not in the cloud, so the key is then made without waiting
    // for a sync.
    const bool inCloud = scopes && std::find(scopes->begin(), scopes->end(), SettingsScope::cloud()) != scopes->end();
    // Until the first sync has ended, a key that another host put in the cloud may not have
    // arrived, and one made now would compete with it. The caller gets nullopt and has to ask
    // again later.
    if (inCloud && store_->isCloudKVSInitialSyncPending()) {
        logger_.log("Delaying Host Swap shared-key generation while iCloud KVS initial synchronization is pending");
        return std::nullopt;
    }
    // Under the writers' lock the keychain is read again: a usable key
    // another process made meanwhile is kept, never replaced.
    std::optional<std::string> made;
    // Both paths set made, so the caller gets the key that stands once the lock is released. Two
    // processes that both found none show why: the first stores A; the second, let in afterwards,
    // reads A, returns false so that nothing is written, and also answers A.
    sharedMultiHostKeyStorage().modify([&](std::optional<std::string>& stored) {
        if (stored && hostSwapKeyBytes(*stored)) {
            made = stored;
            return false;
        }
        stored = makeHostSwapKeyText();
        made = stored;
        return true;
    });
    return made;
}

// Parses the stored texts again only when the storage hands out a snapshot other than the one the
// cache was read from. The storage is asked before the lock is taken, so the lock covers just the
// check and the parsing. Callers share an immutable object: one who still holds the former set
// keeps it whole after the cache is replaced.
std::shared_ptr<const HostSwapPairedKeys> SyncedPreferences::pairedKeys() const {
    auto texts = pairedMultiHostKeysStorage().storedValue();
    WexBase::UnfairLockGuard guard(pairedKeysLock_);
    if (!pairedKeys_ || !pairedKeys_->isReadFrom(texts)) pairedKeys_ = std::make_shared<const HostSwapPairedKeys>(std::move(texts));
    return pairedKeys_;
}

std::vector<HostSwapPairedKey> SyncedPreferences::pairedMultiHostKeys() const { return pairedKeys()->all(); }

std::shared_ptr<const HostSwapOpeningKey> SyncedPreferences::pairedOpeningKey(platform::crypto::ByteView keyID) const {
    return pairedKeys()->openingKey(keyID);
}

void SyncedPreferences::modifyPairedMultiHostKeys(const std::function<bool(std::vector<HostSwapPairedKey>&)>& change) {
    pairedMultiHostKeysStorage().modify([&](std::vector<std::string>& texts) {
        // Entries of another form (an older release's bare key texts) are
        // dropped with the first change: no peer uses them any more.
        std::vector<HostSwapPairedKey> keys;
        for (const auto& text : texts) {
            if (auto paired = HostSwapPairedKey::fromStoredText(text)) keys.push_back(std::move(*paired));
        }
        // When change answers false, the stored texts stay exactly as they were, entries of
        // another form included. With texts {old form, A} and a change that adds B and answers
        // true, keys goes from {A} to {A, B}, and just those two are written back.
        if (!change(keys)) return false;
        texts.clear();
        for (const auto& paired : keys) texts.push_back(paired.storedText());
        return true;
    });
}

// ---- Operations ----

void SyncedPreferences::permanentlyDelete(const WexFoundation::DeviceDescription& device) {
    deviceAffinity_->removeAffinityData(device);
    deviceDescriptionsManager_->removeData(device);
    // Uses the registry to turn the description into the target form that alert configurations are
    // matched by.
    batteryAlertsStorage_->deleteConfigurationsMatching(WexFoundation::batteryAlertTarget(device, *deviceDescriptionsManager_));
    auto identifiers = deviceDescriptionsManager_->allIdentifiers(device);
    // The device's own id is added by hand, so destinations stored under it are matched even if
    // the registry does not list it. Inserting one that is already there changes nothing.
    identifiers.insert(device.id);
    handoffDestinationStore_->deleteMatching(identifiers);
}

void SyncedPreferences::removeAllDevices() {
    // This method itself clears the registry and the two per-device maps. It makes no call for
    // battery alerts or handoff destinations, as permanentlyDelete() does.
    deviceDescriptionsManager_->removeAllDevices();
    // Host-specific identifiers stay: they name addresses on this host, which
    // a device paired again should keep.
    connectionCountsPerDeviceID().modify([](std::map<std::string, std::int64_t>& counts) { counts.clear(); });
    lastSeenDatePerDevice().modify([](std::map<std::string, WexFoundation::Date>& dates) { dates.clear(); });
}

void SyncedPreferences::deleteDescriptionsForAllIgnoredDevices() {
    // Collected before anything is removed, so each isIgnoredDevice() answer comes from the
    // registry as it stood before the first deletion.
    std::vector<WexFoundation::DeviceDescription> ignored;
    for (const auto& description : deviceDescriptionsManager_->devices()) {
        if (deviceDescriptionsManager_->isIgnoredDevice(description.id, description.address)) {
            ignored.push_back(description);
        }
    }
    for (const auto& description : ignored) {
        deviceAffinity_->removeAffinityData(description);
        deviceDescriptionsManager_->removeData(description);
    }
    osLogger().debug("Cleared data for " + std::to_string(ignored.size()) + " ignored device description(s)");
}

bool SyncedPreferences::isDeviceEligibleForStats(const std::string& id) const {
    // Logs the reason and gives false, so each check below can end the method in one return. The
    // first check that fails is the only one logged.
    const auto ineligible = [&](const char* reason) {
        osLogger().debug("Device with id " + id + " is not eligible for stats: " + reason);
        return false;
    };
    if (!isStatsCollectionEnabled().wrappedValue()) return ineligible("stats collection is disabled globally");
    // Compares the id itself with the listed identifiers. The isIgnoredDevice() call further down
    // asks the registry to judge the device, with no address to go by.
    const auto ignoredIdentifiers = deviceDescriptionsManager_->ignoredDeviceIdentifiers();
    if (std::find(ignoredIdentifiers.begin(), ignoredIdentifiers.end(), id) != ignoredIdentifiers.end()) {
        return ineligible("stats collection is disabled for device");
    }
    if (deviceDescriptionsManager_->isIgnoredDevice(id, std::nullopt)) return ineligible("ignored");
    const auto description = deviceDescriptionsManager_->fetch(id, std::nullopt);
    if (!description) return ineligible("couldn't find a device description");
    auto& standard = options_.standardDefaults ? *options_.standardDefaults : platform::defaults::Defaults::standard();
    // The headset rule holds only where this default is set to true. When it is absent it reads as
    // false, and a device of another kind passes.
    if (standard.boolForKey("WMDisableHeadsetCollectionForNonHeadsetDevices").value_or(false) &&
        description->kind != WexFoundation::DeviceKind::headset) {
        return ineligible("not a headset");
    }
    return true;
}

void SyncedPreferences::unpairAllHostSwapPeers() {
    osLogger().debug("unpairAllHostSwapPeers()");
    modifyPairedMultiHostKeys([](std::vector<HostSwapPairedKey>& keys) {
        // Taken before the list is cleared. With no readable key left the answer is false and
        // nothing is written.
        const bool changed = !keys.empty();
        keys.clear();
        return changed;
    });
}

// This getter and the setter below are a view of the registry's ignored identifiers, the same list
// isDeviceEligibleForStats() checks. No row of this object stores them, so a change here also
// changes what the registry ignores.
std::vector<std::string> SyncedPreferences::statsCollectionDisabledDeviceIdentifiers() const {
    return deviceDescriptionsManager_->ignoredDeviceIdentifiers();
}

void SyncedPreferences::setStatsCollectionDisabledDeviceIdentifiers(std::vector<std::string> identifiers) {
    deviceDescriptionsManager_->setIgnoredDeviceIdentifiers(std::move(identifiers));
}

std::optional<KeyCombination> SyncedPreferences::shortcut(const KeyboardShortcut& builtIn) const {
    std::optional<KeyCombination> combination;
    // Searches the stored list in place. The result is nullopt both when the action has no record
    // and when its record is not configured.
    keyboardShortcuts().read([&](const ShortcutList& stored) {
        const auto found = std::find_if(stored.records.begin(), stored.records.end(), [&](const KeyboardShortcut& record) {
            return record.actionIdentifier == builtIn.actionIdentifier;
        });
        if (found != stored.records.end() && found->isConfigured) combination = found->shortcut;
    });
    return combination;
}

void SyncedPreferences::setShortcut(const KeyboardShortcut& builtIn, const std::optional<KeyCombination>& combination) {
    // Starts from the built-in record, so the action identifier that shortcut() searches by is
    // kept. Clearing with nullopt deletes nothing: it writes a record with isConfigured false,
    // which shortcut() reads back as nullopt.
    auto record = builtIn;
    record.isConfigured = combination.has_value();
    record.shortcut = combination;
    KeyboardShortcutsManager* manager = nullptr;
    {
        // The lock keeps two first callers from each making a manager. Once made it is not
        // replaced here, so the plain pointer stays good after the lock is released, as long as
        // this object lives.
        WexBase::UnfairLockGuard guard(shortcutsManagerLock_);
        if (!shortcutsManager_) {
            shortcutsManager_ = std::make_unique<KeyboardShortcutsManager>(keyboardShortcuts_);
        }
        manager = shortcutsManager_.get();
    }
    // Outside the lock: the manager's own observer runs inside the write.
    manager->addOrUpdate(record);
}

std::optional<KeyCombination> SyncedPreferences::manualProxCardShortcut() const {
    return shortcut(KeyboardShortcut::showProxCard());
}
void SyncedPreferences::setManualProxCardShortcut(const std::optional<KeyCombination>& combination) {
    setShortcut(KeyboardShortcut::showProxCard(), combination);
}
std::optional<KeyCombination> SyncedPreferences::nowPlayingHUDShortcut() const {
    return shortcut(KeyboardShortcut::showNowPlayingHUD());
}
void SyncedPreferences::setNowPlayingHUDShortcut(const std::optional<KeyCombination>& combination) {
    setShortcut(KeyboardShortcut::showNowPlayingHUD(), combination);
}
std::optional<KeyCombination> SyncedPreferences::audioInputLockShortcut() const {
    return shortcut(KeyboardShortcut::toggleAudioInputLock());
}
void SyncedPreferences::setAudioInputLockShortcut(const std::optional<KeyCombination>& combination) {
    setShortcut(KeyboardShortcut::toggleAudioInputLock(), combination);
}

// The row holds the disabled events, so an event nobody turned off, a newly added case included,
// counts as enabled. With cases a, b and c and b disabled, the result is {a, c}; an empty row
// gives all three.
std::set<ActionHUDTriggerEvent> SyncedPreferences::enabledActionHUDTriggerEvents() const {
    const auto disabled = disabledActionHUDTriggerEvents().wrappedValue();
    std::set<ActionHUDTriggerEvent> enabled;
    for (const auto event : ActionHUDTriggerEvents::allCases()) {
        if (std::find(disabled.begin(), disabled.end(), event) == disabled.end()) enabled.insert(event);
    }
    return enabled;
}

// Stores the complement of the given set and replaces the whole list: enabling every case writes
// an empty list, and an empty set writes every case.
void SyncedPreferences::setEnabledActionHUDTriggerEvents(const std::set<ActionHUDTriggerEvent>& events) {
    std::vector<ActionHUDTriggerEvent> disabled;
    for (const auto event : ActionHUDTriggerEvents::allCases()) {
        if (!events.contains(event)) disabled.push_back(event);
    }
    disabledActionHUDTriggerEvents().setWrappedValue(std::move(disabled));
}

namespace {

// The tracker's values as a publisher, without its consecutive equal values.
template <class T>
WexFoundation::Publisher<T> distinctValues(const SyncedPreferences::Property<T>& property) {
    // Duplicates are dropped for each row by itself, before rows are combined, so writing an equal
    // value again in one row causes no event.
    auto values = property.projectedValue()->publisher();
    return WexFoundation::removeDuplicates(WexFoundation::Publisher<T>::deferred([values](std::function<void(const T&)> receive) {
        // The subscription holds the tracker's publisher, which the tracker itself holds only weakly.
        auto token = std::make_shared<WexBase::Cancellable>(values.sink(std::move(receive)));
        return WexBase::Cancellable([values, token] { token->cancel(); });
    }));
}

// Each value as an empty event.
template <class T>
WexFoundation::Publisher<std::monostate> events(WexFoundation::Publisher<T> source) {
    return WexFoundation::Publisher<std::monostate>::deferred([source](std::function<void(const std::monostate&)> receive) {
        return source.sink([receive = std::move(receive)](const T&) { receive(std::monostate{}); });
    });
}

} // namespace

WexFoundation::Publisher<std::monostate> SyncedPreferences::nowPlayingWidgetSettingsChanged() const {
    using WexFoundation::combineLatest;
    // The four rows are joined in pairs and then the pairs with each other. A setting the widget
    // should also follow has to be added to this tree.
    auto combined = combineLatest(combineLatest(distinctValues(nowPlayingSkipInterval()),
                                                distinctValues(nowPlayingHideDetailsOnLockScreen())),
                                  combineLatest(distinctValues(nowPlayingArtworkEffectsEnabled()),
                                                distinctValues(nowPlayingAppDenyList())));
    // events() drops the values before the hop to the main queue, so a receiver learns only that
    // something changed and has to read the rows itself.
    return WexFoundation::receiveOn(events(std::move(combined)), platform::dispatch::mainQueue());
}

void SyncedPreferences::registerPresentedOnboardingFlow(const std::string& identifier) {
    // Search and append happen in one modify(), so an identifier presented twice is listed once.
    // The list keeps the order of first presentation.
    presentedOnboardingFlows().modify([&](std::vector<std::string>& flows) {
        if (std::find(flows.begin(), flows.end(), identifier) == flows.end()) flows.push_back(identifier);
    });
}

const platform::log::Logger& SyncedPreferences::osLogger() const {
    // Made on first use and shared by all instances in the process, with the process name as it
    // reads at that moment.
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore.Preferences"),
                                              "SyncedPreferences (" + platform::host::currentProcessName() + ")");
    return logger;
}

// ---- Input-lock watch ----

void SyncedPreferences::startInputLockWatch() {
    {
        // Set before observing, because the initialize option can deliver the current value during
        // observe() and inputLockValue() drops values while the watch is inactive. The lock is
        // released first, since inputLockValue() takes it too.
        WexBase::UnfairLockGuard guard(inputLockLock_);
        inputLock_.active = true;
    }
    std::weak_ptr<SyncedPreferences> weak = weak_from_this();
    auto observer = audioDeviceInputLockEnabled().observe(
        {WexFoundation::TracksChanges<bool>::ObserverOption::initialize}, [weak](const bool& value) {
            if (const auto self = weak.lock()) self->inputLockValue(value);
        });
    {
        WexBase::UnfairLockGuard guard(inputLockLock_);
        // The watch may have been stopped while observe() ran: a value can come in and settle
        // before this point. stopInputLockWatch() then found no observer to take, and one stored
        // now would stay registered.
        if (inputLock_.active) {
            inputLock_.observer = std::move(observer);
            return;
        }
    }
    // Stopped meanwhile: the registration ends here, outside the watch's lock.
    observer.cancel();
}

void SyncedPreferences::inputLockValue(bool value) {
    WexBase::UnfairLockGuard guard(inputLockLock_);
    // A repeated value leaves the running timer alone instead of pushing it back: on at 0 ms and
    // on again at 100 ms still fires at 300 ms.
    if (!inputLock_.active || inputLock_.lastValue == value) return;
    inputLock_.lastValue = value;
    // A new value starts the wait afresh. Cancelling cannot recall a block already queued on the
    // main queue, so the value travels with the block and inputLockSettled() compares it with the
    // last one seen.
    if (inputLock_.timer) clock_.cancel(*inputLock_.timer);
    std::weak_ptr<SyncedPreferences> weak = weak_from_this();
    // The clock's callback does nothing but hop to the main queue, so the flag is written there
    // and not on the clock's thread.
    inputLock_.timer = clock_.schedule(clock_.now() + inputLockDebounce, [weak, value] {
        platform::dispatch::mainQueue().async([weak, value] {
            if (const auto self = weak.lock()) self->inputLockSettled(value);
        });
    });
}

void SyncedPreferences::inputLockSettled(bool value) {
    {
        WexBase::UnfairLockGuard guard(inputLockLock_);
        // A later value cancelled this one's timer; its own delivery decides.
        if (!inputLock_.active || inputLock_.lastValue != value) return;
    }
    // A settled off leaves the watch running, to wait for the next change.
    if (!value) return;
    // Stored before the watch stops, and after the lock is released, which stopInputLockWatch()
    // takes again. Once the flag is set, a later make() starts no watch.
    userHasEnabledAudioDeviceInputLockAtLeastOnce().setWrappedValue(true);
    stopInputLockWatch();
}

void SyncedPreferences::stopInputLockWatch() {
    WexBase::Cancellable observer;
    {
        WexBase::UnfairLockGuard guard(inputLockLock_);
        // A second call ends here, as when the destructor runs after inputLockSettled() has
        // already stopped the watch.
        if (!inputLock_.active) return;
        // Cleared in the same locked step that takes the timer and the observer. A
        // startInputLockWatch() still waiting to store its observer then sees false and cancels it
        // itself.
        inputLock_.active = false;
        if (inputLock_.timer) clock_.cancel(*inputLock_.timer);
        inputLock_.timer.reset();
        observer = std::move(inputLock_.observer);
    }
    // Ended outside the watch's lock: ending takes the property's own lock.
    observer.cancel();
}

// MARK: - Dump

TellkitCore::PreferencesDump SyncedPreferences::getDump() const {
    // Their stored values are only change counters now, but a report never
    // carries anything of the Host Swap keys.
    const std::set<std::string> leftOut = {WexFoundation::SettingsKey::sharedMultiHostKey.rawValue,
                                           WexFoundation::SettingsKey::pairedMultiHostKeys.rawValue};
    // The same left-out keys apply to each of the three domains. A scope the store cannot dump
    // gives empty data, so one unreadable domain does not cost the report the other two.
    const auto dump = [&](const SettingsScope& scope) { return store_->dump(scope, leftOut).value_or(WexBase::Data{}); };
    // No cloud account on Linux; the battery alerts are never part of the dump.
    return TellkitCore::PreferencesDump(false, dump(SettingsScope::cloud()), dump(groupScopes_.front()),
                                        dump(SettingsScope::group(WexFoundation::kHelperAppBundleID())));
}

} // namespace WexCore
