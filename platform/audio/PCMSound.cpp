#include "platform/audio/PCMSound.hpp"

#include <fstream>
#include <string_view>

namespace platform::audio {

namespace {

constexpr std::uintmax_t kMaximumFileSize = 16 * 1024 * 1024;
constexpr std::uint16_t kFormatPCM = 1;
constexpr std::uint32_t kMaximumSampleRate = 384000;
constexpr std::uint16_t kMaximumChannels = 32;

std::uint32_t le32(const WexBase::Data& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
           std::uint32_t(bytes[at + 3]) << 24;
}

std::uint16_t le16(const WexBase::Data& bytes, std::size_t at) {
    return std::uint16_t(bytes[at] | bytes[at + 1] << 8);
}

bool tagAt(const WexBase::Data& bytes, std::size_t at, std::string_view tag) {
    return bytes.size() >= at + 4 && std::equal(tag.begin(), tag.end(), bytes.begin() + std::ptrdiff_t(at));
}

} // namespace

std::optional<PCMSound> PCMSound::fromWaveData(const WexBase::Data& bytes) {
    if (!tagAt(bytes, 0, "RIFF") || !tagAt(bytes, 8, "WAVE")) return std::nullopt;
    struct Format {
        std::uint16_t channels;
        std::uint32_t sampleRate;
    };
    std::optional<Format> format;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (size > bytes.size() - body) return std::nullopt;  // a chunk cut short
        if (tagAt(bytes, at, "fmt ")) {
            if (size < 16) return std::nullopt;
            const auto tag = le16(bytes, body);
            const auto channels = le16(bytes, body + 2);
            const auto rate = le32(bytes, body + 4);
            const auto bits = le16(bytes, body + 14);
            if (tag != kFormatPCM || bits != 16 || channels == 0 || channels > kMaximumChannels || rate == 0 ||
                rate > kMaximumSampleRate) {
                return std::nullopt;
            }
            format = Format{channels, rate};
        } else if (tagAt(bytes, at, "data")) {
            if (!format) return std::nullopt;  // the format comes first
            const std::size_t frame = std::size_t(format->channels) * 2;
            const std::size_t whole = size / frame * frame;
            if (whole == 0) return std::nullopt;
            return PCMSound{format->sampleRate, std::uint8_t(format->channels),
                            WexBase::Data(bytes.begin() + std::ptrdiff_t(body),
                                          bytes.begin() + std::ptrdiff_t(body + whole))};
        }
        at = body + size + (size & 1);  // chunks are padded to an even size
    }
    return std::nullopt;
}

std::optional<PCMSound> PCMSound::fromWaveFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > kMaximumFileSize || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    std::ifstream stream(file, std::ios::binary);
    if (!stream) return std::nullopt;
    WexBase::Data bytes(size);
    if (!stream.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(size))) return std::nullopt;
    return fromWaveData(bytes);
}

} // namespace platform::audio
