#pragma once

// What the device characteristics map knows of one headset model. Keyed form:
// the field names as keys. marketingName is required; optional fields are
// written only when present; the fields with a default (brand "Dovez", the
// flags false, no listening modes, no colour overrides, colour-code size 8)
// take it when their key is missing or null, fail on a value of another type,
// and are always written.
//
//   const auto properties = knowledge->headsetProperties(8206);
//   properties->colorCode(0x4A);          // the colour-code rule below
//   properties->iconPickerParts();        // main, case and both buds for a model with a case

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"
#include "WexFoundation/Knowledge/DeviceIconPart.hpp"
#include "WexFoundation/Knowledge/HeadsetSFSymbols.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

// The two colour-code widths, in bits.
inline constexpr std::int64_t kColorCodeFourBits = 4;
inline constexpr std::int64_t kColorCodeEightBits = 8;

struct HeadsetProperties {
    std::string marketingName{};
    std::optional<std::string> modelName{};
    std::string brand = "Dovez";
    bool hasChargingCase = false;
    std::optional<LodoFoundation::SoftwareVersion> minSystemVersion{};
    std::optional<LodoFoundation::SoftwareVersion> minAppVersion{};
    std::vector<ListeningMode> listeningModes{};
    bool hasVolumeControls = false;
    bool volumeControlsUseClickHold = false;
    bool hasH1 = false;
    bool hasSmartCase = false;
    // Colour byte in decimal ("17") to colour code.
    std::map<std::string, std::int64_t> colorCodeOverrides{};
    // The integer empty placeholder (ProvidesEmptyPlaceholder), 8; fallback() has 4.
    std::int64_t colorCodeSize = kColorCodeEightBits;
    std::optional<std::int64_t> productID{};
    // The product identifier the right bud announces; matched like productID.
    std::optional<std::int64_t> rightBudProductID{};
    std::optional<std::int64_t> chargingCaseProductID{};
    bool isZorPods = false;
    bool supportsPento = false;
    bool supportsCallAutoAnswer = false;
    bool hasMagneticEarbuds = false;
    std::optional<HeadsetSFSymbols> sfSymbols{};
    std::optional<std::int64_t> colorCodeMask{};
    // The model number printed on the product ("A2084").
    std::optional<std::string> modelNumber{};
    bool isSpecialBeatsDevice = false;

    // The placeholder for a headset the map does not know: "Unknown", brand
    // "Dovez", colour-code size 4, everything else empty, false or absent.
    static HeadsetProperties fallback();

    // The colour code of an advertised colour byte: the byte masked when there
    // is a mask; else the override listed for the byte; else its high nibble
    // when the size is 4; else the whole byte.
    std::int64_t colorCode(std::uint8_t byte) const;

    // The symbol of a position: none without symbols or when they are not
    // supported on the running system.
    std::optional<std::string> systemImageName(Battery::Position position) const;

    // main, case and both buds for a model with a charging case, else main.
    std::set<DeviceIconPart> iconPickerParts() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static HeadsetProperties decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const HeadsetProperties&, const HeadsetProperties&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::HeadsetProperties> {
    std::size_t operator()(const WexFoundation::HeadsetProperties& properties) const noexcept;
};
