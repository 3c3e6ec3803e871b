#pragma once

// Marks the sources that feed the device data aggregator with peer records.

namespace ClassicPeerAgent {

class ClassicDeviceDataSource {
public:
    virtual ~ClassicDeviceDataSource() = default;
};

} // namespace ClassicPeerAgent
