#pragma once

// File access of the symbols database and its importer.
//
// readFileWithLimit refuses a file larger than the limit before reading it.
// replaceFileAtomically writes a temporary file in the destination's folder,
// fsyncs it, renames it over the destination and fsyncs the folder
// (platform::posix::AtomicFile), so a reader sees the old file or the new
// one, never a part; a failed write leaves the destination as it was. The new
// file has mode 0644.
//
// Both throw WexBase::Error naming the path and the system's reason.

#include "WexBase/Data.hpp"

#include <cstddef>
#include <filesystem>

namespace WexFoundation {

WexBase::Data readFileWithLimit(const std::filesystem::path& path, std::size_t maximumSize);
void replaceFileAtomically(const std::filesystem::path& path, const WexBase::Data& bytes);

} // namespace WexFoundation
