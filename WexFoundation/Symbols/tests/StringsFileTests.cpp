// The old-style .strings reader: its grammar, escapes, encodings, and the
// refusals of malformed text.

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Symbols/StringsFile.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace WexFoundation;
using Table = std::map<std::string, std::string>;

namespace {

WexBase::Data bytes(std::string_view text) { return WexBase::Data(text.begin(), text.end()); }

Table parsed(std::string_view text) { return Coding::fromValue<Table>(StringsFile::parse(bytes(text))); }

} // namespace

TEST(StringsFile, ReadsEntriesCommentsAndEscapes) {
    const struct {
        const char* text;
        Table table;
    } cases[] = {
        {"", {}},
        {"/* only a comment */ // and another\n", {}},
        {R"("a" = "b";)", {{"a", "b"}}},
        {"{ \"a\" = \"b\"; }", {{"a", "b"}}},
        {"plain.key-1 = value_2;", {{"plain.key-1", "value_2"}}},
        {R"("alone";)", {{"alone", "alone"}}},
        {"\"a\"/*c*/=//c\n\"b\" ;\n\"a\" = \"c\";", {{"a", "c"}}},
        {R"("e" = "q\"b\\n\nt\tx\101\u00e9\U0001\UD83D\uDE00";)", {{"e", "q\"b\\n\nt\tx" "A" "\xC3\xA9" "\x01" "\xF0\x9F\x98\x80"}}},
        {R"("s" = "\uD83D";)", {{"s", "\xEF\xBF\xBD"}}},  // an unpaired surrogate
        {"\xEF\xBB\xBF\"bom\" = \"\xC3\xA4\";", {{"bom", "\xC3\xA4"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.table) << c.text;
}

TEST(StringsFile, ReadsUTF16WithAByteOrderMark) {
    const std::u16string text = u"\"k\" = \"\u00e9\";";
    for (const bool bigEndian : {false, true}) {
        WexBase::Data data = bigEndian ? WexBase::Data{0xFE, 0xFF} : WexBase::Data{0xFF, 0xFE};
        for (const char16_t unit : text) {
            const auto high = std::uint8_t(unit >> 8), low = std::uint8_t(unit & 0xFF);
            data.push_back(bigEndian ? high : low);
            data.push_back(bigEndian ? low : high);
        }
        EXPECT_EQ(Coding::fromValue<Table>(StringsFile::parse(data)), (Table{{"k", "\xC3\xA9"}}));
    }
}

TEST(StringsFile, RefusesMalformedText) {
    for (const char* text : {"\"a\" = \"b\"", "\"a\" = ;", "\"a\" = \"b", "a = b; }", "{ a = b;", "/* open",
                             "\"a\" \"b\";", "= b;", "\"x\" = \"\\u12\";", "\"x\" = \"\\0\";", "a = b; ;"}) {
        EXPECT_THROW(StringsFile::parse(bytes(text)), WexBase::ValueFormatError) << text;
    }
    EXPECT_THROW(StringsFile::parse(bytes("\"a\" = \"\xFF\";")), WexBase::ValueFormatError);
    EXPECT_THROW(StringsFile::parse(WexBase::Data{0xFF, 0xFE, 'a'}), WexBase::ValueFormatError);
    try {
        StringsFile::parse(bytes("a = b;\n\nc = ;"));
        ADD_FAILURE() << "no error";
    } catch (const WexBase::ValueFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("line 3"), std::string::npos) << error.what();
    }
}

TEST(StringsFile, AcceptsPropertyListsOfTexts) {
    const Value table(Value::Dictionary{{"a", Value("b")}});
    for (const auto format : {WexBase::PropertyListFormat::xml, WexBase::PropertyListFormat::binary}) {
        EXPECT_EQ(StringsFile::parse(WexBase::ValuePropertyList::write(table, format)), table);
        EXPECT_THROW(StringsFile::parse(WexBase::ValuePropertyList::write(Value(Value::Array{}), format)),
                     WexBase::ValueFormatError);
        EXPECT_THROW(
            StringsFile::parse(WexBase::ValuePropertyList::write(Value(Value::Dictionary{{"a", Value(1)}}), format)),
            WexBase::ValueFormatError);
    }
}
