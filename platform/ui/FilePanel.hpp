#pragma once

// Modal open and save panels that remember, per purpose, where the user last
// chose something. Call on the main thread; each call blocks until the user
// closes the panel.
//
// - Content types are MIME type names ("text/plain", "application/json"). An
//   open panel that accepts exactly {"inode/directory"} chooses folders only.
//   A group ("image/*") stands for every type the MIME database knows in it,
//   and "*.ext" for files with that extension.
// - With a purpose identifier, the path the user confirms is stored under
//   "openSavePanelRestore.<id>" in the location store (the process's standard
//   defaults), and later panels of that purpose start there, ahead of the
//   folder the caller passes. Panels without one neither read nor write it.
// - A cancelled panel returns nothing and changes nothing.
// - Saving and copying report failures to the system log as "Save failed:
//   <reason>" and return normally.
//
//   platform::ui::FilePanel panels;
//   auto file = panels.open({"application/json"}, {.id = "alerts.import"});

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::ui {

// Where panels keep their remembered paths, by key.
class PanelLocations {
public:
    virtual ~PanelLocations() = default;
    virtual std::optional<std::string> path(const std::string& key) = 0;
    // Stores and saves at once.
    virtual void setPath(const std::string& key, const std::string& path) = 0;

    // The process's standard defaults.
    static std::shared_ptr<PanelLocations> standardDefaults();
};

struct PanelOptions {
    // Where the panel starts when nothing is remembered for its purpose;
    // without one, the home folder.
    std::optional<std::filesystem::path> directory = std::nullopt;
    // Save panels: the proposed file name.
    std::optional<std::string> filename = std::nullopt;
    // The purpose whose location is remembered.
    std::optional<std::string> id = std::nullopt;
    // The title of the confirming button ("Attach"); the toolkit's own when none.
    std::optional<std::string> prompt = std::nullopt;
};

class FilePanel {
public:
    explicit FilePanel(std::shared_ptr<PanelLocations> locations = PanelLocations::standardDefaults());

    // The chosen item, or nothing when cancelled.
    std::optional<std::filesystem::path> open(const std::set<std::string>& acceptedTypes,
                                              const PanelOptions& options = {});
    // Several existing files at once, in the panel's order, or nothing when cancelled.
    std::optional<std::vector<std::filesystem::path>> openFiles(const std::set<std::string>& acceptedTypes,
                                                                const PanelOptions& options = {});
    // The chosen destination, or nothing when cancelled.
    std::optional<std::filesystem::path> save(const std::set<std::string>& allowedTypes,
                                              const PanelOptions& options = {});
    // Writes the bytes atomically to the chosen destination.
    void save(const std::vector<std::uint8_t>& data, const std::string& type, const PanelOptions& options = {});
    // Copies the file to the chosen destination (an existing one is not replaced).
    void copy(const std::filesystem::path& source, const std::string& type, const PanelOptions& options = {});

    // "openSavePanelRestore." + id.
    static std::string locationKey(const std::string& id);

private:
    std::shared_ptr<PanelLocations> locations_;
};

} // namespace platform::ui
