#include "WexBase/BinaryPropertyList.hpp"

#include "WexBase/UTF8Validation.hpp"
#include "WexBase/ValueFormatError.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace WexBase::detail {

namespace {

constexpr std::string_view kMagic = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Object markers: the high nibble is the type, the low nibble a width or a
// length (0xF: the length follows as an integer object).
enum Marker : std::uint8_t {
    kNull = 0x00,
    kFalse = 0x08,
    kTrue = 0x09,
    kInteger = 0x10,
    kReal = 0x20,
    kDate = 0x33,
    kData = 0x40,
    kASCII = 0x50,
    kUTF16 = 0x60,
    kUID = 0x80,
    kArray = 0xA0,
    kSet = 0xC0,
    kDictionary = 0xD0,
};

// MARK: - Writing

[[noreturn]] void failWriting(const std::string& reason) {
    throw ValueFormatError("The value could not be written as a property list: " + reason);
}

class BinaryWriter {
public:
    Data write(const Value& root) {
        const std::uint64_t count = objectCount(root);
        referenceWidth_ = widthFor(count - 1);
        offsets_.reserve(count);
        out_.reserve(64 + count * 12);
        out_.insert(out_.end(), kMagic.begin(), kMagic.end());
        const std::uint64_t top = writeObject(root);

        const std::uint64_t table = out_.size();
        const std::size_t offsetWidth = widthFor(table);
        for (const auto offset : offsets_) appendBigEndian(offset, offsetWidth);
        out_.insert(out_.end(), 6, 0); // unused, sort version
        out_.push_back(static_cast<std::uint8_t>(offsetWidth));
        out_.push_back(static_cast<std::uint8_t>(referenceWidth_));
        appendBigEndian(offsets_.size(), 8);
        appendBigEndian(top, 8);
        appendBigEndian(table, 8);
        return std::move(out_);
    }

private:
    static std::uint64_t objectCount(const Value& value) {
        std::uint64_t count = 1;
        if (const auto* array = value.arrayValue()) {
            for (const auto& element : *array) count += objectCount(element);
        } else if (const auto* dictionary = value.dictionaryValue()) {
            for (const auto& entry : *dictionary) count += 1 + objectCount(entry.value);
        }
        return count;
    }

    static std::size_t widthFor(std::uint64_t largest) {
        if (largest <= 0xFF) return 1;
        if (largest <= 0xFFFF) return 2;
        if (largest <= 0xFFFFFFFF) return 4;
        return 8;
    }

    void appendBigEndian(std::uint64_t value, std::size_t width) {
        for (std::size_t i = width; i-- > 0;) out_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }

    std::uint64_t beginObject() {
        offsets_.push_back(out_.size());
        return offsets_.size() - 1;
    }

    void appendInteger(std::uint64_t value) {
        if (value <= 0xFF) {
            out_.push_back(kInteger | 0);
            appendBigEndian(value, 1);
        } else if (value <= 0xFFFF) {
            out_.push_back(kInteger | 1);
            appendBigEndian(value, 2);
        } else if (value <= 0xFFFFFFFF) {
            out_.push_back(kInteger | 2);
            appendBigEndian(value, 4);
        } else {
            out_.push_back(kInteger | 3); // 8 bytes read as signed: only up to INT64_MAX here
            appendBigEndian(value, 8);
        }
    }

    void appendMarker(std::uint8_t type, std::uint64_t length) {
        if (length < 0x0F) {
            out_.push_back(static_cast<std::uint8_t>(type | length));
        } else {
            out_.push_back(type | 0x0F);
            appendInteger(length);
        }
    }

    void appendDouble(std::uint8_t marker, double value) {
        out_.push_back(marker);
        appendBigEndian(std::bit_cast<std::uint64_t>(value), 8);
    }

    void appendText(std::string_view text) {
        bool ascii = true;
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c == 0) failWriting("text that is not valid UTF-8 or holds NUL characters");
            if (c < 0x80) {
                ++i;
                continue;
            }
            const std::size_t length = utf8SequenceLength(text, i);
            if (length == 0) failWriting("text that is not valid UTF-8 or holds NUL characters");
            ascii = false;
            i += length;
        }
        if (ascii) {
            appendMarker(kASCII, text.size());
            out_.insert(out_.end(), text.begin(), text.end());
            return;
        }
        std::vector<std::uint16_t> units;
        units.reserve(text.size());
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            std::uint32_t codePoint = lead;
            std::size_t length = 1;
            if (lead >= 0xF0) {
                length = 4;
                codePoint = lead & 0x07;
            } else if (lead >= 0xE0) {
                length = 3;
                codePoint = lead & 0x0F;
            } else if (lead >= 0xC0) {
                length = 2;
                codePoint = lead & 0x1F;
            }
            for (std::size_t j = 1; j < length; ++j) codePoint = (codePoint << 6) | (text[i + j] & 0x3F);
            i += length;
            if (codePoint >= 0x10000) {
                codePoint -= 0x10000;
                units.push_back(static_cast<std::uint16_t>(0xD800 + (codePoint >> 10)));
                units.push_back(static_cast<std::uint16_t>(0xDC00 + (codePoint & 0x3FF)));
            } else {
                units.push_back(static_cast<std::uint16_t>(codePoint));
            }
        }
        appendMarker(kUTF16, units.size());
        for (const auto unit : units) appendBigEndian(unit, 2);
    }

    void appendDate(Date date) {
        checkPropertyListDate(date);
        appendDouble(kDate, date.secondsSinceReferenceDate);
    }

    std::uint64_t writeObject(const Value& value) {
        switch (value.kind()) {
        case Value::Kind::null: failWriting("property lists cannot hold null");
        case Value::Kind::boolean: {
            const auto index = beginObject();
            out_.push_back(*value.boolValue() ? kTrue : kFalse);
            return index;
        }
        case Value::Kind::integer: {
            const auto index = beginObject();
            if (const auto integer = value.integerValue()) {
                if (*integer < 0) {
                    out_.push_back(kInteger | 3);
                    appendBigEndian(static_cast<std::uint64_t>(*integer), 8);
                } else {
                    appendInteger(static_cast<std::uint64_t>(*integer));
                }
            } else {
                out_.push_back(kInteger | 4); // 128 bits, so it reads back unsigned
                appendBigEndian(0, 8);
                appendBigEndian(*value.unsignedValue(), 8);
            }
            return index;
        }
        case Value::Kind::real: {
            const auto index = beginObject();
            appendDouble(kReal | 3, *value.doubleValue());
            return index;
        }
        case Value::Kind::string: {
            const auto index = beginObject();
            appendText(*value.stringValue());
            return index;
        }
        case Value::Kind::data: {
            const auto index = beginObject();
            const Data& data = *value.dataValue();
            appendMarker(kData, data.size());
            out_.insert(out_.end(), data.begin(), data.end());
            return index;
        }
        case Value::Kind::date: {
            const auto index = beginObject();
            appendDate(*value.dateValue());
            return index;
        }
        case Value::Kind::array: {
            const auto& array = *value.arrayValue();
            const std::size_t first = references_.size();
            for (const auto& element : array) references_.push_back(writeObject(element));
            return writeContainer(kArray, array.size(), first);
        }
        case Value::Kind::dictionary: {
            const auto& dictionary = *value.dictionaryValue();
            const std::size_t first = references_.size();
            for (const auto& entry : dictionary) {
                const auto index = beginObject();
                appendText(entry.key);
                references_.push_back(index);
            }
            for (const auto& entry : dictionary) references_.push_back(writeObject(entry.value));
            return writeContainer(kDictionary, dictionary.size(), first);
        }
        }
        failWriting("an unknown kind of value");
    }

    // The container whose references are references_[first...]; they were
    // written before it.
    std::uint64_t writeContainer(std::uint8_t type, std::size_t length, std::size_t first) {
        const auto index = beginObject();
        appendMarker(type, length);
        for (std::size_t i = first; i < references_.size(); ++i) appendBigEndian(references_[i], referenceWidth_);
        references_.resize(first);
        return index;
    }

    Data out_;
    std::vector<std::uint64_t> offsets_;
    std::vector<std::uint64_t> references_;
    std::size_t referenceWidth_ = 1;
};

// MARK: - Reading

[[noreturn]] void failReading(const std::string& reason) {
    throw ValueFormatError("The property list could not be read: " + reason);
}

class BinaryReader {
public:
    explicit BinaryReader(const Data& bytes) : bytes_(bytes.data()), size_(bytes.size()) {}

    Value read() {
        if (size_ < kMagic.size() + kTrailerSize) failReading("it is too short for a binary property list");
        if (std::memcmp(bytes_, kMagic.data(), kMagic.size()) != 0) failReading("it is not a binary property list");
        const std::size_t trailer = size_ - kTrailerSize;
        offsetWidth_ = bytes_[trailer + 6];
        referenceWidth_ = bytes_[trailer + 7];
        count_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        table_ = bigEndian(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) {
            failReading("its trailer gives an invalid offset or reference width");
        }
        if (table_ < kMagic.size() || table_ > trailer || count_ == 0 || count_ > (trailer - table_) / offsetWidth_ ||
            top >= count_) {
            failReading("its trailer gives an offset table or top object outside the data");
        }
        visiting_.assign(count_, false);
        // Without containers shared between places, every value built stands
        // for one reference in the data; this bound stops crafted sharing
        // from expanding a small input into an enormous tree.
        budget_ = 2 * size_ + 16;
        return readObject(top, 0);
    }

private:
    std::uint64_t bigEndian(std::uint64_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at + i];
        return value;
    }

    // Where object `index` starts; objects lie between the header and the table.
    std::uint64_t offsetOf(std::uint64_t index) const {
        const std::uint64_t offset = bigEndian(table_ + index * offsetWidth_, offsetWidth_);
        if (offset < kMagic.size() || offset >= table_) failReading("an object offset outside the data");
        return offset;
    }

    // Checks that `units` units of `unitSize` bytes fit from `at` up to the table.
    void need(std::uint64_t at, std::uint64_t units, std::uint64_t unitSize) const {
        if (at > table_ || units > (table_ - at) / unitSize) failReading("an object that runs past the data");
    }

    // The length in the marker at `at`, and where the payload starts.
    std::pair<std::uint64_t, std::uint64_t> lengthAndStart(std::uint64_t at) const {
        const std::uint64_t length = bytes_[at] & 0x0F;
        if (length != 0x0F) return {length, at + 1};
        need(at + 1, 1, 1);
        const std::uint8_t marker = bytes_[at + 1];
        if ((marker & 0xF0) != kInteger || (marker & 0x0F) > 3) failReading("an invalid object length");
        const std::size_t width = std::size_t{1} << (marker & 0x0F);
        need(at + 2, width, 1);
        return {bigEndian(at + 2, width), at + 2 + width};
    }

    std::uint64_t reference(std::uint64_t at) const {
        const std::uint64_t index = bigEndian(at, referenceWidth_);
        if (index >= count_) failReading("a reference to an object that does not exist");
        return index;
    }

    Value readInteger(std::uint64_t at) const {
        const unsigned exponent = bytes_[at] & 0x0F;
        if (exponent > 4) failReading("an integer wider than 128 bits");
        const std::size_t width = std::size_t{1} << exponent;
        need(at + 1, width, 1);
        if (width < 8) return Value(bigEndian(at + 1, width));
        if (width == 8) return Value(static_cast<std::int64_t>(bigEndian(at + 1, 8)));
        const std::uint64_t high = bigEndian(at + 1, 8);
        const std::uint64_t low = bigEndian(at + 9, 8);
        if (high == 0) return Value(low);
        if (high == ~std::uint64_t{0} && (low >> 63) != 0) return Value(static_cast<std::int64_t>(low));
        failReading("an integer beyond 64 bits");
    }

    double readDouble(std::uint64_t at, std::size_t width) const {
        need(at + 1, width, 1);
        if (width == 4) return std::bit_cast<float>(static_cast<std::uint32_t>(bigEndian(at + 1, 4)));
        return std::bit_cast<double>(bigEndian(at + 1, 8));
    }

    std::string readText(std::uint64_t at) const {
        const auto [length, start] = lengthAndStart(at);
        std::string text;
        if ((bytes_[at] & 0xF0) == kASCII) {
            need(start, length, 1);
            text.assign(reinterpret_cast<const char*>(bytes_ + start), length);
            for (const char c : text) {
                if (c == 0) failReading("it holds text with a NUL character");
                if (static_cast<unsigned char>(c) >= 0x80) failReading("it holds ASCII text with a byte above 0x7F");
            }
            return text;
        }
        need(start, length, 2);
        text.reserve(length * 2);
        for (std::uint64_t k = 0; k < length; ++k) {
            std::uint32_t unit = static_cast<std::uint32_t>(bigEndian(start + 2 * k, 2));
            if (unit == 0) failReading("it holds text with a NUL character");
            if (unit >= 0xDC00 && unit <= 0xDFFF) failReading("it holds UTF-16 text with an unpaired surrogate");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                const std::uint32_t low = k + 1 < length ? static_cast<std::uint32_t>(bigEndian(start + 2 * ++k, 2)) : 0;
                if (low < 0xDC00 || low > 0xDFFF) failReading("it holds UTF-16 text with an unpaired surrogate");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUTF8(text, unit);
        }
        return text;
    }

    Value readObject(std::uint64_t index, std::size_t depth) {
        if (budget_-- == 0) failReading("its shared containers expand to far more values than its size holds");
        const std::uint64_t at = offsetOf(index);
        const std::uint8_t marker = bytes_[at];
        switch (marker & 0xF0) {
        case 0x00:
            if (marker == kNull) return Value();
            if (marker == kFalse) return Value(false);
            if (marker == kTrue) return Value(true);
            break;
        case kInteger: return readInteger(at);
        case kReal:
            if ((marker & 0x0F) == 2) return Value(readDouble(at, 4));
            if ((marker & 0x0F) == 3) return Value(readDouble(at, 8));
            break;
        case 0x30:
            if (marker == kDate) return Value(Date{readDouble(at, 8)});
            break;
        case kData: {
            const auto [length, start] = lengthAndStart(at);
            need(start, length, 1);
            return Value(Data(bytes_ + start, bytes_ + start + length));
        }
        case kASCII:
        case kUTF16: return Value(readText(at));
        case kUID: failReading("it holds a UID (keyed archive), which has no place in a value tree");
        case kArray:
        case kSet:
        case kDictionary: return readContainer(index, at, depth + 1);
        default: break;
        }
        failReading("it holds an object of an unknown type");
    }

    Value readContainer(std::uint64_t index, std::uint64_t at, std::size_t depth) {
        if (depth > Value::kMaximumNestingDepth) {
            failReading("nesting deeper than " + std::to_string(Value::kMaximumNestingDepth) + " levels");
        }
        if (visiting_[index]) failReading("a container that holds itself");
        visiting_[index] = true;
        const bool dictionary = (bytes_[at] & 0xF0) == kDictionary;
        const auto [length, start] = lengthAndStart(at);
        need(start, length, dictionary ? 2 * referenceWidth_ : referenceWidth_);
        Value result;
        if (dictionary) {
            Value::Dictionary entries;
            entries.reserve(length);
            for (std::uint64_t k = 0; k < length; ++k) {
                const std::uint64_t key = reference(start + k * referenceWidth_);
                const std::uint64_t keyAt = offsetOf(key);
                const std::uint8_t keyType = bytes_[keyAt] & 0xF0;
                if (keyType != kASCII && keyType != kUTF16) failReading("a dictionary key that is not text");
                if (budget_-- == 0) failReading("its shared containers expand to far more values than its size holds");
                std::string name = readText(keyAt);
                entries.set(std::move(name), readObject(reference(start + (length + k) * referenceWidth_), depth));
            }
            result = Value(std::move(entries));
        } else {
            Value::Array elements;
            elements.reserve(length);
            for (std::uint64_t k = 0; k < length; ++k) {
                elements.push_back(readObject(reference(start + k * referenceWidth_), depth));
            }
            result = Value(std::move(elements));
        }
        visiting_[index] = false;
        return result;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t offsetWidth_ = 0;
    std::size_t referenceWidth_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t table_ = 0;
    std::vector<bool> visiting_;
    std::uint64_t budget_ = 0;
};

} // namespace

void checkPropertyListDate(Date date) {
    const double seconds = date.secondsSinceReferenceDate;
    const double whole = std::trunc(seconds);
    constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
    if (!std::isfinite(seconds) || whole < kLowest || whole > kHighest) {
        failWriting("the date " + std::to_string(seconds) + " s from 2001 is outside what the format library holds");
    }
}

Data writeBinaryPropertyList(const Value& value) { return BinaryWriter().write(value); }

Value readBinaryPropertyList(const Data& bytes) { return BinaryReader(bytes).read(); }

} // namespace WexBase::detail
