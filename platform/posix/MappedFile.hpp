#pragma once

// A read-only mapping of a whole open file (mmap), for reading a large file
// once from start to end without copying it; unmapped with this object.
//
// GUARANTEES
// - A file of size 0 counts as mapped, with no bytes.
// - A mapping that fails leaves the object unmapped (isMapped() false);
//   the caller reads the file some other way or reports it.
// - The mapping is private: changes to the file while it is mapped may or
//   may not show, so callers map files nobody writes any more.
//
//   const MappedFile mapped(file, file.status().st_size);
//   if (mapped.isMapped()) digest.update(mapped.bytes());

#include "platform/posix/FileDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform::posix {

class MappedFile {
public:
    // Maps size bytes of file from its start, advising the kernel that they
    // are read in order. The descriptor may be closed afterwards.
    MappedFile(const FileDescriptor& file, std::size_t size);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool isMapped() const { return size_ == 0 || address_; }
    // The mapped bytes; empty when unmapped.
    std::span<const std::uint8_t> bytes() const;

private:
    std::size_t size_;
    void* address_ = nullptr;
};

} // namespace platform::posix
