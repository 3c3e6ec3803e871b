#include "platform/posix/MappedFile.hpp"

#include <sys/mman.h>

namespace platform::posix {

MappedFile::MappedFile(const FileDescriptor& file, std::size_t size) : size_(size) {
    if (size_ == 0) return;
    void* address = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (address == MAP_FAILED) return;
    address_ = address;
    ::madvise(address_, size_, MADV_SEQUENTIAL);
}

MappedFile::~MappedFile() {
    if (address_) ::munmap(address_, size_);
}

std::span<const std::uint8_t> MappedFile::bytes() const {
    if (!address_) return {};
    return {static_cast<const std::uint8_t*>(address_), size_};
}

} // namespace platform::posix
