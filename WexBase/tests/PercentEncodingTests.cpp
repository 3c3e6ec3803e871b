#include "WexBase/PercentEncoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct EncodingCase {
    std::string_view text;
    std::string_view kept;
    std::string expected;
};

TEST(PercentEncoding, KeepsTheUnreservedAndThePartsOwnCharactersAndEscapesEveryOtherByte) {
    using namespace WexBase::PercentEncoding;
    const EncodingCase cases[] = {
        {"AZaz09-._~", none, "AZaz09-._~"},
        {"a b&c=d+e/f?", none, "a%20b%26c%3Dd%2Be%2Ff%3F"},
        {"/home/me/My Files/100%.txt", filePath, "/home/me/My%20Files/100%25.txt"},
        {"/a b/c;d=e@f:g!$&'()*+,", path, "/a%20b/c;d=e@f:g!$&'()*+,"},
        {"x&y=z+w?/:", queryItem, "x%26y%3Dz%2Bw?/:"},
        // Bytes of UTF-8 and control bytes are escaped one by one, whatever
        // the part keeps.
        {"Café\n", path, "Caf%C3%A9%0A"},
        {std::string_view("a\0b", 3), path, "a%00b"},
        {"", path, ""},
    };
    for (const auto& [text, kept, expected] : cases) {
        EXPECT_EQ(WexBase::percentEncoded(text, kept), expected) << "text: " << text << ", kept: " << kept;
    }
}

} // namespace
