#include "platform/ui/FilePanel.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include <QFileDialog>
#include <QSaveFile>
#include <QStringList>

#include <system_error>

namespace platform::ui {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderType = "inode/directory";

enum class Kind { open, save };

const platform::log::Logger& panelLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("WexFoundation"),
                                           "OpenSavePanelUtils");
    return log;
}

QString qString(const std::string& text) { return QString::fromStdString(text); }

// Sets the panel up as every panel is set up, runs it, and remembers the
// confirmed choice for the purpose.
std::optional<fs::path> runPanel(PanelLocations& locations, Kind kind, const std::set<std::string>& types,
                                 const PanelOptions& options) {
    QFileDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    if (kind == Kind::open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        if (types == std::set<std::string>{kFolderType}) {
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly);
        } else {
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (dialog.fileMode() != QFileDialog::Directory && !types.empty()) {
        QStringList filters;
        for (const auto& type : types) filters << qString(type);
        dialog.setMimeTypeFilters(filters);
    }

    std::optional<fs::path> start = options.directory;
    if (options.id) {
        if (const auto remembered = locations.path(FilePanel::locationKey(*options.id))) start = fs::path(*remembered);
    }
    if (start) {
        std::error_code error;
        // A remembered file opens the panel in its folder.
        const fs::path folder = fs::is_directory(*start, error) ? *start : start->parent_path();
        dialog.setDirectory(QString::fromStdString(folder.string()));
    }
    if (kind == Kind::save && options.filename) dialog.selectFile(qString(*options.filename));

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    const fs::path chosen = fs::absolute(dialog.selectedFiles().first().toStdString());
    if (options.id) locations.setPath(FilePanel::locationKey(*options.id), chosen.string());
    return chosen;
}

class DefaultsPanelLocations : public PanelLocations {
public:
    std::optional<std::string> path(const std::string& key) override {
        return platform::defaults::Defaults::standard().stringForKey(key);
    }
    void setPath(const std::string& key, const std::string& path) override {
        // Each write is stored at once.
        platform::defaults::Defaults::standard().setValue(WexBase::Value(path), key);
    }
};

} // namespace

std::shared_ptr<PanelLocations> PanelLocations::standardDefaults() {
    static const auto locations = std::make_shared<DefaultsPanelLocations>();
    return locations;
}

FilePanel::FilePanel(std::shared_ptr<PanelLocations> locations) : locations_(std::move(locations)) {}

std::string FilePanel::locationKey(const std::string& id) { return "openSavePanelRestore." + id; }

std::optional<std::filesystem::path> FilePanel::open(const std::set<std::string>& acceptedTypes,
                                                     const PanelOptions& options) {
    return runPanel(*locations_, Kind::open, acceptedTypes, options);
}

std::optional<std::filesystem::path> FilePanel::save(const std::set<std::string>& allowedTypes,
                                                     const PanelOptions& options) {
    return runPanel(*locations_, Kind::save, allowedTypes, options);
}

void FilePanel::save(const std::vector<std::uint8_t>& data, const std::string& type, const PanelOptions& options) {
    const auto destination = save(std::set<std::string>{type}, options);
    if (!destination) return;
    // QSaveFile writes a temporary file and renames it over the destination.
    QSaveFile file(QString::fromStdString(destination->string()));
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size())) ==
                             static_cast<qint64>(data.size()) &&
                         file.commit();
    if (!written) panelLog().error("Save failed: " + file.errorString().toStdString());
}

void FilePanel::copy(const std::filesystem::path& source, const std::string& type, const PanelOptions& options) {
    const auto destination = save(std::set<std::string>{type}, options);
    if (!destination) return;
    std::error_code error;
    std::filesystem::copy_file(source, *destination, error);
    if (error) panelLog().error("Save failed: " + error.message());
}

} // namespace platform::ui
