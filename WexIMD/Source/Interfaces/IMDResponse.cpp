#include "WexIMD/Source/Interfaces/IMDResponse.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Support/IMDDiagnostics.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <cstdlib>

namespace WexIMD {

IMDValue::Dictionary _IMDCreateSerializedErrorUserInfoDictionary(const IMDError& error) {
    IMDValue::Dictionary info = error.userInfo;
    if (error.underlyingError) {
        info[kIMDUnderlyingErrorKey] = IMDValue(IMDCreateErrorResponseDictionary(*error.underlyingError));
    }
    if (!error.underlyingErrors.empty()) {
        IMDValue::Array errors;
        for (const auto& underlying : error.underlyingErrors) {
            errors.emplace_back(IMDCreateErrorResponseDictionary(underlying));
        }
        info[kIMDMultipleUnderlyingErrorsKey] = IMDValue(std::move(errors));
    }
    return info;
}

IMDValue::Dictionary IMDCreateErrorResponseDictionary(const IMDError& error) {
    return {
        {kIMDErrorResponseDomainKey, IMDValue(error.domain)},
        {kIMDErrorResponseCodeKey, IMDValue(error.code)},
        {kIMDErrorResponseInfoKey, IMDValue(_IMDCreateSerializedErrorUserInfoDictionary(error))},
        {kIMDErrorResponseDateKey, IMDValue(IMDDate::now())},
    };
}

IMDValue::Dictionary IMDClientErrorResponse(const IMDError& error) {
    return {{kIMDResponseErrorKey, IMDValue(IMDCreateErrorResponseDictionary(error))}};
}

IMDValue::Dictionary IMDSuccessReply(IMDValue response,
                                     const std::optional<IMDValue::Dictionary>& deviceID) {
    IMDValue::Dictionary reply{{kIMDResponseDataKey, std::move(response)}};
    if (deviceID) {
        reply[kIMDResponseDeviceIDKey] = IMDValue(*deviceID);
    }
    return reply;
}

IMDError _IMDParseErrorUserInfoDictionary(const IMDValue::Dictionary& info) {
    IMDError parsed;
    parsed.userInfo = info;
    const auto underlying = info.find(kIMDUnderlyingErrorKey);
    if (underlying != info.end() && underlying->second.dictionary() != nullptr) {
        parsed.underlyingError = std::make_shared<const IMDError>(IMDErrorParse(underlying->second, nullptr));
        parsed.userInfo.erase(kIMDUnderlyingErrorKey);
    }
    const auto multiple = info.find(kIMDMultipleUnderlyingErrorsKey);
    if (multiple != info.end() && multiple->second.array() != nullptr &&
        !multiple->second.array()->empty()) {
        for (const auto& element : *multiple->second.array()) {
            // An element that is no error dictionary yields no error.
            if (element.dictionary() != nullptr) {
                parsed.underlyingErrors.push_back(IMDErrorParse(element, nullptr));
            }
        }
        parsed.userInfo.erase(kIMDMultipleUnderlyingErrorsKey);
    }
    return parsed;
}

IMDError IMDErrorParse(const IMDValue& errorDictionary, const IMDValue* serverErrorBlob) {
    IMDError error;

    const IMDValue* domain = errorDictionary.find(kIMDErrorResponseDomainKey);
    if (domain != nullptr && domain->string() != nullptr) {
        error.domain = *domain->string();
    } else {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing a domain: {}", errorDictionary.shapeDescription());
        error.domain = kWexIMDErrorDomain;
    }

    const IMDValue* code = errorDictionary.find(kIMDErrorResponseCodeKey);
    error.code = -1;
    if (code == nullptr) {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing a code: {}", errorDictionary.shapeDescription());
    } else if (code->integer() != nullptr) {
        error.code = *code->integer();
    } else if (code->real() != nullptr) {
        error.code = static_cast<std::int64_t>(*code->real());
    }

    const IMDValue* info = errorDictionary.find(kIMDErrorResponseInfoKey);
    if (info != nullptr && info->dictionary() != nullptr) {
        const IMDError parsedInfo = _IMDParseErrorUserInfoDictionary(*info->dictionary());
        error.userInfo = parsedInfo.userInfo;
        error.underlyingError = parsedInfo.underlyingError;
        error.underlyingErrors = parsedInfo.underlyingErrors;
    } else {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing user info: {}", errorDictionary.shapeDescription());
    }

    if (serverErrorBlob != nullptr) {
        error.userInfo[kIMDResponseServerErrorBlobKey] = *serverErrorBlob;
    }
    if (error.userInfo.empty() && !error.underlyingError && error.underlyingErrors.empty()) {
        error.userInfo[kIMDFailureReasonKey] = IMDValue("Malformed error response.");
    }
    return error;
}

std::optional<IMDValue> IMDResponseUnwrap(const IMDValue& reply, IMDError* errorOut) {
    if (const IMDValue* response = reply.find(kIMDResponseDataKey)) {
        return *response;
    }
    if (const IMDValue* error = reply.find(kIMDResponseErrorKey)) {
        if (errorOut != nullptr) {
            *errorOut = IMDErrorParse(*error, reply.find(kIMDResponseServerErrorBlobKey));
        }
        return std::nullopt;
    }
    IMD_ERROR_DIAGNOSTIC("A response must contain either data or an error dictionary, but this "
                         "response has neither! Response: {}",
                         reply.shapeDescription());
    if (errorOut != nullptr) {
        *errorOut = IMDErrorCreateWithMessage("Failed to communicate with the server.", 2);
    }
    return std::nullopt;
}

void IMDAppendErrorToWarningsArray(IMDValue::Dictionary* response, const IMDError* error) {
    if (response == nullptr) {
        IMD_ERROR_DIAGNOSTIC("Response dictionary can't be nil for appending a warning to the warnings array.");
        return;
    }
    if (error == nullptr) {
        IMD_ERROR_DIAGNOSTIC("Error dictionary can't be nil for appending a warning to the warnings array.");
        return;
    }
    IMDValue& warnings = (*response)[kIMDResponseWarningsKey];
    if (warnings.array() == nullptr) {
        warnings = IMDValue(IMDValue::Array{});
    }
    warnings.array()->emplace_back(IMDCreateErrorResponseDictionary(*error));
}

int IMDExitStatusForError(const IMDError& error) {
    const auto code32 = static_cast<std::int32_t>(error.code);
    if (code32 == 0) {
        return 1;
    }
    // The absolute value of INT32_MIN does not fit: keep its bit pattern.
    return code32 == INT32_MIN ? code32 : std::abs(code32);
}

} // namespace WexIMD
