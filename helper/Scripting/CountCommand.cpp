/*
 * Parses the direct parameter into a tree of CountTarget values, then counts a class code against
 * that tree. Device references resolve while parsing, so a bad one raises before the class code is
 * even read. Counting tells "none" (the class does not apply to this target) from 0 (a real
 * answer), and the command's fallbacks rest on that: none moves on to the application's count,
 * then to the plain object count. A list with a class code always yields a number, so it never
 * falls back to the application.
 */
#include "helper/Scripting/CountCommand.hpp"

#include "helper/Scripting/ScriptArgumentReaders.hpp"

#include <algorithm>
#include <numeric>

namespace WexloHelper {

using platform::xpc::XPCObject;

namespace {

// What the direct parameter names.
struct CountTarget {
    // The null kind doubles as the application: a default CountTarget is what the command passes
    // to count over the known devices.
    enum class Kind { null, device, battery, alert, list, other };
    Kind kind = Kind::null;
    // Set for the device, battery and alert kinds; classCount dereferences it for the device kind
    // alone, so target() must fill it there.
    std::optional<ScriptDevice> device{};
    std::vector<CountTarget> elements{};
};

// Lives for one command only, as a local of performDefaultImplementation, and keeps no state
// between calls.
class Counter {
public:
    explicit Counter(const ScriptCommandServices& services) : services_(services) {}

    // Recurses through arrays, so nested lists keep their shape. The first reading that fits wins:
    // null, array, text, dictionary.
    CountTarget target(const XPCObject& value) const {
        if (value.isNull()) return {};
        if (const auto* elements = value.arrayElements()) {
            CountTarget list{.kind = CountTarget::Kind::list};
            for (const auto& element : *elements) list.elements.push_back(target(element));
            return list;
        }
        if (const auto text = value.stringValue()) {
            return {.kind = CountTarget::Kind::device, .device = device(*text)};
        }
        if (const auto* entries = value.dictionaryEntries()) return reference(*entries);
        // Numbers and other values end here. With one of the three classes they give way to the
        // application's count; without a class they count as one object.
        return {.kind = CountTarget::Kind::other};
    }

    // Gives none, not 0, when a single target has nothing to do with the class, because the caller
    // takes 0 as a final answer and stops looking.
    std::optional<std::int64_t> classCount(const CountTarget& target, ScriptCode code) const {
        switch (target.kind) {
        case CountTarget::Kind::null: return applicationCount(code);
        case CountTarget::Kind::list: return listCount(target.elements, code);
        case CountTarget::Kind::device:
            if (code == ScriptCodes::device) return 1;
            return ofDevice(*target.device, code);
        case CountTarget::Kind::battery: return code == ScriptCodes::battery ? std::optional<std::int64_t>(1) : std::nullopt;
        case CountTarget::Kind::alert:
            return code == ScriptCodes::batteryAlert ? std::optional<std::int64_t>(1) : std::nullopt;
        case CountTarget::Kind::other: return std::nullopt;
        }
        // No enumerator gets here; it gives the function a result after the switch.
        return std::nullopt;
    }

private:
    ScriptDevice device(const std::string& reference) const {
        return ScriptDevice(services_.resolver->resolveDevice(std::string_view(reference)), services_.resolver->feed());
    }

    // {"device", "key", "index"}: one battery or alert of a device's list.
    CountTarget reference(const XPCObject::Dictionary& entries) const {
        // A missing key reads as null, so it fails the same checks as a value of the wrong type
        // and raises the error naming that key.
        const auto field = [&](const char* key) {
            const auto found = entries.find(key);
            return found == entries.end() ? XPCObject::null() : found->second;
        };
        const auto deviceReference = field("device").stringValue();
        const auto key = field("key").stringValue();
        const auto index = readScriptCode(ScriptValue::fromXPCObject(field("index")));
        if (!deviceReference) throw ScriptingBridgeError::invalidArgument("device");
        if (!key || (*key != "batteries" && *key != "batteryAlerts")) throw ScriptingBridgeError::invalidArgument("key");
        // The owner must be resolved before the index can be judged, as the valid range is the
        // length of its list.
        const auto owner = device(*deviceReference);
        const bool battery = *key == "batteries";
        const auto length = battery ? services_.batteries->batteries(owner).size()
                                    : services_.batteries->batteryAlerts(owner).size();
        // The index is zero-based: with two batteries 0 and 1 pass, and 2 raises.
        if (!index || *index >= length) throw ScriptingBridgeError::invalidArgument("index");
        return {.kind = battery ? CountTarget::Kind::battery : CountTarget::Kind::alert, .device = owner};
    }

    // Answers for batteries and alerts only; callers handle the device class themselves
    // beforehand.
    std::optional<std::int64_t> ofDevice(const ScriptDevice& device, ScriptCode code) const {
        if (code == ScriptCodes::battery) return std::int64_t(services_.batteries->batteries(device).size());
        if (code == ScriptCodes::batteryAlert) return std::int64_t(services_.batteries->batteryAlerts(device).size());
        return std::nullopt;
    }

    std::optional<std::int64_t> applicationCount(ScriptCode code) const {
        // Passing false takes in devices that are known but not live, the same set as
        // ScriptApplication::devices.
        const auto devices = services_.resolver->scriptDevices(false);
        if (code == ScriptCodes::device) return std::int64_t(devices.size());
        // This filter must stay ahead of the sum: ofDevice gives none for other classes, and the
        // loop dereferences its result unchecked.
        if (code != ScriptCodes::battery && code != ScriptCodes::batteryAlert) return std::nullopt;
        std::int64_t sum = 0;
        for (const auto& device : devices) sum += *ofDevice(device, code);
        return sum;
    }

    std::int64_t listCount(const std::vector<CountTarget>& elements, ScriptCode code) const {
        const auto all = [&](CountTarget::Kind kind) {
            return std::all_of(elements.begin(), elements.end(), [kind](const auto& element) { return element.kind == kind; });
        };
        const auto length = std::int64_t(elements.size());
        if (elements.empty()) return 0;
        if (all(CountTarget::Kind::device)) {
            if (code == ScriptCodes::device) return length;
            std::int64_t sum = 0;
            // A class that ofDevice does not know adds 0 here, so the list as a whole answers 0
            // rather than none.
            for (const auto& element : elements) sum += ofDevice(*element.device, code).value_or(0);
            return sum;
        }
        if (all(CountTarget::Kind::battery)) return code == ScriptCodes::battery ? length : 0;
        if (all(CountTarget::Kind::alert)) return code == ScriptCodes::batteryAlert ? length : 0;
        // Mixed or nested lists count element by element. For [[a, b], c], with three device
        // references and the device class, the inner list gives 2 and c gives 1, so 3; without a
        // class the same list answers its length, 2.
        return std::accumulate(elements.begin(), elements.end(), std::int64_t(0), [&](std::int64_t sum, const auto& element) {
            return sum + classCount(element, code).value_or(0);
        });
    }

    const ScriptCommandServices& services_;
};

} // namespace

std::optional<XPCObject> CountCommand::performDefaultImplementation(ScriptCommandContext& command) {
    const Counter counter(services());
    const auto target = counter.target(command.rawDirectParameter());
    // "kocl" is read only when "each" yields no class code.
    auto code = readClassCode(command.evaluatedArgument("each"));
    if (!code) code = readClassCode(command.evaluatedArgument("kocl"));
    if (code) {
        // A battery reference asked for devices gives none here, so the next step answers with the
        // number of known devices.
        auto count = counter.classCount(target, *code);
        // Last, the application itself.
        if (!count && target.kind != CountTarget::Kind::null) count = counter.classCount(CountTarget{}, *code);
        if (count) return XPCObject::int64(*count);
    }
    // Reached without a class code, or with one that neither the target nor the application can
    // count.
    switch (target.kind) {
    case CountTarget::Kind::null: throw ScriptingBridgeError::invalidArgument("count target");
    case CountTarget::Kind::list: return XPCObject::int64(std::int64_t(target.elements.size()));
    default: return XPCObject::int64(1);
    }
}

} // namespace WexloHelper
