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
    const auto* underlying = info.find(kIMDUnderlyingErrorKey);
    if (underlying != nullptr && underlying->dictionaryValue() != nullptr) {
        parsed.underlyingError = std::make_shared<const IMDError>(IMDErrorParse(*underlying, nullptr));
        parsed.userInfo.remove(kIMDUnderlyingErrorKey);
    }
    const auto* multiple = info.find(kIMDMultipleUnderlyingErrorsKey);
    if (multiple != nullptr && multiple->arrayValue() != nullptr && !multiple->arrayValue()->empty()) {
        for (const auto& element : *multiple->arrayValue()) {
            // An element that is no error dictionary yields no error.
            if (element.dictionaryValue() != nullptr) {
                parsed.underlyingErrors.push_back(IMDErrorParse(element, nullptr));
            }
        }
        parsed.userInfo.remove(kIMDMultipleUnderlyingErrorsKey);
    }
    return parsed;
}

IMDError IMDErrorParse(const IMDValue& errorDictionary, const IMDValue* serverErrorBlob) {
    IMDError error;

    const IMDValue* domain = IMDValueFind(errorDictionary, kIMDErrorResponseDomainKey);
    if (domain != nullptr && domain->stringValue() != nullptr) {
        error.domain = *domain->stringValue();
    } else {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing a domain: {}", IMDValueShapeDescription(errorDictionary));
        error.domain = kWexIMDErrorDomain;
    }

    const IMDValue* code = IMDValueFind(errorDictionary, kIMDErrorResponseCodeKey);
    error.code = -1;
    if (code == nullptr) {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing a code: {}", IMDValueShapeDescription(errorDictionary));
    } else if (code->integerValue().has_value()) {
        error.code = *code->integerValue();
    } else if (code->doubleValue().has_value()) {
        error.code = static_cast<std::int64_t>(*code->doubleValue());
    }

    const IMDValue* info = IMDValueFind(errorDictionary, kIMDErrorResponseInfoKey);
    if (info != nullptr && info->dictionaryValue() != nullptr) {
        const IMDError parsedInfo = _IMDParseErrorUserInfoDictionary(*info->dictionaryValue());
        error.userInfo = parsedInfo.userInfo;
        error.underlyingError = parsedInfo.underlyingError;
        error.underlyingErrors = parsedInfo.underlyingErrors;
    } else {
        IMD_ERROR_DIAGNOSTIC("Error dictionary is missing user info: {}", IMDValueShapeDescription(errorDictionary));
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
    if (const IMDValue* response = IMDValueFind(reply, kIMDResponseDataKey)) {
        return *response;
    }
    if (const IMDValue* error = IMDValueFind(reply, kIMDResponseErrorKey)) {
        if (errorOut != nullptr) {
            *errorOut = IMDErrorParse(*error, IMDValueFind(reply, kIMDResponseServerErrorBlobKey));
        }
        return std::nullopt;
    }
    IMD_ERROR_DIAGNOSTIC("A response must contain either data or an error dictionary, but this "
                         "response has neither! Response: {}",
                         IMDValueShapeDescription(reply));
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
    if (warnings.arrayValue() == nullptr) {
        warnings = IMDValue(IMDValue::Array{});
    }
    warnings.arrayValue()->emplace_back(IMDCreateErrorResponseDictionary(*error));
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
