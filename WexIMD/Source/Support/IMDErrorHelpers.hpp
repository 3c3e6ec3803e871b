#pragma once

// Making the errors of the mobile-device layer: the domain a failing step
// selects, the fixed message of each library status, and the unpaired-device
// test.

#include "WexIMD/Source/Support/IMDError.hpp"

#include <cstdint>
#include <string>

namespace WexIMD {

// The debug level of the layer, passed to the libraries' debug-level setters;
// always 0.
int IMDDebugLevel();

// The domain selected by the name of a failing step: "lockdownd_" gives the
// Lockdown domain, "idevice_" the Device domain, "companion_proxy_" the
// CompanionProxy domain, "sbservices_" the SBServices domain, anything else the
// base domain.
const std::string& IMDErrorDomainForAPI(const char* api);

// {failure reason: the fixed message of code in domain}. A domain without a
// table (the base domain) gives "Unknown error (not mapped)." and a
// diagnostic.
IMDValue::Dictionary IMDMapError(const std::string& domain, std::int64_t code);

// Whether a lockdown status means that the device is not paired with this
// computer or refuses the pairing for now (locked, denied, dialog pending,
// missing or invalid pair record, escrow, Find My, managed configuration).
bool IMDLockdownErrorIsUnpairedDeviceError(std::int32_t code);

// Sets the detail text that the next IMDErrorCreate puts under
// "IMDErrorDetail" (replacing any earlier one). Process-wide; only a server's
// main thread sets and consumes it.
void IMDSetErrorDetail(std::string detail);
// Drops a pending detail text.
void IMDClearErrorDetail();

// The error of a failed library call or step: domain by step name, the mapped
// message, the pending detail (consumed) and "API: <api> | CODE: <code>" as
// debug description.
IMDError IMDErrorCreate(const char* api, std::int32_t code);

// An error in the base domain with a failure reason.
IMDError IMDErrorCreateWithMessage(const std::string& message, std::int32_t code);

// An error in the base domain with the given user info.
IMDError IMDErrorCreateWithInfo(std::int32_t code, IMDValue::Dictionary userInfo);

} // namespace WexIMD
