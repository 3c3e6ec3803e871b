/*
 * Turns a node's property strings into a device's identity, holding no state. The Bluetooth
 * address is the pivot: pulseDeviceUID() builds the UID from it, and pulseModelUID() uses it to
 * choose between the look-up and the USB properties. pulseTransport() does not use it and reads
 * only the node's own properties, not the card's. A missing fact travels as nullopt, or as 0 for
 * the transport.
 */
#include "platform/audio/PulseDeviceModel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform::audio {
namespace {

// An empty value counts as missing, so callers can chain fallbacks with value_or() without testing
// for empty text.
std::optional<std::string> property(const PulseNode::Properties& properties, const char* key) {
    const auto found = properties.find(key);
    if (found == properties.end() || found->second.empty()) return std::nullopt;
    return found->second;
}

// Six hexadecimal pairs joined by `separator`, as "AA:BB:CC:DD:EE:FF".
std::optional<std::string> normalisedAddress(std::string_view text, char separator) {
    // Six pairs and five separators make 17 characters; anything after them is ignored, so
    // "aa_bb_cc_dd_ee_ff.x" with '_' gives "AA:BB:CC:DD:EE:FF".
    if (text.size() < 17) return std::nullopt;
    std::string address;
    for (std::size_t i = 0; i < 17; ++i) {
        const char c = text[i];
        if (i % 3 == 2) {
            if (c != separator) return std::nullopt;
            address.push_back(':');
        } else {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            address.push_back(char(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    return address;
}

std::optional<std::string> addressIn(const PulseNode::Properties& properties) {
    // A malformed value here ends the search of this property map; device.string is not tried, but
    // the caller still goes on to the card and the name.
    if (auto address = property(properties, "api.bluez5.address")) return normalisedAddress(*address, ':');
    if (property(properties, "device.api") == "bluez") {
        if (auto address = property(properties, "device.string")) return normalisedAddress(*address, ':');
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> pulseBluetoothAddress(const PulseNode& node) {
    if (auto address = addressIn(node.properties)) return address;
    if (auto address = addressIn(node.cardProperties)) return address;
    for (const std::string_view prefix : {"bluez_sink.", "bluez_source.", "bluez_output.", "bluez_input."}) {
        if (node.name.starts_with(prefix)) return normalisedAddress(std::string_view(node.name).substr(prefix.size()), '_');
    }
    return std::nullopt;
}

std::string pulseDeviceUID(const PulseNode& node) {
    auto address = pulseBluetoothAddress(node);
    if (!address) return node.name;
    // The suffix keeps a headset's sink and source apart, since both share one address.
    std::replace(address->begin(), address->end(), ':', '-');
    return *address + (node.output ? ":output" : ":input");
}

FourCharCode pulseTransport(const PulseNode& node) {
    const auto bus = property(node.properties, "device.bus");
    if (bus == "bluetooth") {
        // With neither property set the profile is empty and the code is 'blue'.
        const auto profile = property(node.properties, "api.bluez5.profile")
                                 .value_or(property(node.properties, "bluetooth.protocol").value_or(""));
        return profile.starts_with("bap") ? fourCharCode("blea") : fourCharCode("blue");
    }
    if (bus == "usb") return fourCharCode("usb ");
    if (bus == "pci") {
        return property(node.properties, "device.form_factor") == "internal" ? fourCharCode("bltn") : fourCharCode("pci ");
    }
    if (bus == "hdmi") return fourCharCode("hdmi");
    if (bus == "displayport") return fourCharCode("dprt");
    if (bus == "raop") return fourCharCode("airp");
    // Reached when the bus is missing or not one of those above.
    const auto deviceClass = property(node.properties, "device.class");
    const auto factory = property(node.properties, "factory.name").value_or("");
    if (deviceClass == "abstract" || deviceClass == "filter" || factory.find("null") != std::string::npos) {
        return fourCharCode("virt");
    }
    return 0;
}

std::optional<std::string> pulseModelUID(const PulseNode& node, const BluetoothModelLookup& lookup) {
    if (auto address = pulseBluetoothAddress(node)) {
        // Calling an empty std::function would throw, so no look-up means no model.
        if (!lookup) return std::nullopt;
        const auto model = lookup(*address);
        if (!model) return std::nullopt;
        // Product comes first, padded to four lower-case digits: vendor 0x12 and product 0x3ab
        // give "03ab 0012".
        return fmt::format("{:04x} {:04x}", model->productId, model->vendorId);
    }
    if (property(node.properties, "device.bus") != "usb") return std::nullopt;
    const auto vendor = property(node.properties, "device.vendor.id");
    const auto product = property(node.properties, "device.product.id");
    if (!vendor || !product) return std::nullopt;
    // The name falls back to the description, then the node name; only the two IDs are required.
    const auto name = property(node.properties, "device.product.name")
                          .value_or(property(node.properties, "device.description").value_or(node.name));
    return fmt::format("{}:{}:{}", name, *vendor, *product);
}

} // namespace platform::audio
