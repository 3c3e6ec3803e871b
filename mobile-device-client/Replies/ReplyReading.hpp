#pragma once

// Typed reads of a server reply's response dictionary, and the step that turns
// a reply into its response dictionary or its error.
//
//   const auto response = unwrapIMDResponse(reply).responseOrThrow();
//   const auto name = read<std::string>(response, "DeviceName");
//   const auto state = readNumber<std::uint64_t>(response, "PairingState");
//
// Every failed read throws ReplyError (a text error) and leaves nothing half
// read:
//   - no value under the key: "Missing value for key "K"." (also for an
//     optional kind: the key must be present);
//   - a value of another kind: "Invalid value for key "K". Expected "T", got
//     "Any" instead." (the found kind is the reply's declared value kind);
//   - readNumber() on text that is no integer of the kind: "Can't convert
//     from string "S" to T.".
// Conversions are exact: a number reads as any integer kind that holds it
// without rounding or wrap-around (2.0 reads as 2, 2.5 and -1 not as
// unsigned), 0 and 1 read as booleans, text never reads as a number or a
// boolean (readBool and readNumber accept words and decimal text).
// Pure functions, any thread.

#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexBase/Value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace WexIMDClient {

using ReplyDictionary = WexBase::Value::Dictionary;
using ReplyError = LodoFoundation::TextError;

// The value under key converted to T, one of: std::string, bool,
// std::int64_t, std::uint64_t, WexBase::Data, ReplyDictionary,
// std::vector<ReplyDictionary>, std::vector<std::string>, and std::optional
// of any of these (which accepts what its base kind accepts).
template <class T>
T read(const ReplyDictionary& dictionary, std::string_view key);

// A boolean; a number whose value truncated toward zero is 0 or 1; the
// texts "1", "true", "yes" and "0", "false", "no" in any case.
bool readBool(const ReplyDictionary& dictionary, std::string_view key);

// T is std::int64_t or std::uint64_t: a number that T holds exactly, or
// decimal text ("+7", "-0"; no spaces or prefixes) within the signed 64-bit
// range that T holds.
template <class T>
T readNumber(const ReplyDictionary& dictionary, std::string_view key);

// "Invalid value for key ..." naming the expected kind (built, not thrown).
ReplyError invalidTypeError(std::string_view key, std::string_view expectedKind);

// The outcome of unwrapping a reply: its response dictionary or its error.
class UnwrappedReply {
public:
    explicit UnwrappedReply(ReplyDictionary response) : value_(std::move(response)) {}
    explicit UnwrappedReply(WexIMD::IMDError error) : value_(std::move(error)) {}

    const ReplyDictionary* response() const { return std::get_if<ReplyDictionary>(&value_); }
    const WexIMD::IMDError* error() const { return std::get_if<WexIMD::IMDError>(&value_); }
    // The response, or the error thrown as IMDClientError. Taken out of a
    // temporary by value, so that no reference outlives its reply.
    const ReplyDictionary& responseOrThrow() const&;
    ReplyDictionary responseOrThrow() &&;

private:
    std::variant<ReplyDictionary, WexIMD::IMDError> value_;
};

// The reply's response dictionary; the parsed error of its error dictionary;
// or "Failed to communicate with the server." (code 2) for a reply holding
// neither, or a response that is no dictionary. Throws nothing.
UnwrappedReply unwrapIMDResponse(const WexBase::Value& reply);

} // namespace WexIMDClient
