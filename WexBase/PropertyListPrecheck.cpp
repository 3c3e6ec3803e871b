#include "WexBase/PropertyListPrecheck.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

namespace WexBase::detail {

namespace {

// The object table of a binary list ("bplist00", objects, offset table,
// 32-byte trailer). Every read is bounds-checked; whatever does not fit is
// skipped, as libplist refuses it anyway.
class BinaryObjects {
public:
    explicit BinaryObjects(const Data& bytes) : bytes_(bytes) {}

    // False when the trailer is unusable (libplist refuses the input).
    bool load() {
        constexpr std::size_t kHeader = 8;
        constexpr std::size_t kTrailer = 32;
        if (bytes_.size() < kHeader + kTrailer) return false;
        const std::size_t trailer = bytes_.size() - kTrailer;
        offsetWidth_ = bytes_[trailer + 6];
        referenceWidth_ = bytes_[trailer + 7];
        count_ = read(trailer + 8, 8);
        top_ = read(trailer + 16, 8);
        table_ = read(trailer + 24, 8);
        const std::size_t end = bytes_.size();
        return offsetWidth_ >= 1 && offsetWidth_ <= 8 && referenceWidth_ >= 1 && referenceWidth_ <= 8 &&
               table_ <= end && count_ <= (end - table_) / offsetWidth_ && top_ < count_;
    }

    std::uint64_t count() const { return count_; }
    std::uint64_t top() const { return top_; }

    // Where the object's payload starts and how many units it has, for text
    // (5: ASCII, 6: UTF-16) and containers (A: array, C: set, D: dictionary).
    struct Object {
        unsigned type = 0;
        std::uint64_t start = 0;
        std::uint64_t length = 0;
    };

    std::optional<Object> object(std::uint64_t index) const {
        const std::uint64_t offset = read(table_ + index * offsetWidth_, offsetWidth_);
        const std::size_t end = bytes_.size();
        if (offset >= end) return std::nullopt;
        Object object{static_cast<unsigned>(bytes_[offset] >> 4), offset + 1, bytes_[offset] & 0x0Fu};
        if (object.length == 0x0F) { // the length follows as an integer object
            const std::uint64_t marker = object.start;
            if (marker >= end || (bytes_[marker] >> 4) != 1) return std::nullopt;
            const std::size_t width = std::size_t{1} << (bytes_[marker] & 0x0F);
            if (width > 8 || width > end - marker - 1) return std::nullopt;
            object.length = read(marker + 1, width);
            object.start = marker + 1 + width;
        }
        const std::uint64_t unit = unitSize(object.type);
        if (object.start > end || (unit && object.length > (end - object.start) / unit)) return std::nullopt;
        return object;
    }

    bool textHasNul(const Object& object) const {
        if (object.type != 5 && object.type != 6) return false;
        for (std::uint64_t k = 0; k < object.length; ++k) {
            const bool nul = object.type == 5 ? bytes_[object.start + k] == 0
                                              : (bytes_[object.start + 2 * k] | bytes_[object.start + 2 * k + 1]) == 0;
            if (nul) return true;
        }
        return false;
    }

    // The objects a container refers to (keys and values of a dictionary).
    std::vector<std::uint64_t> children(const Object& object) const {
        std::vector<std::uint64_t> references;
        if (object.type != 0xA && object.type != 0xC && object.type != 0xD) return references;
        const std::uint64_t total = object.type == 0xD ? object.length * 2 : object.length;
        for (std::uint64_t k = 0; k < total; ++k) {
            references.push_back(read(object.start + k * referenceWidth_, referenceWidth_));
        }
        return references;
    }

private:
    std::uint64_t unitSize(unsigned type) const {
        switch (type) {
        case 5: return 1;
        case 6: return 2;
        case 0xA:
        case 0xC: return referenceWidth_;
        case 0xD: return referenceWidth_ * 2;
        default: return 0;
        }
    }

    std::uint64_t read(std::uint64_t at, std::size_t width) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) value = (value << 8) | bytes_[at + i];
        return value;
    }

    const Data& bytes_;
    std::size_t offsetWidth_ = 0;
    std::size_t referenceWidth_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t top_ = 0;
    std::uint64_t table_ = 0;
};

// Height of the object graph below the top object, refusing cycles and
// paths longer than the limit. Recursion is bounded by the limit.
class DepthWalk {
public:
    DepthWalk(const BinaryObjects& objects, std::size_t limit)
        : objects_(objects), limit_(limit), height_(objects.count(), kUnknown) {}

    std::optional<std::string> check(std::uint64_t index, std::size_t depth) {
        if (index >= height_.size()) return std::nullopt; // a broken reference: libplist refuses it
        if (height_[index] == kVisiting) return "a container that holds itself";
        if (height_[index] == kUnknown) {
            height_[index] = kVisiting;
            std::size_t height = 0;
            if (const auto object = objects_.object(index)) {
                for (const auto child : objects_.children(*object)) {
                    if (depth + 1 > limit_) return "nesting deeper than " + std::to_string(limit_) + " levels";
                    if (auto hazard = check(child, depth + 1)) return hazard;
                    if (child < height_.size() && height_[child] != kVisiting) {
                        height = std::max(height, height_[child] + 1);
                    }
                }
            }
            height_[index] = height;
        }
        if (depth + height_[index] > limit_) return "nesting deeper than " + std::to_string(limit_) + " levels";
        return std::nullopt;
    }

private:
    static constexpr std::size_t kUnknown = static_cast<std::size_t>(-1);
    static constexpr std::size_t kVisiting = static_cast<std::size_t>(-2);

    const BinaryObjects& objects_;
    std::size_t limit_;
    std::vector<std::size_t> height_;
};

bool startsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

} // namespace

std::optional<std::string> binaryPropertyListHazard(const Data& bytes, std::size_t maximumDepth) {
    BinaryObjects objects(bytes);
    if (!objects.load()) return std::nullopt;
    for (std::uint64_t index = 0; index < objects.count(); ++index) {
        const auto object = objects.object(index);
        if (object && objects.textHasNul(*object)) return "text with a NUL character";
    }
    return DepthWalk(objects, maximumDepth).check(objects.top(), 0);
}

std::optional<std::string> xmlPropertyListHazard(const Data& bytes, std::size_t maximumDepth) {
    // Counts open <array> and <dict> elements. Markup inside comments or
    // CDATA may be miscounted, which can only refuse such (rare) input.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::size_t depth = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
        const bool closing = startsWith(text, at + 1, "/");
        const std::size_t name = at + (closing ? 2 : 1);
        std::size_t length = 0;
        if (startsWith(text, name, "array")) {
            length = 5;
        } else if (startsWith(text, name, "dict")) {
            length = 4;
        } else {
            continue;
        }
        const std::size_t after = name + length;
        if (after < text.size() && text[after] != '>' && text[after] != '/' && text[after] != ' ' &&
            text[after] != '\t' && text[after] != '\n' && text[after] != '\r') {
            continue; // another element whose name starts the same
        }
        const std::size_t close = text.find('>', after);
        const bool empty = close != std::string_view::npos && close > at && text[close - 1] == '/';
        if (closing) {
            if (depth > 0) --depth;
        } else if (!empty && ++depth > maximumDepth) {
            return "nesting deeper than " + std::to_string(maximumDepth) + " levels";
        }
    }
    return std::nullopt;
}

} // namespace WexBase::detail
