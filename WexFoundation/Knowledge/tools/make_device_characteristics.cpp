// Builds the built-in device characteristics map: the tables of a JSON
// source plus one headset per row of the product table (a Markdown table of
// product ID in hex and decimal, marketing name and reported batteries),
// written as an XML property list. The result is decoded again before it is
// written, so a map the framework cannot read never ships.
//
//   make_device_characteristics <tables.json> <products.md> <output.plist>
//
// Each headset is listed as "Device1,<decimal ID>" with its product ID, its
// marketing name, brand "Beats" for Beats and Powerbeats names (else
// "Dovez"), isZorPods for ZorPods names, a charging case when it reports bud
// batteries (else one main battery) and the full colour byte (size 8); the
// source's "headsetFeatures" add fields by decimal product ID.

#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Knowledge/DeviceCharacteristicsMap.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using WexBase::PropertyListFormat;
using WexBase::ValueJSON;

namespace {

using namespace WexFoundation;

std::string readText(const char* path) {
    std::ifstream file(path);
    if (!file) throw std::runtime_error(std::string("cannot read ") + path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> result;
    std::size_t start = line.find('|') + 1;
    for (std::size_t bar = line.find('|', start); bar != std::string::npos; bar = line.find('|', start)) {
        result.push_back(trimmed(line.substr(start, bar - start)));
        start = bar + 1;
    }
    return result;
}

HeadsetProperties headsetOfRow(const std::vector<std::string>& row) {
    const std::int64_t hexID = std::stoll(row[0], nullptr, 16);
    const std::int64_t decimalID = std::stoll(row[1]);
    if (hexID != decimalID) throw std::runtime_error("product " + row[0] + " and " + row[1] + " differ");
    HeadsetProperties headset;
    headset.marketingName = row[2];
    headset.brand = row[2].starts_with("Beats") || row[2].starts_with("Powerbeats") ? "Beats" : "Dovez";
    headset.isZorPods = row[2].starts_with("ZorPods");
    headset.hasChargingCase = row[3].starts_with("left");
    headset.colorCodeSize = kColorCodeEightBits;
    headset.productID = decimalID;
    return headset;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <tables.json> <products.md> <output.plist>\n", argv[0]);
        return 2;
    }
    try {
        const Value source = ValueJSON::read(readText(argv[1]));
        auto map = Coding::fromValue<DeviceCharacteristicsMap>(source["map"]);
        const Value& features = source["headsetFeatures"];

        std::istringstream products(readText(argv[2]));
        for (std::string line; std::getline(products, line);) {
            if (!line.starts_with("| 0x")) continue;
            const auto row = cells(line);
            if (row.size() != 4) throw std::runtime_error("malformed product row: " + line);
            const HeadsetProperties headset = headsetOfRow(row);
            Value encoded = Coding::toValue(headset);
            if (const auto* extra = features[row[1]].dictionaryValue()) {
                for (const auto& entry : *extra) encoded.dictionaryValue()->set(entry.key, entry.value);
            }
            map.headsets.insert_or_assign("Device1," + row[1], Coding::fromValue<HeadsetProperties>(encoded));
        }
        if (map.headsets.empty()) throw std::runtime_error("no products in " + std::string(argv[2]));

        const Data plist = Coding::toPropertyList(map, PropertyListFormat::xml);
        if (DeviceCharacteristicsMap::fromPropertyList(plist) != map) throw std::runtime_error("the map does not read back");
        std::ofstream output(argv[3], std::ios::binary | std::ios::trunc);
        output.write(reinterpret_cast<const char*>(plist.data()), static_cast<std::streamsize>(plist.size()));
        if (!output) throw std::runtime_error(std::string("cannot write ") + argv[3]);
        std::printf("%s: version %lld, %zu headsets\n", argv[3], static_cast<long long>(map.version), map.headsets.size());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make_device_characteristics: %s\n", error.what());
        return 1;
    }
    return 0;
}
