/*
 * Answers questions about a headset by joining two sources: the classic client's view of the
 * device, looked up by address, and the knowledge catalogue. The methods start from
 * classicDevice() and work on the returned value, so one call sees one state of the connection
 * from that lookup. An unknown or unconnected device makes the queries fall back to a default,
 * while setActiveListeningMode() throws. budStateDescription() stands apart and reads the device
 * record alone.
 */
#include "WexCore/DeviceServices/DeviceClassicExtensions.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "platform/log/Logger.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <algorithm>

namespace WexCore {

using WexFoundation::ListeningMode;

namespace {

// The logger is built on the first call; C++ makes the initialization of a local static
// thread-safe, so calls from several threads need no lock.
const platform::log::Logger& classicExtensionsLogger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "Device+Classic");
    return logger;
}

std::string notFoundLine(const WexFoundation::Device& device) {
    return "Couldn't find classic device for " + device.id + " (" + device.debugName() + ")";
}

std::string notConnectedLine(const WexFoundation::Device& device) {
    return "Classic device " + device.id + " is not connected for listening mode change";
}

} // namespace

HeadsetOperationError HeadsetOperationError::classicDeviceNotFound() {
    return HeadsetOperationError("Couldn't find classic device for the specified device");
}

HeadsetOperationError HeadsetOperationError::classicDeviceNotConnected() {
    return HeadsetOperationError("Classic device is not connected");
}

DeviceClassicExtensions::DeviceClassicExtensions(WexClassic::BluetoothClassicClient& classicClient,
                                                 std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge)
    : client_(classicClient), knowledge_(std::move(knowledge)) {}

std::optional<WexClassic::BluetoothClassicDevice> DeviceClassicExtensions::classicDevice(
    const WexFoundation::Device& device) const {
    return client_.classicDevice(WexFoundation::WCBluetoothAddress(device.address));
}

bool DeviceClassicExtensions::hasDataConnectionToHost(const WexFoundation::Device& device) const {
    // The record is kept in a local so that the presence test and the isConnected read concern the
    // same lookup.
    const auto classic = classicDevice(device);
    if (!classic) {
        classicExtensionsLogger().error(notFoundLine(device));
        return false;
    }
    return classic->isConnected;
}

bool DeviceClassicExtensions::canChangeListeningMode(const WexFoundation::Device& device) const {
    return hasDataConnectionToHost(device);
}

ListeningMode DeviceClassicExtensions::fetchActiveListeningMode(const WexFoundation::Device& device) const {
    const auto classic = classicDevice(device);
    if (!classic) {
        classicExtensionsLogger().error(notFoundLine(device));
    } else if (!classic->isConnected) {
        // Both failure branches only log and then drop to the return at the end; only a connected
        // device is asked for its mode.
        classicExtensionsLogger().error(notConnectedLine(device));
    } else {
        return classic->fetchActiveListeningMode(client_);
    }
    // A record whose currentListeningMode is transparency yields transparency here; one without a
    // mode yields normal.
    return device.currentListeningMode.value_or(ListeningMode::normal);
}

// Both preconditions are tested before the client is asked to change anything, and each is logged
// before its throw, so the log names the device even though the error texts do not.
void DeviceClassicExtensions::setActiveListeningMode(const WexFoundation::Device& device, ListeningMode mode) const {
    const auto classic = classicDevice(device);
    if (!classic) {
        classicExtensionsLogger().error(notFoundLine(device));
        throw HeadsetOperationError::classicDeviceNotFound();
    }
    if (!classic->isConnected) {
        classicExtensionsLogger().error(notConnectedLine(device));
        throw HeadsetOperationError::classicDeviceNotConnected();
    }
    classic->setActiveListeningMode(mode, client_);
}

// Follows the same steps as hasDataConnectionToHost(), but logs at debug level and ends with the
// device's own canDisconnect, so a connected device can still answer false.
bool DeviceClassicExtensions::canDisconnect(const WexFoundation::Device& device) const {
    const auto classic = classicDevice(device);
    if (!classic) {
        classicExtensionsLogger().debug(notFoundLine(device));
        return false;
    }
    if (!classic->isConnected) {
        classicExtensionsLogger().debug("Classic device " + device.id + " is not connected for disconnectin");
        return false;
    }
    return classic->canDisconnect;
}

std::vector<ListeningMode> DeviceClassicExtensions::supportedListeningModes(const WexFoundation::Device& device) const {
    if (device.kind != WexFoundation::DeviceKind::headset) return {};
    const auto classic = classicDevice(device);
    // Only the presence of the feature set counts, not the connection. A set that is present but
    // holds none of the tested bits gives an empty list and does not fall back to the catalogue.
    if (classic && classic->dovezFeatures) {
        std::vector<ListeningMode> modes;
        if (classic->dovezFeatures->contains(WexFoundation::DovezHeadsetFeatureBitMask::ANC)) {
            // This assigns the whole list, so it must come before the push_back calls. With ANC
            // and transparency set, the result is normal, noiseCancellation, transparency,
            // followed by adaptive if supported.
            modes = {ListeningMode::normal, ListeningMode::noiseCancellation};
        }
        if (classic->dovezFeatures->contains(WexFoundation::DovezHeadsetFeatureBitMask::transparency)) {
            modes.push_back(ListeningMode::transparency);
        }
        // Makes its own lookups, so this step needs the catalogue as well as the feature bits.
        if (definitelySupportsAdaptiveMode(device)) modes.push_back(ListeningMode::adaptive);
        return modes;
    }
    const auto properties = knowledge_->headsetProperties(device);
    return properties ? properties->listeningModes : std::vector<ListeningMode>{};
}

bool DeviceClassicExtensions::definitelySupportsAdaptiveMode(const WexFoundation::Device& device) const {
    // The catalogue is asked first, so a headset it does not know is answered without a classic
    // lookup. Every missing piece counts as no support.
    const auto properties = knowledge_->headsetProperties(device);
    if (!properties) return false;
    const auto classic = classicDevice(device);
    if (!classic || !classic->dovezFeaturesExtended) return false;
    const auto& modes = properties->listeningModes;
    if (std::find(modes.begin(), modes.end(), ListeningMode::adaptive) == modes.end()) return false;
    return classic->dovezFeaturesExtended->contains(WexFoundation::DovezHeadsetExtendedFeatureBitMask::adaptiveMode);
}

std::string budStateDescription(const WexFoundation::Device& device) {
    using WexFoundation::BudState;
    // Ear and case are separate sets, so one text can mix them: left worn and right stored gives
    // "Left in ear, Right in case".
    const auto inEar = device.inEarState();
    const auto inCase = device.inCaseState();
    std::vector<std::string> parts;
    if (inEar.contains(BudState::left)) parts.emplace_back("Left in ear");
    if (inEar.contains(BudState::right)) parts.emplace_back("Right in ear");
    if (inCase.contains(BudState::left)) parts.emplace_back("Left in case");
    if (inCase.contains(BudState::right)) parts.emplace_back("Right in case");
    std::string text;
    // The separator goes before a part only once text holds something, so none leads or trails.
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

} // namespace WexCore
