#pragma once

// The "Library" folder of the app group's container, where earlier releases
// kept files every process shared (the legacy battery-alert list among them).

#include <filesystem>

namespace WexCore {

// <app-group container>/Library, created 0700 with its parents when missing.
// When the container cannot be found or the folder cannot be made, a line
// is logged and the user's private state folder ("Library" there, 0700)
// stands in: never a shared temporary folder. Worked out at each call.
std::filesystem::path appGroupLibraryURL();

} // namespace WexCore
