#pragma once

// The catalogue's "name_availability.plist": the release key of each symbol
// ("symbols") and the first platform versions of each release
// ("year_to_release": release key -> platform name -> version text). Both
// keys required. WexSymbolsImporter::NameAvailability names the same type.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <map>
#include <string>

namespace WexFoundation {

struct WexSymbolsNameAvailability {
    std::map<std::string, std::string> symbols;
    std::map<std::string, std::map<std::string, LodoFoundation::SoftwareVersion>> yearToRelease;

    void encode(Coding::KeyedEncoder& encoder) const;
    static WexSymbolsNameAvailability decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const WexSymbolsNameAvailability&, const WexSymbolsNameAvailability&) = default;
};

} // namespace WexFoundation
