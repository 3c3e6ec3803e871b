#include "WexBase/ValueJSON.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <nlohmann/json.hpp>

#include <cmath>

namespace WexBase {

namespace {

using OrderedJSON = nlohmann::ordered_json;

// nlohmann's messages start with "[json.exception.<name>.<id>] "; the rest
// says what and where.
std::string withoutExceptionTag(const std::string& message) {
    const auto end = message.find("] ");
    return end == std::string::npos ? message : message.substr(end + 2);
}

OrderedJSON realJSON(double value, const JSONWriteOptions& options) {
    if (!std::isfinite(value)) {
        throw ValueFormatError("The value could not be written as JSON: the number " + std::to_string(value) +
                               " is not finite.");
    }
    constexpr double kIntegerLimit = 9223372036854775808.0; // 2^63
    if (options.wholeReals == JSONWriteOptions::WholeReals::asIntegers && value == std::trunc(value) &&
        value > -kIntegerLimit && value < kIntegerLimit) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

OrderedJSON toJSON(const Value& value, const JSONWriteOptions& options) {
    switch (value.kind()) {
    case Value::Kind::null: return nullptr;
    case Value::Kind::boolean: return *value.boolValue();
    case Value::Kind::integer:
        if (const auto integer = value.integerValue()) return *integer;
        return *value.unsignedValue();
    case Value::Kind::real: return realJSON(*value.doubleValue(), options);
    case Value::Kind::string: return *value.stringValue();
    case Value::Kind::data: return base64Encoded(*value.dataValue());
    case Value::Kind::date: return realJSON(value.dateValue()->secondsSinceReferenceDate, options);
    case Value::Kind::array: {
        OrderedJSON array = OrderedJSON::array();
        for (const auto& element : *value.arrayValue()) array.push_back(toJSON(element, options));
        return array;
    }
    case Value::Kind::dictionary: {
        OrderedJSON object = OrderedJSON::object();
        for (const auto& entry : *value.dictionaryValue()) object[entry.key] = toJSON(entry.value, options);
        return object;
    }
    }
    return nullptr;
}

// Builds the value tree straight from the parser's events, refusing nesting
// deeper than the limit before it is built.
class ValueBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Value takeResult() { return std::move(result_); }
    const std::string& failure() const { return failure_; }

    bool null() override { return add(Value()); }
    bool boolean(bool value) override { return add(value); }
    bool number_integer(number_integer_t value) override { return add(static_cast<std::int64_t>(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(static_cast<std::uint64_t>(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(static_cast<double>(value)); }
    bool string(string_t& value) override { return add(std::move(value)); }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(Value::Dictionary()); }
    bool key(string_t& value) override {
        stack_.back().key = std::move(value);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Value::Array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        return fail(withoutExceptionTag(error.what()));
    }

private:
    struct Frame {
        Value container;
        std::string key; // the key whose value comes next, in a dictionary
    };

    bool fail(std::string message) {
        failure_ = std::move(message);
        return false;
    }

    bool add(Value value) {
        if (stack_.empty()) {
            result_ = std::move(value);
        } else if (auto* array = stack_.back().container.arrayValue()) {
            array->push_back(std::move(value));
        } else {
            stack_.back().container.dictionaryValue()->set(std::move(stack_.back().key), std::move(value));
        }
        return true;
    }

    bool open(Value container) {
        if (stack_.size() >= Value::kMaximumNestingDepth) {
            return fail("nesting deeper than " + std::to_string(Value::kMaximumNestingDepth) + " levels");
        }
        stack_.push_back(Frame{std::move(container), {}});
        return true;
    }

    bool close() {
        Value finished = std::move(stack_.back().container);
        stack_.pop_back();
        return add(std::move(finished));
    }

    std::vector<Frame> stack_;
    Value result_;
    std::string failure_;
};

} // namespace

std::string ValueJSON::write(const Value& value, const JSONWriteOptions& options) {
    const OrderedJSON json = toJSON(value, options);
    std::string text;
    try {
        text = json.dump(options.layout == JSONWriteOptions::Layout::pretty ? 2 : -1);
    } catch (const nlohmann::json::exception& error) {
        throw ValueFormatError("The value could not be written as JSON: " + withoutExceptionTag(error.what()));
    }
    if (options.slashes == JSONWriteOptions::Slashes::escaped) {
        // A "/" can only occur inside a string of JSON text, so every one of
        // them is escaped.
        std::string escaped;
        escaped.reserve(text.size());
        for (const char c : text) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        text = std::move(escaped);
    }
    return text;
}

Value ValueJSON::read(std::string_view text) {
    ValueBuilder builder;
    bool complete = false;
    try {
        complete = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception& error) {
        throw ValueFormatError("The JSON text could not be read: " + withoutExceptionTag(error.what()));
    }
    if (!complete) {
        throw ValueFormatError("The JSON text could not be read: " +
                               (builder.failure().empty() ? std::string("malformed input") : builder.failure()));
    }
    return builder.takeResult();
}

Value ValueJSON::read(const Data& bytes) {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace WexBase
