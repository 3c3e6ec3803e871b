#include "platform/audio/PCMSound.hpp"

#include <gtest/gtest.h>

#include <string>

namespace platform::audio {
namespace {

void put16(WexBase::Data& bytes, unsigned value) {
    bytes.push_back(std::uint8_t(value));
    bytes.push_back(std::uint8_t(value >> 8));
}
void put32(WexBase::Data& bytes, std::uint32_t value) {
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}
void chunk(WexBase::Data& bytes, const std::string& tag, const WexBase::Data& body) {
    bytes.insert(bytes.end(), tag.begin(), tag.end());
    put32(bytes, std::uint32_t(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (body.size() % 2 == 1) bytes.push_back(0);
}
WexBase::Data format(unsigned tag, unsigned channels, std::uint32_t rate, unsigned bits) {
    WexBase::Data body;
    put16(body, tag);
    put16(body, channels);
    put32(body, rate);
    put32(body, rate * channels * bits / 8);
    put16(body, channels * bits / 8);
    put16(body, bits);
    return body;
}
// A RIFF/WAVE file of the given chunks, its RIFF size as written.
WexBase::Data wave(const std::vector<std::pair<std::string, WexBase::Data>>& chunks) {
    WexBase::Data body{'W', 'A', 'V', 'E'};
    for (const auto& [tag, content] : chunks) chunk(body, tag, content);
    WexBase::Data file;
    chunk(file, "RIFF", body);
    return file;
}

TEST(PCMSound, ReadsSixteenBitPCMAndRefusesEverythingElse) {
    const WexBase::Data samples{1, 2, 3, 4, 5, 6, 7, 8, 9};  // two stereo frames and a stray byte
    const auto stereo = format(1, 2, 44100, 16);
    const auto parsed = PCMSound::fromWaveData(wave({{"LIST", {1, 2, 3}}, {"fmt ", stereo}, {"data", samples}}));
    ASSERT_TRUE(parsed) << "an odd-sized chunk before the format is skipped with its padding";
    EXPECT_EQ(*parsed, (PCMSound{44100, 2, {1, 2, 3, 4, 5, 6, 7, 8}}));

    auto cut = wave({{"fmt ", stereo}, {"data", samples}});
    cut.resize(cut.size() - 2);
    auto notRiff = wave({{"fmt ", stereo}, {"data", samples}});
    notRiff[0] = 'X';
    struct Case {
        const char* name;
        WexBase::Data bytes;
    };
    const Case refused[] = {
        {"empty", {}},
        {"not RIFF", notRiff},
        {"data cut short", cut},
        {"8-bit", wave({{"fmt ", format(1, 1, 8000, 8)}, {"data", samples}})},
        {"floating point", wave({{"fmt ", format(3, 1, 8000, 32)}, {"data", samples}})},
        {"no channels", wave({{"fmt ", format(1, 0, 8000, 16)}, {"data", samples}})},
        {"no sample rate", wave({{"fmt ", format(1, 1, 0, 16)}, {"data", samples}})},
        {"data before the format", wave({{"data", samples}, {"fmt ", stereo}})},
        {"no whole frame", wave({{"fmt ", stereo}, {"data", {1, 2, 3}}})},
        {"no data", wave({{"fmt ", stereo}})},
    };
    for (const auto& c : refused) EXPECT_EQ(PCMSound::fromWaveData(c.bytes), std::nullopt) << c.name;
}

TEST(PCMSound, AMissingFileIsNoSound) {
    EXPECT_EQ(PCMSound::fromWaveFile("/nonexistent/1s.wav"), std::nullopt);
    EXPECT_EQ(PCMSound::fromWaveFile("/"), std::nullopt);
}

} // namespace
} // namespace platform::audio
