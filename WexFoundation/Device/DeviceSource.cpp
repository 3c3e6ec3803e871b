#include "WexFoundation/Device/DeviceSource.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

namespace WexFoundation {

namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string DeviceSource::description() const {
    return std::visit(Overloaded{[](const Local&) { return std::string("local"); },
                                 [](const NearbyHost& host) { return "remote: " + host.hostID; },
                                 [](const Cloud& cloud) { return "cloud: " + cloud.hostID; }},
                      value_);
}

// A one-key case record, not a list of fields: coded and hashed by hand.
void DeviceSource::encode(Coding::KeyedEncoder& encoder) const {
    std::visit(Overloaded{[&](const Local&) { encoder.encodeCase("local"); },
                          [&](const NearbyHost& host) { encoder.nestedRecord("nearbyHost").encode("hostID", host.hostID); },
                          [&](const Cloud& cloud) { encoder.nestedRecord("cloud").encode("hostID", cloud.hostID); }},
               value_);
}

DeviceSource DeviceSource::decode(Coding::KeyedDecoder& decoder) {
    Coding::PathNode node;
    const auto found = decoder.decodeCase({"local", "nearbyHost", "cloud"}, Coding::OneKeyRule::caseKeysOnly, node);
    if (found.name == "local") return local();
    auto hostID = found.values.decode<std::string>("hostID");
    return found.name == "cloud" ? cloud(std::move(hostID)) : nearbyHost(std::move(hostID));
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::DeviceSource>::operator()(const WexFoundation::DeviceSource& source) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(source.value().index());
    if (const auto* host = std::get_if<WexFoundation::DeviceSource::NearbyHost>(&source.value())) hasher.combine(host->hostID);
    if (const auto* cloud = std::get_if<WexFoundation::DeviceSource::Cloud>(&source.value())) hasher.combine(cloud->hostID);
    return hasher.finalize();
}
