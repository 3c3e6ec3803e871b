#include "WexBase/Outcome.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"

namespace WexBase {

namespace {

constexpr const char* kDomainKey = "domain";
constexpr const char* kCodeKey = "code";
constexpr const char* kMessageKey = "message";

} // namespace

Value OutcomeWire::value(const DomainError& error) {
    return Value::Dictionary{{kDomainKey, error.domain()}, {kCodeKey, error.code()}, {kMessageKey, error.errorDescription()}};
}

std::optional<DomainError> OutcomeWire::fromValue(const Value& value) {
    const auto* dictionary = value.dictionaryValue();
    if (!dictionary) return std::nullopt;
    const auto* domain = dictionary->find(kDomainKey);
    const auto* code = dictionary->find(kCodeKey);
    const auto* message = dictionary->find(kMessageKey);
    if (!domain || !code || !message) return std::nullopt;
    const auto* domainText = domain->stringValue();
    const auto codeNumber = code->integerValue();
    const auto* messageText = message->stringValue();
    if (!domainText || domainText->empty() || !codeNumber || !messageText) return std::nullopt;
    return DomainError(*domainText, *codeNumber, *messageText);
}

std::string OutcomeWire::text(const DomainError& error) {
    try {
        return ValueJSON::write(value(error));
    } catch (const ValueFormatError&) {
        // Text that is not UTF-8 cannot be written; the cause still crosses.
        return ValueJSON::write(value(DomainError(error.domain(), error.code(), "")));
    }
}

DomainError OutcomeWire::fromText(std::string_view text) {
    if (!text.empty() && text.front() == '{') {
        try {
            if (auto error = fromValue(ValueJSON::read(text))) return std::move(*error);
        } catch (const ValueFormatError&) {
        }
    }
    return DomainError(unreadableDomain(), 0, std::string(text));
}

const std::string& OutcomeWire::unreadableDomain() {
    static const std::string domain = BuildIdentity::identifier("Outcome");
    return domain;
}

} // namespace WexBase
