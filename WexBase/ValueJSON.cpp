#include "WexBase/ValueJSON.hpp"

#include "WexBase/Hex.hpp"
#include "WexBase/UTF8Validation.hpp"
#include "WexBase/ValueFormatError.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

// The tree is written and read directly, without an intermediate document.
// The writer's output is byte for byte what nlohmann-json's dump() gives for
// the same document (it uses nlohmann's own shortest-form number formatting),
// so stored files keep their form; the reader accepts exactly RFC 8259 JSON,
// as nlohmann's parser does (a leading byte-order mark is skipped).

namespace WexBase {

namespace {

// MARK: - Writing

[[noreturn]] void failWriting(const std::string& reason) {
    throw ValueFormatError("The value could not be written as JSON: " + reason);
}

class JSONWriter {
public:
    JSONWriter(std::string& out, const JSONWriteOptions& options)
        : out_(out),
          pretty_(options.layout == JSONWriteOptions::Layout::pretty),
          escapeSlashes_(options.slashes == JSONWriteOptions::Slashes::escaped),
          wholeRealsAsIntegers_(options.wholeReals == JSONWriteOptions::WholeReals::asIntegers) {}

    void write(const Value& value, std::size_t indent) {
        switch (value.kind()) {
        case Value::Kind::null: out_ += "null"; return;
        case Value::Kind::boolean: out_ += *value.boolValue() ? "true" : "false"; return;
        case Value::Kind::integer:
            if (const auto integer = value.integerValue()) {
                writeInteger(*integer);
            } else {
                writeInteger(*value.unsignedValue());
            }
            return;
        case Value::Kind::real: writeReal(*value.doubleValue()); return;
        case Value::Kind::string: writeString(*value.stringValue()); return;
        case Value::Kind::data: writeString(base64Encoded(*value.dataValue())); return;
        case Value::Kind::date: writeReal(value.dateValue()->secondsSinceReferenceDate); return;
        case Value::Kind::array: writeArray(*value.arrayValue(), indent); return;
        case Value::Kind::dictionary: writeDictionary(*value.dictionaryValue(), indent); return;
        }
    }

private:
    static constexpr std::size_t kIndentStep = 2;

    template <class Integer>
    void writeInteger(Integer value) {
        std::array<char, 24> buffer;
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out_.append(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    }

    void writeReal(double value) {
        if (!std::isfinite(value)) failWriting("the number " + std::to_string(value) + " is not finite.");
        constexpr double kIntegerLimit = 9223372036854775808.0; // 2^63
        if (wholeRealsAsIntegers_ && value == std::trunc(value) && value > -kIntegerLimit && value < kIntegerLimit) {
            writeInteger(static_cast<std::int64_t>(value));
            return;
        }
        std::array<char, 64> buffer;
        const char* end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        out_.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
    }

    void writeString(std::string_view text) {
        out_ += '"';
        std::size_t plainFrom = 0;
        std::size_t i = 0;
        const auto flushPlain = [&] { out_.append(text.data() + plainFrom, i - plainFrom); };
        while (i < text.size()) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const std::size_t length = detail::utf8SequenceLength(text, i);
                if (length == 0) {
                    char byte[8];
                    std::snprintf(byte, sizeof byte, "0x%02X", c);
                    failWriting("invalid UTF-8 byte at index " + std::to_string(i) + ": " + byte);
                }
                i += length;
                continue;
            }
            if (c >= 0x20 && c != '"' && c != '\\' && !(c == '/' && escapeSlashes_)) {
                ++i;
                continue;
            }
            flushPlain();
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '/': out_ += "\\/"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: {
                out_ += "\\u00";
                appendHexByte(out_, static_cast<std::uint8_t>(c));
            }
            }
            plainFrom = ++i;
        }
        flushPlain();
        out_ += '"';
    }

    void newLine(std::size_t indent) {
        out_ += '\n';
        out_.append(indent, ' ');
    }

    void writeArray(const Value::Array& array, std::size_t indent) {
        if (array.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        bool first = true;
        for (const auto& element : array) {
            if (!first) out_ += ',';
            first = false;
            if (pretty_) newLine(indent + kIndentStep);
            write(element, indent + kIndentStep);
        }
        if (pretty_) newLine(indent);
        out_ += ']';
    }

    void writeDictionary(const Value::Dictionary& dictionary, std::size_t indent) {
        if (dictionary.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& entry : dictionary) {
            if (!first) out_ += ',';
            first = false;
            if (pretty_) newLine(indent + kIndentStep);
            writeString(entry.key);
            out_ += pretty_ ? ": " : ":";
            write(entry.value, indent + kIndentStep);
        }
        if (pretty_) newLine(indent);
        out_ += '}';
    }

    std::string& out_;
    bool pretty_;
    bool escapeSlashes_;
    bool wholeRealsAsIntegers_;
};

// MARK: - Reading

class JSONReader {
public:
    explicit JSONReader(std::string_view text) : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()) {
        if (text.starts_with("\xEF\xBB\xBF")) at_ += 3;
    }

    Value readDocument() {
        Value value = readValue(0);
        skipSpace();
        if (at_ != end_) fail("unexpected text after the value");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw ValueFormatError("The JSON text could not be read: " + what + " at offset " +
                               std::to_string(at_ - begin_) + ".");
    }

    void skipSpace() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
    }

    void expectWord(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) {
            fail("invalid literal");
        }
        at_ += word.size();
    }

    Value readValue(std::size_t depth) {
        skipSpace();
        if (at_ == end_) fail("unexpected end of input");
        switch (*at_) {
        case '{': return readDictionary(depth + 1);
        case '[': return readArray(depth + 1);
        case '"': return Value(readString());
        case 't': expectWord("true"); return Value(true);
        case 'f': expectWord("false"); return Value(false);
        case 'n': expectWord("null"); return Value();
        default:
            if (*at_ == '-' || (*at_ >= '0' && *at_ <= '9')) return readNumber();
            fail("unexpected character");
        }
    }

    void enter(std::size_t depth) const {
        if (depth > Value::kMaximumNestingDepth) {
            fail("nesting deeper than " + std::to_string(Value::kMaximumNestingDepth) + " levels");
        }
    }

    Value readArray(std::size_t depth) {
        enter(depth);
        ++at_;
        Value::Array array;
        skipSpace();
        if (at_ != end_ && *at_ == ']') {
            ++at_;
            return Value(std::move(array));
        }
        while (true) {
            array.push_back(readValue(depth));
            skipSpace();
            if (at_ == end_) fail("unexpected end of input in an array");
            if (*at_ == ']') break;
            if (*at_ != ',') fail("expected ',' or ']'");
            ++at_;
        }
        ++at_;
        return Value(std::move(array));
    }

    Value readDictionary(std::size_t depth) {
        enter(depth);
        ++at_;
        Value::Dictionary dictionary;
        skipSpace();
        if (at_ != end_ && *at_ == '}') {
            ++at_;
            return Value(std::move(dictionary));
        }
        while (true) {
            skipSpace();
            if (at_ == end_ || *at_ != '"') fail("expected a key");
            std::string key = readString();
            skipSpace();
            if (at_ == end_ || *at_ != ':') fail("expected ':'");
            ++at_;
            dictionary.set(std::move(key), readValue(depth));
            skipSpace();
            if (at_ == end_) fail("unexpected end of input in an object");
            if (*at_ == '}') break;
            if (*at_ != ',') fail("expected ',' or '}'");
            ++at_;
        }
        ++at_;
        return Value(std::move(dictionary));
    }

    std::uint32_t readHex4() {
        if (end_ - at_ < 4) fail("incomplete \\u escape");
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            const int digit = hexDigitValue(*at_++);
            if (digit < 0) fail("invalid \\u escape");
            value = (value << 4) | static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    void readEscape(std::string& out) {
        if (at_ == end_) fail("unterminated string");
        const char c = *at_++;
        switch (c) {
        case '"': out += '"'; return;
        case '\\': out += '\\'; return;
        case '/': out += '/'; return;
        case 'b': out += '\b'; return;
        case 'f': out += '\f'; return;
        case 'n': out += '\n'; return;
        case 'r': out += '\r'; return;
        case 't': out += '\t'; return;
        case 'u': {
            std::uint32_t codePoint = readHex4();
            if (codePoint >= 0xDC00 && codePoint <= 0xDFFF) fail("a low surrogate without a high one");
            if (codePoint >= 0xD800 && codePoint <= 0xDBFF) {
                if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') fail("a high surrogate without a low one");
                at_ += 2;
                const std::uint32_t low = readHex4();
                if (low < 0xDC00 || low > 0xDFFF) fail("a high surrogate without a low one");
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
            }
            detail::appendUTF8(out, codePoint);
            return;
        }
        default: --at_; fail("invalid escape");
        }
    }

    std::string readString() {
        ++at_; // the opening quote
        std::string out;
        const char* plain = at_;
        while (true) {
            if (at_ == end_) fail("unterminated string");
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out.append(plain, static_cast<std::size_t>(at_ - plain));
                ++at_;
                return out;
            }
            if (c == '\\') {
                out.append(plain, static_cast<std::size_t>(at_ - plain));
                ++at_;
                readEscape(out);
                plain = at_;
            } else if (c < 0x20) {
                fail("a control character in a string");
            } else if (c >= 0x80) {
                const std::size_t length =
                    detail::utf8SequenceLength(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
                if (length == 0) fail("invalid UTF-8 in a string");
                at_ += length;
            } else {
                ++at_;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    Value readNumber() {
        const char* start = at_;
        if (*at_ == '-') ++at_;
        if (at_ == end_ || !isDigit(*at_)) fail("invalid number");
        if (*at_ == '0') {
            ++at_;
        } else {
            while (at_ != end_ && isDigit(*at_)) ++at_;
        }
        bool integral = true;
        if (at_ != end_ && *at_ == '.') {
            integral = false;
            ++at_;
            if (at_ == end_ || !isDigit(*at_)) fail("invalid number");
            while (at_ != end_ && isDigit(*at_)) ++at_;
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            integral = false;
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (at_ == end_ || !isDigit(*at_)) fail("invalid number");
            while (at_ != end_ && isDigit(*at_)) ++at_;
        }
        if (integral) {
            if (*start == '-') {
                std::int64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) return Value(value);
            } else {
                std::uint64_t value = 0;
                if (std::from_chars(start, at_, value).ec == std::errc{}) return Value(value);
            }
            // Integers beyond 64 bits read as reals.
        }
        double value = 0;
        const auto result = std::from_chars(start, at_, value);
        if (result.ec == std::errc::result_out_of_range) {
            // Too large, or too close to zero: strtod tells which (in the C
            // locale, whatever the process's locale).
            static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", nullptr);
            const std::string token(start, at_);
            value = ::strtod_l(token.c_str(), nullptr, cLocale);
            if (!std::isfinite(value)) fail("number overflow");
        } else if (result.ec != std::errc{} || result.ptr != at_) {
            fail("invalid number");
        }
        return Value(value);
    }

    const char* begin_;
    const char* at_;
    const char* end_;
};

} // namespace

std::string ValueJSON::write(const Value& value, const JSONWriteOptions& options) {
    std::string text;
    text.reserve(256);
    JSONWriter(text, options).write(value, 0);
    return text;
}

Value ValueJSON::read(std::string_view text) { return JSONReader(text).readDocument(); }

Value ValueJSON::read(const Data& bytes) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace WexBase
