#include "WexFoundation/LodoFoundation/Conveniences.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

namespace LodoFoundation {

bool isCancellation(const std::exception& error) {
    if (dynamic_cast<const WexFoundation::CancellationError*>(&error)) return true;
    return isURLSessionCancellation(error);
}

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return isCancellation(thrown);
    } catch (...) {
        return false;
    }
}

bool isURLSessionCancellation(const std::exception& error) {
    const auto* domainError = dynamic_cast<const WexFoundation::DomainError*>(&error);
    return domainError && domainError->domain() == kURLErrorDomain && domainError->code() == kURLErrorCancelled;
}

std::string shortID(std::string_view identifier) {
    std::size_t start = 0;
    while (start < identifier.size()) {
        const auto end = identifier.find('-', start);
        const auto piece = identifier.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!piece.empty()) return std::string(piece);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return std::string(identifier);
}

std::string shortID(const WexFoundation::UUID& identifier) { return shortID(identifier.uuidString()); }

} // namespace LodoFoundation
