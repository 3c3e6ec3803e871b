/*
 * Turns a JSON hardware report into device profiles in three passes: find the device lists,
 * flatten them into text dictionaries, then build one profile from each dictionary. Damage to the
 * outer structure throws, while a bad single device costs only that device. The helpers return
 * null or nullopt for a wrong shape and leave it to decode() to choose between the two.
 */
#include "classic-service/Profiles/SPBluetoothDataTypeDecoder.hpp"

#include "WexClassic/Subsystem.hpp"
#include "WexFoundation/Coding/CodableError.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "WexBase/ValueJSON.hpp"

#include <map>
#include <string>

namespace ClassicPeerAgent {

namespace {

using WexBase::Value;
using DeviceDictionary = std::map<std::string, std::string>;

WexFoundation::CodableError corruptReport() {
    return WexFoundation::CodableError(std::string(WexClassic::cocoaErrorDomain), propertyListReadCorruptError,
                                       "The data couldn’t be read because it isn’t in the correct format.");
}

// A list whose elements are all objects.
const Value::Array* objectList(const Value& value) {
    // One element that is not an object rejects the whole list. An empty list is accepted and
    // returned non-null, so callers that need an element must test for that themselves.
    const auto* list = value.arrayValue();
    if (!list) return nullptr;
    for (const auto& element : *list) {
        if (!element.dictionaryValue()) return nullptr;
    }
    return list;
}

// An object whose members are all texts.
std::optional<DeviceDictionary> textDictionary(const Value& value) {
    const auto* object = value.dictionaryValue();
    if (!object) return std::nullopt;
    DeviceDictionary result;
    for (const auto& [key, member] : *object) {
        const auto* text = member.stringValue();
        // A single member that is not text discards the whole dictionary, so withReport never sees
        // a partly filled one.
        if (!text) return std::nullopt;
        result.emplace(key, *text);
    }
    return result;
}

} // namespace

SPBluetoothDataTypeDecoder::SPBluetoothDataTypeDecoder(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge)
    : knowledge_(std::move(knowledge)), logger_(WexClassic::subsystemName(), "SPBluetoothDataTypeDecoder") {}

std::vector<WexClassic::BluetoothDeviceProfile> SPBluetoothDataTypeDecoder::decode(const WexBase::Data& data) const {
    const Value root = WexBase::ValueJSON::read(data);
    if (!root.dictionaryValue()) {
        logger_.error("Failed to read root profiles dictionary");
        throw corruptReport();
    }
    const auto* elements = objectList(root["SPBluetoothDataType"]);
    if (!elements || elements->empty()) {
        logger_.error("Failed to read SPBluetoothDataType element");
        throw corruptReport();
    }
    const Value& controller = elements->front();
    // These pointers refer into root, which must stay alive and unchanged until the dictionaries
    // have been copied out below.
    std::vector<const Value::Array*> lists;
    // An empty "devices_list" still counts as found: the two other keys are then not consulted,
    // and the result is an empty vector instead of an error.
    if (const auto* devices = objectList(controller["devices_list"])) {
        lists.push_back(devices);
    } else {
        for (const char* key : {"device_connected", "device_not_connected"}) {
            if (const auto* devices = objectList(controller[key])) lists.push_back(devices);
        }
    }
    if (lists.empty()) {
        logger_.error("Failed to read devices list element");
        throw corruptReport();
    }

    std::vector<DeviceDictionary> dictionaries;
    for (const auto* list : lists) {
        for (const auto& entry : *list) {
            // The device name is dropped and only its dictionary is kept. The dereference relies
            // on objectList having checked that each entry is an object.
            for (const auto& [name, value] : *entry.dictionaryValue()) {
                if (auto dictionary = textDictionary(value)) dictionaries.push_back(std::move(*dictionary));
            }
        }
    }
    if (dictionaries.empty()) {
        logger_.info("WARN: No device dictionaries in profile report");
        return {};
    }
    logger_.debug("Read " + std::to_string(dictionaries.size()) + " device dictionaries from profile report");

    std::vector<WexClassic::BluetoothDeviceProfile> profiles;
    for (const auto& dictionary : dictionaries) {
        try {
            // The try block sits inside the loop so that a refused dictionary is logged and the
            // following ones are still converted.
            profiles.push_back(WexClassic::BluetoothDeviceProfile::withReport(dictionary, *knowledge_));
        } catch (const std::exception& thrown) {
            const auto error = WexFoundation::CodableError::from(thrown);
            const auto address = dictionary.find("device_address");
            // The log tells only whether an address was present, not the address itself.
            logger_.debug("Couldn't interpret profile for " +
                          (address == dictionary.end() ? std::string("<nil>") : std::string("<private>")) +
                          ", likely unsupported profile type: " + error.failureReason().value_or(error.errorDescription()));
        }
    }
    return profiles;
}

} // namespace ClassicPeerAgent
