#include "platform/identity/CodeRequirement.hpp"

#include <algorithm>
#include <charconv>
#include <variant>
#include <vector>

namespace platform::identity {

namespace {

enum class Comparison { equal, greaterOrEqual, lessOrEqual, greater, less };

struct Anchor {};
struct Team {
    std::string value;
};
struct Info {
    std::string key;
    Comparison comparison;
    std::string value;
};
struct Entitlement {
    std::string key;
    std::string value;
};
struct Identifier {
    std::string value;
};
struct Not {
    std::shared_ptr<const CodeRequirement::Node> operand;
};
struct All {
    std::vector<std::shared_ptr<const CodeRequirement::Node>> operands;
};
struct Any {
    std::vector<std::shared_ptr<const CodeRequirement::Node>> operands;
};

} // namespace

struct CodeRequirement::Node {
    std::variant<Anchor, Team, Info, Entitlement, Identifier, Not, All, Any> value;
};

namespace {

using NodePointer = std::shared_ptr<const CodeRequirement::Node>;

struct Token {
    enum class Kind { word, quoted, symbol, end } kind;
    std::string text;
};

// Splits requirement text into words, quoted values and the symbols
// ( ) [ ] = >= <= > < !. A quoted value runs to the next double quote.
std::optional<std::vector<Token>> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '"') {
            const auto close = text.find('"', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            tokens.push_back({Token::Kind::quoted, std::string(text.substr(i + 1, close - i - 1))});
            i = close + 1;
        } else if (c == '>' || c == '<') {
            const bool orEqual = i + 1 < text.size() && text[i + 1] == '=';
            tokens.push_back({Token::Kind::symbol, std::string(text.substr(i, orEqual ? 2 : 1))});
            i += orEqual ? 2 : 1;
        } else if (std::string_view("()[]=!").find(c) != std::string_view::npos) {
            tokens.push_back({Token::Kind::symbol, std::string(1, c)});
            ++i;
        } else {
            const auto start = i;
            while (i < text.size() && std::string_view(" \t\n\r\"()[]=!<>").find(text[i]) == std::string_view::npos) ++i;
            tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start))});
        }
    }
    tokens.push_back({Token::Kind::end, {}});
    return tokens;
}

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    NodePointer parseAll() {
        auto node = parseOr();
        if (!node || peek().kind != Token::Kind::end) return nullptr;
        return node;
    }

private:
    const Token& peek() const { return tokens_[position_]; }
    const Token& take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool takeWord(std::string_view word) {
        if (peek().kind != Token::Kind::word || peek().text != word) return false;
        take();
        return true;
    }
    bool takeSymbol(std::string_view symbol) {
        if (peek().kind != Token::Kind::symbol || peek().text != symbol) return false;
        take();
        return true;
    }
    std::optional<std::string> takeValue() {
        if (peek().kind != Token::Kind::word && peek().kind != Token::Kind::quoted) return std::nullopt;
        return take().text;
    }
    static NodePointer make(decltype(CodeRequirement::Node::value) value) {
        return std::make_shared<const CodeRequirement::Node>(CodeRequirement::Node{std::move(value)});
    }

    NodePointer parseOr() {
        std::vector<NodePointer> operands{parseAnd()};
        while (operands.back() && takeWord("or")) operands.push_back(parseAnd());
        if (!operands.back()) return nullptr;
        return operands.size() == 1 ? operands.front() : make(Any{std::move(operands)});
    }

    NodePointer parseAnd() {
        std::vector<NodePointer> operands{parseUnary()};
        while (operands.back() && takeWord("and")) operands.push_back(parseUnary());
        if (!operands.back()) return nullptr;
        return operands.size() == 1 ? operands.front() : make(All{std::move(operands)});
    }

    NodePointer parseUnary() {
        // Requirements are a few clauses deep; a runaway nesting is not one.
        if (++depth_ > kMaxDepth) return nullptr;
        NodePointer result;
        if (takeSymbol("!")) {
            auto operand = parseUnary();
            if (operand) result = make(Not{std::move(operand)});
        } else if (takeSymbol("(")) {
            auto inner = parseOr();
            if (inner && takeSymbol(")")) result = std::move(inner);
        } else {
            result = parseClause();
        }
        --depth_;
        return result;
    }

    // "[" key "]"
    std::optional<std::string> parseKey() {
        if (!takeSymbol("[")) return std::nullopt;
        auto key = takeValue();
        if (!key || !takeSymbol("]")) return std::nullopt;
        return key;
    }

    std::optional<Comparison> parseComparison() {
        if (takeSymbol("=")) return Comparison::equal;
        if (takeSymbol(">=")) return Comparison::greaterOrEqual;
        if (takeSymbol("<=")) return Comparison::lessOrEqual;
        if (takeSymbol(">")) return Comparison::greater;
        if (takeSymbol("<")) return Comparison::less;
        return std::nullopt;
    }

    NodePointer parseClause() {
        if (takeWord("anchor")) {
            if (!takeWord("apple")) return nullptr;
            takeWord("generic");
            return make(Anchor{});
        }
        if (takeWord("certificate")) {
            if (!takeWord("leaf")) return nullptr;
            const auto field = parseKey();
            if (!field || *field != "subject.OU" || !takeSymbol("=")) return nullptr;
            auto value = takeValue();
            return value ? make(Team{std::move(*value)}) : nullptr;
        }
        if (takeWord("info")) {
            auto key = parseKey();
            const auto comparison = parseComparison();
            auto value = takeValue();
            if (!key || !comparison || !value) return nullptr;
            return make(Info{std::move(*key), *comparison, std::move(*value)});
        }
        if (takeWord("entitlement")) {
            auto key = parseKey();
            if (!key || !takeSymbol("=")) return nullptr;
            auto value = takeValue();
            return value ? make(Entitlement{std::move(*key), std::move(*value)}) : nullptr;
        }
        if (takeWord("identifier")) {
            takeSymbol("=");
            auto value = takeValue();
            return value ? make(Identifier{std::move(*value)}) : nullptr;
        }
        return nullptr;
    }

    static constexpr int kMaxDepth = 64;

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
    int depth_ = 0;
};

bool compare(int order, Comparison comparison) {
    switch (comparison) {
    case Comparison::equal: return order == 0;
    case Comparison::greaterOrEqual: return order >= 0;
    case Comparison::lessOrEqual: return order <= 0;
    case Comparison::greater: return order > 0;
    case Comparison::less: return order < 0;
    }
    return false;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool evaluate(const CodeRequirement::Node& node, const ExecutableIdentity& identity, bool isInstalled) {
    return std::visit(
        [&](const auto& clause) -> bool {
            using T = std::decay_t<decltype(clause)>;
            if constexpr (std::is_same_v<T, Anchor>) {
                return isInstalled;
            } else if constexpr (std::is_same_v<T, Team>) {
                return identity.team == clause.value;
            } else if constexpr (std::is_same_v<T, Info>) {
                if (clause.key == "CFBundleShortVersionString") {
                    return compare(compareVersions(identity.shortVersion, clause.value), clause.comparison);
                }
                if (clause.key == "CFBundleVersion") {
                    return compare(compareVersions(identity.build, clause.value), clause.comparison);
                }
                if (clause.key == "CFBundleIdentifier") {
                    return clause.comparison == Comparison::equal && identity.identifier == clause.value;
                }
                return false;
            } else if constexpr (std::is_same_v<T, Entitlement>) {
                // The only entitlement recorded is the app-group list.
                return endsWith(clause.key, ".security.application-groups") &&
                       std::find(identity.appGroups.begin(), identity.appGroups.end(), clause.value) !=
                           identity.appGroups.end();
            } else if constexpr (std::is_same_v<T, Identifier>) {
                return identity.identifier == clause.value;
            } else if constexpr (std::is_same_v<T, Not>) {
                return !evaluate(*clause.operand, identity, isInstalled);
            } else if constexpr (std::is_same_v<T, All>) {
                return std::all_of(clause.operands.begin(), clause.operands.end(),
                                   [&](const auto& operand) { return evaluate(*operand, identity, isInstalled); });
            } else {
                return std::any_of(clause.operands.begin(), clause.operands.end(),
                                   [&](const auto& operand) { return evaluate(*operand, identity, isInstalled); });
            }
        },
        node.value);
}

std::vector<std::string_view> components(std::string_view version) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const auto dot = version.find('.', start);
        result.push_back(version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return result;
}

std::optional<unsigned long long> number(std::string_view text) {
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

} // namespace

CodeRequirement::CodeRequirement(std::string text, std::shared_ptr<const Node> root)
    : text_(std::move(text)), root_(std::move(root)) {}

std::optional<CodeRequirement> CodeRequirement::parse(std::string_view text) {
    auto tokens = tokenize(text);
    if (!tokens) return std::nullopt;
    auto root = Parser(std::move(*tokens)).parseAll();
    if (!root) return std::nullopt;
    return CodeRequirement(std::string(text), std::move(root));
}

bool CodeRequirement::isSatisfiedBy(const ExecutableIdentity& identity, bool isInstalled) const {
    return evaluate(*root_, identity, isInstalled);
}

int compareVersions(std::string_view left, std::string_view right) {
    const auto a = components(left);
    const auto b = components(right);
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string_view x = i < a.size() ? a[i] : "0";
        const std::string_view y = i < b.size() ? b[i] : "0";
        const auto nx = number(x);
        const auto ny = number(y);
        if (nx && ny) {
            if (*nx != *ny) return *nx < *ny ? -1 : 1;
        } else if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

} // namespace platform::identity
