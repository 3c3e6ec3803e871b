/*
 * Reads a desktop entry's text and works out whether it is switched off and which program it
 * starts. The file is taken in whole and walked line by line, and only an Exec value is decoded
 * further. That decoding has a fixed order, the file's string escapes first and the Exec quoting
 * second, because the text was encoded the other way round. The functions share no state.
 */
#include "platform/loginagent/AutostartEntry.hpp"

#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

namespace platform::loginagent {

namespace {

// The result points into the caller's text and lives only as long as that does. A trailing \r is
// dropped so that files with CRLF line ends compare equal.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

// The string escapes of a desktop entry value (\s \n \t \r \\).
std::string unescapedValue(std::string_view value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            text += value[i];
            continue;
        }
        switch (value[++i]) {
        case 's': text += ' '; break;
        case 'n': text += '\n'; break;
        case 't': text += '\t'; break;
        case 'r': text += '\r'; break;
        case '\\': text += '\\'; break;
        // An unknown escape keeps its backslash, so \$ is still intact for the Exec pass that
        // follows.
        default: text += '\\'; text += value[i];
        }
    }
    return text;
}

bool isFieldCode(const std::string& argument) { return argument.size() == 2 && argument[0] == '%' && argument[1] != '%'; }

} // namespace

// For example, env A=1 "/opt/a\\$b" %U first becomes env A=1 "/opt/a\$b" %U, then splits into env,
// A=1 and /opt/a$b, with %U dropped.
std::optional<std::vector<std::string>> execArguments(const std::string& storedValue) {
    const auto value = unescapedValue(storedValue);
    std::vector<std::string> arguments;
    std::string current;
    // inArgument is kept apart from the text so that "" still counts as an empty argument. Quotes
    // do not end an argument: a"b c"d is the single argument ab cd.
    bool inArgument = false, quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
                current += '%';
                ++i;
            } else if (c == '\\' && i + 1 < value.size() && std::string_view("\"`$\\").find(value[i + 1]) != std::string_view::npos) {
                current += value[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(std::exchange(current, {}));
            inArgument = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
            current += '%';
            ++i;
        } else {
            current += c;
        }
    }
    if (quoted) return std::nullopt;
    if (inArgument) arguments.push_back(current);
    // Only arguments that consist of a field code alone are dropped; in --file=%f the code stays
    // as text.
    std::erase_if(arguments, isFieldCode);
    return arguments;
}

AutostartEntry parseAutostartEntry(const std::string& text) {
    AutostartEntry entry;
    bool inMainGroup = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto current = trimmed(line);
        if (current.empty() || current.front() == '#') continue;
        if (current.front() == '[') {
            // Any other group header turns this off again, so an Exec under a desktop action is
            // not taken for the main one.
            inMainGroup = current == "[Desktop Entry]";
            continue;
        }
        // Splits at the first equals sign, so the value of Exec=env A=1 /bin/x keeps its own.
        const auto equals = current.find('=');
        if (!inMainGroup || equals == std::string_view::npos) continue;
        const auto key = trimmed(current.substr(0, equals));
        const auto value = trimmed(current.substr(equals + 1));
        // The flag is only ever set: a later Hidden=false does not clear it.
        if (key == "Hidden" && value == "true") entry.switchedOff = true;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") entry.switchedOff = true;
        if (key != "Exec") continue;
        // The last Exec line decides. Clearing first means that a malformed one leaves no program
        // from an earlier line.
        entry.program.reset();
        const auto arguments = execArguments(std::string(value));
        if (!arguments) continue;
        std::size_t first = 0;
        // Compares the file name, so /usr/bin/env counts too. With env, A=1, /opt/x the loop stops
        // at index 2, the program; when only assignments follow, the index reaches the end and
        // there is no program.
        if (!arguments->empty() && std::filesystem::path((*arguments)[0]).filename() == "env") {
            for (first = 1; first < arguments->size() && (*arguments)[first].find('=') != std::string::npos; ++first) {
            }
        }
        if (first < arguments->size()) entry.program = (*arguments)[first];
    }
    return entry;
}

std::optional<AutostartEntry> readAutostartEntry(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::stringstream text;
    // An empty file gives empty text, which parses to an entry that is not switched off and has no
    // program.
    text << in.rdbuf();
    return parseAutostartEntry(text.str());
}

} // namespace platform::loginagent
