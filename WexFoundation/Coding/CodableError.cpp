#include "WexFoundation/Coding/CodableError.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/Hasher.hpp"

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

void CodableError::encode(Coding::KeyedEncoder& encoder) const {
    encoder.encode("domain", domain_);
    encoder.encode("code", code_);
    encoder.encode("errorDescription", errorDescription_);
    encoder.encode("failureReason", failureReason_);
    encoder.encode("helpAnchor", helpAnchor_);
    encoder.encode("recoverySuggestion", recoverySuggestion_);
    encoder.encode("info", info_);
}

CodableError CodableError::decode(Coding::KeyedDecoder& decoder) {
    auto domain = decoder.decode<std::string>("domain");
    const auto code = decoder.decode<std::int64_t>("code");
    auto description = decoder.decode<std::string>("errorDescription");
    auto failureReason = decoder.decodeIfPresent<std::string>("failureReason");
    auto helpAnchor = decoder.decodeIfPresent<std::string>("helpAnchor");
    auto recoverySuggestion = decoder.decodeIfPresent<std::string>("recoverySuggestion");
    return CodableError(std::move(domain), code, std::move(description), std::move(failureReason),
                        std::move(helpAnchor), std::move(recoverySuggestion),
                        decoder.decode<std::map<std::string, std::string>>("info"));
}

bool operator==(const CodableError& a, const CodableError& b) {
    return a.domain_ == b.domain_ && a.code_ == b.code_ && a.errorDescription_ == b.errorDescription_ &&
           a.failureReason_ == b.failureReason_ && a.helpAnchor_ == b.helpAnchor_ &&
           a.recoverySuggestion_ == b.recoverySuggestion_ && a.info_ == b.info_;
}

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::CodableError>::operator()(const WexFoundation::CodableError& error) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(error.domain(), error.code(), error.errorDescription(), error.failureReason(), error.helpAnchor(),
                   error.recoverySuggestion(), error.info());
    return hasher.finalize();
}
