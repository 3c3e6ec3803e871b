#pragma once

// Answers about this computer and its operating system, in place of the
// platform's system controls, device answers and computer name:
//
//   modelIdentifier()   DMI product_name     (e.g. "Latitude 7420")
//   marketingName()     DMI product_family   (e.g. "ThinkPad X1 Carbon Gen 9")
//   boardName()         DMI board_name       (the board, as a target type)
//   chassisKind()       DMI chassis_type     (laptop or desktop)
//   operatingSystemName()   os-release PRETTY_NAME, else NAME and VERSION
//   operatingSystemBuild()  os-release BUILD_ID, else the kernel release
//   computerName()      PRETTY_HOSTNAME of machine-info, else the host name
//   hostName()          the kernel's node name
//   runsUnderHypervisor()   the CPU's "hypervisor" flag in /proc/cpuinfo, else a
//                           non-empty /sys/hypervisor/type; false when unreadable
//
// Every answer that the system does not have is absent; DMI fields that hold
// a vendor's placeholder ("To be filled by O.E.M.", "Default string" ...)
// count as absent. Files are read on every call and are read below one
// root folder, so tests point it at a fake tree.

#include <filesystem>
#include <optional>
#include <string>

namespace platform::host {

// What uname() reports.
struct KernelIdentity {
    std::string nodeName;
    std::string release;
    std::string version;
    std::string machine;
    std::string systemName; // "Linux"

    // This system's, or empty fields when uname fails.
    static KernelIdentity current();
};

enum class ChassisKind { laptop, desktop };

class HostInfo {
public:
    // Answers from the files below root ("/" for this system) and the given
    // kernel identity.
    HostInfo(std::filesystem::path root, KernelIdentity kernel);
    // This system: root "/" and uname().
    static HostInfo system();

    std::optional<std::string> modelIdentifier() const;
    std::optional<std::string> marketingName() const;
    std::optional<std::string> boardName() const;
    std::optional<ChassisKind> chassisKind() const;

    std::optional<std::string> operatingSystemName() const;
    std::optional<std::string> operatingSystemBuild() const;

    std::optional<std::string> computerName() const;
    std::optional<std::string> hostName() const;

    bool runsUnderHypervisor() const;

private:
    std::optional<std::string> dmi(const char* field) const;
    std::optional<std::string> osRelease(const char* key) const;

    std::filesystem::path root_;
    KernelIdentity kernel_;
};

// The value of a key in a file of shell-style KEY=value lines (os-release,
// machine-info), with the quoting those files use undone.
std::optional<std::string> environmentFileValue(const std::string& text, const std::string& key);

} // namespace platform::host
