#include "WexFoundation/Symbols/StringsFile.hpp"

#include "WexBase/Hex.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/LodoFoundation/UTF8.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace WexFoundation {

namespace {

using WexBase::ValueFormatError;

// The text as UTF-8: a UTF-8 byte-order mark dropped, UTF-16 with a mark converted.
std::string utf8Text(const WexBase::Data& bytes) {
    const auto starts = [&](std::initializer_list<std::uint8_t> mark) {
        return bytes.size() >= mark.size() && std::equal(mark.begin(), mark.end(), bytes.begin());
    };
    if (starts({0xFE, 0xFF}) || starts({0xFF, 0xFE})) {
        if (bytes.size() % 2 != 0) throw ValueFormatError("Strings file: UTF-16 text of an odd number of bytes.");
        const bool bigEndian = bytes[0] == 0xFE;
        std::u16string units;
        units.reserve(bytes.size() / 2 - 1);
        for (std::size_t i = 2; i < bytes.size(); i += 2) {
            units.push_back(bigEndian ? char16_t(bytes[i] << 8 | bytes[i + 1]) : char16_t(bytes[i + 1] << 8 | bytes[i]));
        }
        std::string text;
        icu::UnicodeString(units.data(), static_cast<std::int32_t>(units.size())).toUTF8String(text);
        return text;
    }
    const std::size_t skip = starts({0xEF, 0xBB, 0xBF}) ? 3 : 0;
    const std::span<const std::uint8_t> body(bytes.data() + skip, bytes.size() - skip);
    if (!LodoFoundation::isValidUTF8(body)) throw ValueFormatError("Strings file: the text is not valid UTF-8.");
    return std::string(body.begin(), body.end());
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("_$+/:.-").find(c) != std::string_view::npos;
}

void appendUTF8(std::string& out, char32_t code) { icu::UnicodeString(static_cast<UChar32>(code)).toUTF8String(out); }

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    WexBase::Value parse() {
        WexBase::Value::Dictionary entries;
        skipSpace();
        const bool braced = peek() == '{';
        if (braced) ++position_;
        while (true) {
            skipSpace();
            if (atEnd()) break;
            if (braced && peek() == '}') break;
            std::string key = string();
            skipSpace();
            std::string value = key;
            if (peek() == '=') {
                ++position_;
                skipSpace();
                value = string();
                skipSpace();
            }
            expect(';');
            entries.set(std::move(key), WexBase::Value(std::move(value)));
        }
        if (braced) {
            expect('}');
            skipSpace();
        }
        if (!atEnd()) fail("unexpected text after the table");
        return WexBase::Value(std::move(entries));
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[position_]; }

    [[noreturn]] void fail(const std::string& what) const {
        std::size_t line = 1;
        for (std::size_t i = 0; i < position_ && i < text_.size(); ++i) line += text_[i] == '\n' ? 1 : 0;
        throw ValueFormatError("Strings file, line " + std::to_string(line) + ": " + what + ".");
    }

    void expect(char c) {
        if (peek() != c) fail(std::string("expected '") + c + "'");
        ++position_;
    }

    void skipSpace() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                const auto end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                const auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos) fail("unterminated comment");
                position_ = end + 2;
            } else {
                return;
            }
        }
    }

    std::string string() {
        if (peek() == '"') return quoted();
        const std::size_t start = position_;
        while (!atEnd() && isWordCharacter(peek())) ++position_;
        if (position_ == start) fail(atEnd() ? "unexpected end of the text" : "expected a text");
        return std::string(text_.substr(start, position_ - start));
    }

    // Hex digits after \u or \U.
    char32_t hexUnit() {
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            const int digit = WexBase::hexDigitValue(c);
            if (digit < 0) fail("expected four hex digits");
            code = code * 16 + char32_t(digit);
            ++position_;
        }
        return code;
    }

    char32_t unicodeEscape() {
        char32_t code = hexUnit();
        const auto next = text_.substr(position_, 2);
        if (code >= 0xD800 && code < 0xDC00 && (next == "\\U" || next == "\\u")) {
            const std::size_t before = position_;
            position_ += 2;
            const char32_t low = hexUnit();
            if (low >= 0xDC00 && low < 0xE000) return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            position_ = before;
        }
        if (code >= 0xD800 && code < 0xE000) return 0xFFFD;  // an unpaired surrogate
        return code;
    }

    std::string quoted() {
        ++position_;
        std::string out;
        while (true) {
            if (atEnd()) fail("unterminated text");
            const char c = text_[position_++];
            if (c == '"') return out;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (atEnd()) fail("unterminated text");
            const char e = text_[position_++];
            switch (e) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'v': out += '\v'; break;
            case 'a': out += '\a'; break;
            case 'u':
            case 'U': appendUTF8(out, unicodeEscape()); break;
            default:
                if (e >= '0' && e <= '7') {
                    unsigned code = unsigned(e - '0');
                    for (int i = 0; i < 2 && peek() >= '0' && peek() <= '7'; ++i) code = code * 8 + unsigned(text_[position_++] - '0');
                    if (code == 0 || code > 0xFF) fail("octal escape out of range");
                    appendUTF8(out, char32_t(code));
                } else {
                    out += e;  // \\, \", \' and any other character stand for themselves
                }
            }
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

bool looksLikePropertyList(const WexBase::Data& bytes) {
    static constexpr std::string_view binary = "bplist00";
    if (bytes.size() >= binary.size() && std::equal(binary.begin(), binary.end(), bytes.begin())) return true;
    std::size_t i = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n')) ++i;
    return i < bytes.size() && bytes[i] == '<';
}

} // namespace

WexBase::Value StringsFile::parse(const WexBase::Data& bytes) {
    if (bytes.size() > kMaximumLength) {
        throw ValueFormatError("Strings file: longer than " + std::to_string(kMaximumLength) + " bytes.");
    }
    if (looksLikePropertyList(bytes)) {
        auto table = WexBase::ValuePropertyList::read(bytes);
        const auto* entries = table.dictionaryValue();
        if (entries == nullptr) throw ValueFormatError("Strings file: the property list is not a dictionary.");
        for (const auto& [key, value] : *entries) {
            if (!value.stringValue()) throw ValueFormatError("Strings file: the value of \"" + key + "\" is not text.");
        }
        return table;
    }
    const std::string text = utf8Text(bytes);
    return Parser(text).parse();
}

} // namespace WexFoundation
