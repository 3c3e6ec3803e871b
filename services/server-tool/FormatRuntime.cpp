// fmt's formatting entry point, compiled into the server tool from fmt's
// header-only form, so that the tool needs no libfmt.so: that library would
// load libstdc++.so, whose symbol look-ups cost the tool's every start more
// than the work of a device list (see CMakeLists.txt beside this file).
//
// The libraries below the tool call fmt::vformat (fmt::format's body); the
// address taken here makes the compiler emit it and what it calls.

#define FMT_HEADER_ONLY
#include <fmt/format.h>

#include <string>

namespace {

// Kept (gnu::used) although nothing reads it: it holds the address.
[[gnu::used]] std::string (*const kFormatEntryPoint)(fmt::string_view, fmt::format_args) = &fmt::vformat;

} // namespace
