#pragma once

// A code requirement in the platform's requirement language, checked against
// an executable's recorded identity (ExecutableIdentity) instead of a code
// signature. The subset understood is what the system's requirements use:
//
//   anchor apple generic                     the executable belongs to this
//                                            installation (the caller tells)
//   certificate leaf[subject.OU] = "TEAM"    the recorded team is TEAM
//   info[CFBundleShortVersionString] >= "V"  the recorded short version compares
//   info["CFBundleVersion"] >= "B"           the recorded build compares
//                                            (=, >=, <=, >, < on dotted versions)
//   entitlement["...application-groups"] = "G"   G is one of the app groups
//   identifier "ID"                          the recorded identifier is ID
//
// joined with "and", "or", "!" and parentheses. Values may be quoted or bare.
// Text outside this subset does not parse: such a requirement is met by
// nothing, so a mistake refuses peers instead of admitting them.
//
//   auto requirement = CodeRequirement::parse(text);
//   bool ok = requirement && requirement->isSatisfiedBy(identity, installed);

#include "platform/identity/ExecutableIdentity.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::identity {

class CodeRequirement {
public:
    // nullopt when the text is not a requirement of the subset above.
    static std::optional<CodeRequirement> parse(std::string_view text);

    const std::string& text() const { return text_; }

    // Whether an executable with this identity meets the requirement;
    // isInstalled answers the anchor clause.
    bool isSatisfiedBy(const ExecutableIdentity& identity, bool isInstalled) const;

    struct Node;

private:
    CodeRequirement(std::string text, std::shared_ptr<const Node> root);

    std::string text_;
    std::shared_ptr<const Node> root_;
};

// Compares dotted versions component by component, numerically where both
// components are numbers ("1.10" > "1.9", "1.0" == "1"); -1, 0 or 1.
int compareVersions(std::string_view left, std::string_view right);

} // namespace platform::identity
