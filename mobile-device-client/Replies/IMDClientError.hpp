#pragma once

// An error of the mobile-device layer (WexIMD::IMDError) raised in this
// framework: the unwrapped error of a server reply, with its domain and code.
// Its description is the error's failure reason, else the platform's generic
// text naming domain and code.

#include "WexFoundation/Coding/CodableError.hpp"
#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexBase/Error.hpp"

namespace WexIMDClient {

class IMDClientError : public WexBase::DomainError {
public:
    explicit IMDClientError(WexIMD::IMDError error);

    const WexIMD::IMDError& imdError() const { return error_; }

private:
    WexIMD::IMDError error_;
};

// The serialisable snapshot of a layer error: domain, code, description,
// failure reason, and the user info's text entries (other values described).
WexFoundation::CodableError codableError(const WexIMD::IMDError& error);

} // namespace WexIMDClient
