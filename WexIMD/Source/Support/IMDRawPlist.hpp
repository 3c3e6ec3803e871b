#pragma once

// Conversion between IMDValue trees and libplist nodes, for the code that talks
// to libimobiledevice and for the test doubles that play a device.

#include "WexIMD/Source/Support/IMDValue.hpp"

#include <plist/plist.h>

#include <memory>

namespace WexIMD {

struct IMDRawPlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
// Owns one libplist node and frees it on every path.
using IMDRawPlist = std::unique_ptr<void, IMDRawPlistDeleter>;

// A new libplist node for value; null when the value holds a null.
IMDRawPlist IMDRawPlistFromValue(const IMDValue& value);

// The value of a libplist node (borrowed). Integers come back signed (libplist
// keeps one 64-bit integer type), UIDs as integers, a null node as null.
IMDValue IMDValueFromRawPlist(plist_t node);

} // namespace WexIMD
