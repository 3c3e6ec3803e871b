/*
 * Gathers what the machine reports about itself into an XML property list and hands it to a
 * completion on the main queue. run() moves the work to the step's own queue, where
 * onQueueRunSystemProfiler() serializes the array that sections() builds. Sysfs, os-release and
 * environment values are read by State's methods; Bluetooth, power and sound come from callables
 * in Options that a caller can replace. An exception on the way gives an empty document, not a
 * failure. The step must be owned by a shared_ptr before run() is called, since the queued work
 * holds it only weakly.
 */
#include "feedback-core/Diagnosis/SystemProfileStep.hpp"

#include "feedback-core/Diagnosis/WellFormedText.hpp"
#include "feedback-core/TellkitCore.hpp"

#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/Localization/Bundle.hpp"
#include "platform/audio/SoundServer.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/host/HostInfo.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/power/AccessoryPowerSources.hpp"
#include "platform/power/HostPowerSources.hpp"


#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

namespace TellkitCore {

namespace {

using WexBase::Value;
using Dictionary = WexBase::Value::Dictionary;

// A sysfs attribute's first line, or none.
std::optional<std::string> attribute(const std::filesystem::path& path) {
    // A file that cannot be opened or holds no bytes gives none; one holding only a newline gives
    // an empty string, which setIfPresent() then drops.
    std::ifstream file(path);
    std::string line;
    if (!file || !std::getline(file, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    return line;
}

// Skips none and empty alike, so a key set here means that its source had a value.
void setIfPresent(Dictionary& item, const std::string& key, const std::optional<std::string>& value) {
    if (value && !value->empty()) item.set(key, wellFormedUTF8(*value));
}

Value section(const std::string& type, const std::vector<Dictionary>& items) {
    Value::Array array;
    for (const auto& item : items) array.push_back(Value(item));
    return Value(Dictionary{{"_dataType", type}, {"_items", Value(std::move(array))}});
}

// The error code overload turns a missing folder into an empty list instead of an exception.
// Directory order is unspecified, so the sort keeps the items in the same order from run to run.
std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

// None means that BlueZ could not be reached or was not current within two seconds. Otherwise
// adapters come first, then devices, told apart by "kind".
std::optional<std::vector<Dictionary>> bluezItems() {
    auto bluez = platform::bluetooth::BluezObjectManager::connect();
    if (!bluez || !bluez->waitUntilCurrent(std::chrono::seconds(2))) return std::nullopt;
    std::vector<Dictionary> items;
    for (const auto& adapter : bluez->adapters()) {
        Dictionary item{{"kind", "controller"}, {"path", adapter.path}, {"powered", adapter.powered}};
        if (adapter.address) item.set("address", adapter.address->string());
        items.push_back(std::move(item));
    }
    for (const auto& device : bluez->devices()) {
        Dictionary item{{"kind", "device"}, {"paired", device.paired}, {"connected", device.connected}};
        // The alias wins when there is one; the name is the fallback.
        setIfPresent(item, "name", device.alias ? device.alias : device.name);
        if (device.address) item.set("address", device.address->string());
        setIfPresent(item, "modalias", device.modalias);
        if (device.batteryPercentage) item.set("battery", static_cast<std::int64_t>(*device.batteryPercentage));
        items.push_back(std::move(item));
    }
    bluez->close();
    return items;
}

} // namespace

struct SystemProfileStep::State {
    explicit State(Options options) : options(std::move(options)) {
        // The parameter hides the member of the same name and has been moved from, so the defaults
        // must be filled in through this->options. Only empty callables are replaced; sections()
        // can then call all four without a check.
        auto& o = this->options;
        if (!o.bluetooth) o.bluetooth = bluezItems;
        if (!o.hostPowerSources) o.hostPowerSources = [] { return platform::power::HostPowerSources().read(); };
        if (!o.accessoryPowerSources) {
            o.accessoryPowerSources = [] { return platform::power::SystemAccessoryPowerSources().read(); };
        }
        if (!o.soundServerName) o.soundServerName = [] { return platform::audio::soundServerName(); };
    }

    std::optional<Dictionary> hardware() const {
        const auto dmi = options.sysRoot / "class" / "dmi" / "id";
        Dictionary item;
        for (const char* name : {"sys_vendor", "product_name", "product_version", "product_family", "board_vendor",
                                 "board_name", "bios_vendor", "bios_version", "bios_date", "chassis_type"}) {
            setIfPresent(item, name, attribute(dmi / name));
        }
        // The machine type is added only after this check, so it never makes a hardware section on
        // its own when DMI gave nothing.
        if (item.empty()) return std::nullopt;
        const auto kernel = platform::host::KernelIdentity::current();
        if (!kernel.systemName.empty()) item.set("machine", kernel.machine);
        return item;
    }

    std::optional<Dictionary> software() const {
        Dictionary item;
        std::ifstream release(options.osRelease);
        for (std::string line; std::getline(release, line);) {
            // Splits at the first '=', so a value may itself contain more of them.
            const auto equals = line.find('=');
            if (equals == std::string::npos || line.starts_with("#")) continue;
            std::string value = line.substr(equals + 1);
            // Removes one matching pair of quotes: VERSION_ID="12" gives 12. The size check keeps
            // a lone quote character, which is both front and back, from being taken for a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            const std::string key = line.substr(0, equals);
            if (key == "PRETTY_NAME" || key == "NAME" || key == "VERSION_ID" || key == "ID" || key == "BUILD_ID") {
                item.set(key, wellFormedUTF8(value));
            }
        }
        // As in hardware(), the kernel's fields only join a section that the file has already
        // started.
        if (item.empty()) return std::nullopt;
        // Empty fields: uname failed.
        if (const auto kernel = platform::host::KernelIdentity::current(); !kernel.systemName.empty()) {
            item.set("kernel_name", kernel.systemName);
            item.set("kernel_release", kernel.release);
            item.set("kernel_version", kernel.version);
        }
        return item;
    }

    std::vector<Dictionary> network() const {
        std::vector<Dictionary> items;
        // An interface is listed by name even when none of its attributes can be read.
        for (const auto& interface : entries(options.sysRoot / "class" / "net")) {
            Dictionary item{{"name", interface.filename().string()}};
            setIfPresent(item, "address", attribute(interface / "address"));
            setIfPresent(item, "operstate", attribute(interface / "operstate"));
            setIfPresent(item, "type", attribute(interface / "type"));
            setIfPresent(item, "mtu", attribute(interface / "mtu"));
            items.push_back(std::move(item));
        }
        return items;
    }

    std::vector<Dictionary> displays() const {
        std::vector<Dictionary> items;
        for (const auto& connector : entries(options.sysRoot / "class" / "drm")) {
            // Connectors are named card<N>-<type>-<index>.
            const auto name = connector.filename().string();
            // An entry such as card0 has no hyphen and is skipped, while card0-HDMI-A-1 is kept.
            if (name.find('-') == std::string::npos) continue;
            Dictionary item{{"name", name}};
            setIfPresent(item, "status", attribute(connector / "status"));
            setIfPresent(item, "enabled", attribute(connector / "enabled"));
            setIfPresent(item, "dpms", attribute(connector / "dpms"));
            items.push_back(std::move(item));
        }
        return items;
    }

    Dictionary international() const {
        Dictionary item;
        for (const char* name : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "TZ"}) {
            if (const char* value = std::getenv(name); value != nullptr && *value != '\0') item.set(name, wellFormedUTF8(value));
        }
        std::error_code error;
        // The link's whole target is kept, such as /usr/share/zoneinfo/Europe/Paris. If the path
        // is missing or is a regular file, read_symlink() reports an error and the key is left
        // out.
        const auto zone = std::filesystem::read_symlink("/etc/localtime", error);
        if (!error) item.set("time_zone", zone.string());
        return item;
    }

    const platform::log::Logger logger{subsystem(), "SystemProfileStep"};
    Options options;
    platform::dispatch::DispatchQueue queue{"SystemProfiler", {.qualityOfService = platform::dispatch::QualityOfService::userInitiated}};
};

const std::string& SystemProfileStep::title() {
    // Looked up once, on first use, and kept for the life of the process.
    static const std::string text =
        WexFoundation::Bundle::localizationBundle()->localizedString("System Profile", "System Profile");
    return text;
}

std::optional<std::string> SystemProfileStep::explainer() {
    static const std::string text = WexFoundation::Bundle::localizationBundle()->localizedString(
        "This step can take up to a minute, please be patient.", "This step can take up to a minute, please be patient.");
    return text;
}

bool SystemProfileStep::shouldRun(const Feedback& feedback) {
    return feedback.reason.systemProfile == Feedback::Requirement::required;
}

SystemProfileStep::SystemProfileStep() : SystemProfileStep(Options{}) {}

SystemProfileStep::SystemProfileStep(Options options) : state_(std::make_unique<State>(std::move(options))) {}

SystemProfileStep::~SystemProfileStep() = default;

WexBase::Value::Array SystemProfileStep::sections() const {
    const auto& state = *state_;
    WexBase::Value::Array sections;
    // Drops empty lists, so a source that answers with no items leaves no section, the same as one
    // that answers none.
    const auto add = [&](const std::string& type, const std::vector<Dictionary>& items) {
        if (!items.empty()) sections.push_back(section(type, items));
    };
    if (auto item = state.hardware()) add("SPHardwareDataType", {*item});
    if (auto item = state.software()) add("SPSoftwareDataType", {*item});
    if (auto items = state.options.bluetooth()) add("SPBluetoothDataType", *items);
    std::vector<Dictionary> power;
    // Both sources share one section, host items first: two from the host and one accessory give
    // three items, and none from one source leaves the other's in place.
    for (const auto& read : {state.options.hostPowerSources, state.options.accessoryPowerSources}) {
        if (auto items = read()) power.insert(power.end(), items->begin(), items->end());
    }
    add("SPPowerDataType", power);
    add("SPEthernetDataType", state.network());
    add("SPDisplaysDataType", state.displays());
    if (auto item = state.international(); !item.empty()) add("SPInternationalDataType", {item});
    if (auto name = state.options.soundServerName()) add("SPAudioDataType", {Dictionary{{"sound_server", wellFormedUTF8(*name)}}});
    return sections;
}

// Blocks the thread that calls it and lets a failed write throw; run() is where that is caught.
WexBase::Data SystemProfileStep::onQueueRunSystemProfiler() const {
    state_->logger.debug("onQueueRunSystemProfiler()");
    auto document = WexBase::ValuePropertyList::write(WexBase::Value(sections()), WexBase::PropertyListFormat::xml);
    state_->logger.debug("System profiler done");
    return document;
}

void SystemProfileStep::run(const Feedback&, Completion completion) {
    // Set before the work is queued, so isRunning() is true from the call on, not from when the
    // queue gets to it.
    running_ = true;
    std::weak_ptr<SystemProfileStep> weak = weak_from_this();
    state_->queue.async([weak, completion = std::move(completion)] {
        auto step = weak.lock();
        // If the step is gone by the time the work starts, nothing is collected and the completion
        // is not called.
        if (!step) return;
        DiagnosisStep::Result result;
        try {
            result = step->onQueueRunSystemProfiler();
        } catch (...) {
            // Text that a property list cannot hold, say: an empty profile, as a profiler that wrote nothing.
            result = WexBase::Data{};
        }
        // Cleared before the completion is queued, so that the completion already finds this run
        // marked as over.
        step->running_ = false;
        // The strong reference ends here; the main queue's block carries only the completion and
        // the result, so it does not keep the step alive.
        step.reset();
        platform::dispatch::mainQueue().async([completion, result = std::move(result)] { completion(result); });
    });
}

} // namespace TellkitCore
