#pragma once

// Conversion between value trees and libplist nodes, for the code that talks
// to libimobiledevice and for the test doubles that play a device.

#include "WexIMD/Source/Support/IMDValue.hpp"

#include <plist/plist.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace WexIMD {

struct IMDRawPlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns one libplist node and frees it on every path.
using IMDRawPlist = std::unique_ptr<void, IMDRawPlistDeleter>;

// A new libplist node for value; null when the value holds a null, text with
// a NUL character or a date outside the format's range.
IMDRawPlist IMDRawPlistFromValue(const IMDValue& value);

// The value of a libplist node (borrowed). Integers come back signed (libplist
// keeps one 64-bit integer type), UIDs as integers, a null node as null.
// nullopt when it nests more than maximumDepth containers, holds text with a NUL
// character or a date libplist could not hold (it turns such dates, NaN or
// 1e300 from a device among them, into the lowest 32-bit second).
std::optional<IMDValue> IMDValueFromRawPlist(plist_t node,
                                             std::size_t maximumDepth = kIMDMaximumDeviceValueDepth);

} // namespace WexIMD
