#pragma once

// Where the device profile database gets the computer's Bluetooth hardware
// report: the JSON whose "SPBluetoothDataType" lists each device's address,
// firmware, serial numbers and identifiers (SPBluetoothDataTypeDecoder reads
// it). A read blocks its caller until the report is complete.
//
// Linux has no such report: BlueZ knows neither firmware versions nor serial
// numbers, so the system's source yields none and the database keeps only
// what it stored before. Tests hand in reports of their own.

#include "WexBase/Data.hpp"

#include <memory>
#include <optional>

namespace ClassicPeerAgent {

class ProfileReportSource {
public:
    virtual ~ProfileReportSource() = default;
    // The report's bytes, read now; none when this system gives no report.
    virtual std::optional<WexBase::Data> readReport() = 0;
};

// The system's report: none on Linux.
class SystemProfileReportSource final : public ProfileReportSource {
public:
    std::optional<WexBase::Data> readReport() override { return std::nullopt; }
};

} // namespace ClassicPeerAgent
