#include "WexFoundation/Coding/CodableError.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace WexFoundation {

namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                      std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

} // namespace

CodableError::CodableError(std::string domain, std::int64_t code, std::string errorDescription,
                           std::optional<std::string> failureReason, std::optional<std::string> helpAnchor,
                           std::optional<std::string> recoverySuggestion, std::map<std::string, std::string> info)
    : Error(errorDescription), domain_(std::move(domain)), code_(code), errorDescription_(std::move(errorDescription)),
      failureReason_(std::move(failureReason)), helpAnchor_(std::move(helpAnchor)),
      recoverySuggestion_(std::move(recoverySuggestion)), info_(std::move(info)) {}

CodableError CodableError::from(const std::exception& error) {
    if (const auto* codable = dynamic_cast<const CodableError*>(&error)) return *codable;
    if (const auto* domainError = dynamic_cast<const DomainError*>(&error)) {
        return CodableError(domainError->domain(), domainError->code(), domainError->errorDescription());
    }
    const auto* ours = dynamic_cast<const Error*>(&error);
    return CodableError(typeName(typeid(error)), 0, ours ? ours->errorDescription() : std::string(error.what()));
}

template <>
struct Coding::RecordFields<CodableError> {
    using R = CodableError;
    static constexpr auto table = fields(
        field("domain", &R::domain_),
        field("code", &R::code_),
        field("errorDescription", &R::errorDescription_),
        field("failureReason", &R::failureReason_),
        field("helpAnchor", &R::helpAnchor_),
        field("recoverySuggestion", &R::recoverySuggestion_),
        field("info", &R::info_));
};

void CodableError::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }

// Built by the constructor, which gives the base error its description.
CodableError CodableError::decode(Coding::KeyedDecoder& decoder) {
    return Coding::constructFromFields<CodableError>(decoder);
}

bool operator==(const CodableError& a, const CodableError& b) { return Coding::equalFields(a, b); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::CodableError>::operator()(const WexFoundation::CodableError& error) const noexcept {
    return WexFoundation::Coding::hashFields(error);
}
