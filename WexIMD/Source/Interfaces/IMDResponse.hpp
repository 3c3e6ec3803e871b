#pragma once

// The reply of a mobile-device server and the error dictionary in which an
// error crosses a process boundary.
//
// A reply is a dictionary with "response" (the payload, holding "warnings"
// when non-fatal failures happened) and, for device servers, "deviceID"; or
// with "error" {"domain", "code", "info", "date"}. Servers print it as one XML
// property list; callers turn it back into a payload or an error with
// IMDResponseUnwrap. Every function here is pure and may run on any thread.

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"

#include <optional>
#include <string>

namespace WexIMD {

// {"domain", "code", "info": serialised user info, "date": now}.
IMDValue::Dictionary IMDCreateErrorResponseDictionary(const IMDError& error);

// The error's user info with its underlying errors turned into error
// dictionaries (recursively); a list of underlying errors becomes a list of
// error dictionaries.
IMDValue::Dictionary _IMDCreateSerializedErrorUserInfoDictionary(const IMDError& error);

// The in-memory reply {"error": error dictionary}, for callers that fail
// before or outside a server.
IMDValue::Dictionary IMDClientErrorResponse(const IMDError& error);

// The success reply {"response": response} or, with a device identity,
// {"deviceID": deviceID, "response": response}.
IMDValue::Dictionary IMDSuccessReply(IMDValue response,
                                     const std::optional<IMDValue::Dictionary>& deviceID);

// The error of an error dictionary. Lenient: a missing domain gives the base
// domain, a missing or non-numeric code -1, a missing or empty user info the
// failure reason "Malformed error response." (each missing part with a
// diagnostic). serverErrorBlob, when given, is stored under "serverErrorBlob".
IMDError IMDErrorParse(const IMDValue& errorDictionary, const IMDValue* serverErrorBlob);

// The reverse of the user-info serialisation: error dictionaries under the
// underlying-error keys become errors again.
IMDError _IMDParseErrorUserInfoDictionary(const IMDValue::Dictionary& info);

// The payload of a reply; nullopt with *errorOut set when the reply holds an
// error, or when it holds neither payload nor error (code 2, "Failed to
// communicate with the server.").
std::optional<IMDValue> IMDResponseUnwrap(const IMDValue& reply, IMDError* errorOut);

// Appends the error's dictionary to response["warnings"] (made when absent).
// A null response or error leaves a diagnostic and changes nothing.
void IMDAppendErrorToWarningsArray(IMDValue::Dictionary* response, const IMDError* error);

// The exit status of an error reply: the absolute value of the code taken as a
// 32-bit integer, or 1 for code 0.
int IMDExitStatusForError(const IMDError& error);

} // namespace WexIMD
