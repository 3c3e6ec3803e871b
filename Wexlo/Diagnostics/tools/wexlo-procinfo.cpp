// wexlo-procinfo leaks PID | heap PID
//
// The process-diagnostics step's stand-ins for the memory tools Linux has no
// equivalent of, from what /proc tells about a process of this user:
//   leaks  leak scanning is not available; the memory lines of status
//   heap   smaps_rollup, then the heap and the anonymous mappings of smaps
// Exit status 0, or 1 with the reason on standard error.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

namespace {

bool startsWithAny(std::string_view line, std::initializer_list<std::string_view> prefixes) {
    for (auto prefix : prefixes) {
        if (line.starts_with(prefix)) return true;
    }
    return false;
}

int fail(const std::string& message) {
    std::cerr << "wexlo-procinfo: " << message << '\n';
    return 1;
}

int leaks(const std::string& pid) {
    std::ifstream status("/proc/" + pid + "/status");
    if (!status) return fail("cannot read /proc/" + pid + "/status");
    std::cout << "Leak scanning is not available on Linux; memory figures of process " << pid << ":\n";
    for (std::string line; std::getline(status, line);) {
        if (startsWithAny(line, {"Name:", "Vm", "Rss", "HugetlbPages:", "Threads:"})) std::cout << line << '\n';
    }
    return 0;
}

// A mapping's header: "start-end perms offset dev inode [path]".
bool isMappingHeader(std::string_view line) {
    const auto dash = line.find('-');
    return dash != std::string_view::npos && dash > 0 && line.find(' ') > dash &&
           line.substr(0, dash).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The mapping's path field; empty for an anonymous mapping.
std::string_view mappingPath(std::string_view header) {
    int field = 0;
    std::size_t position = 0;
    while (field < 5 && position != std::string_view::npos) {
        position = header.find_first_not_of(' ', position);
        if (position == std::string_view::npos) return {};
        position = header.find(' ', position);
        ++field;
    }
    if (position == std::string_view::npos) return {};
    position = header.find_first_not_of(' ', position);
    return position == std::string_view::npos ? std::string_view{} : header.substr(position);
}

int heap(const std::string& pid) {
    std::ifstream rollup("/proc/" + pid + "/smaps_rollup");
    std::ifstream maps("/proc/" + pid + "/smaps");
    if (!rollup || !maps) return fail("cannot read the memory maps of process " + pid);
    std::cout << "Summary (smaps_rollup):\n" << rollup.rdbuf() << "\nHeap and anonymous mappings:\n";
    bool shown = false;
    long anonymousKilobytes = 0;
    for (std::string line; std::getline(maps, line);) {
        if (isMappingHeader(line)) {
            const auto path = mappingPath(line);
            shown = path.empty() || path == "[heap]";
            if (shown) std::cout << line << '\n';
        } else if (shown && startsWithAny(line, {"Size:", "Rss:", "Pss:", "Private_Dirty:", "Swap:"})) {
            std::cout << "    " << line << '\n';
            if (line.starts_with("Rss:")) {
                const auto digits = line.find_first_of("0123456789");
                long value = 0;
                if (digits != std::string::npos) std::from_chars(line.data() + digits, line.data() + line.size(), value);
                anonymousKilobytes += value;
            }
        }
    }
    std::cout << "Resident in heap and anonymous mappings: " << anonymousKilobytes << " kB\n";
    return 0;
}

bool isProcessID(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value > 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || !isProcessID(argv[2])) return fail("usage: wexlo-procinfo leaks|heap PID");
    const std::string command = argv[1];
    if (command == "leaks") return leaks(argv[2]);
    if (command == "heap") return heap(argv[2]);
    return fail("unknown command " + command);
}
