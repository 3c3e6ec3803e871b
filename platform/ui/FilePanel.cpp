/*
 * Runs a modal Qt file dialog for each open or save request and hands back the confirmed paths.
 * The public methods all go through runPanel(), which picks the dialog's mode and filters, finds
 * the starting folder, and stores the confirmed path when the options carry an id. The saves of
 * bytes and the copy first ask for a destination that way and then write to it, logging a failure
 * instead of passing it on. The remembered locations are the only state that lasts between panels.
 */
#include "platform/ui/FilePanel.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <system_error>

namespace platform::ui {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderType = "inode/directory";

enum class Kind { open, openMany, save };

const platform::log::Logger& panelLog() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("WexFoundation"),
                                           "OpenSavePanelUtils");
    return log;
}

QString qString(const std::string& text) { return QString::fromStdString(text); }

// The file name patterns of the types: a group ("image/*") gives the
// patterns of every type the MIME database knows in it, "*.ext" is a pattern.
QStringList namePatterns(const std::set<std::string>& types) {
    const QMimeDatabase database;
    QStringList patterns;
    for (const auto& type : types) {
        const QString name = qString(type);
        if (name.startsWith(QLatin1String("*."))) {
            patterns << name;
        } else if (name.endsWith(QLatin1String("/*"))) {
            const QString group = name.chopped(1);
            for (const auto& known : database.allMimeTypes())
                if (known.name().startsWith(group)) patterns << known.globPatterns();
        } else if (const auto known = database.mimeTypeForName(name); known.isValid()) {
            patterns << known.globPatterns();
        }
    }
    // Several types can share a pattern, and a group often lists the same one more than once.
    patterns.removeDuplicates();
    return patterns;
}

// True for a group as well as for "*.ext". One such entry sends the whole set through
// namePatterns(), plain type names included.
bool hasPatterns(const std::set<std::string>& types) {
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        return type.find('*') != std::string::npos;
    });
}

// Sets the panel up as every panel is set up, runs it, and remembers the
// confirmed choice for the purpose.
std::vector<fs::path> runPanel(PanelLocations& locations, Kind kind, const std::set<std::string>& types,
                               const PanelOptions& options) {
    QFileDialog dialog;
    dialog.setWindowModality(Qt::ApplicationModal);
    if (options.prompt) dialog.setLabelText(QFileDialog::Accept, qString(*options.prompt));
    if (kind == Kind::openMany) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFiles);
    } else if (kind == Kind::open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Only the set holding nothing but the folder type chooses folders; with any other type
        // beside it the panel picks an existing file.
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
    // Qt's MIME filters take type names only, so a set with a star in it becomes one name filter:
    // {"*.txt", "*.md"} gives "(*.md *.txt)", in the set's sorted order. Folder panels get no
    // filter, and an empty set leaves every file visible.
    if (dialog.fileMode() != QFileDialog::Directory && hasPatterns(types)) {
        dialog.setNameFilter(QStringLiteral("(%1)").arg(namePatterns(types).join(QLatin1Char(' '))));
    } else if (dialog.fileMode() != QFileDialog::Directory && !types.empty()) {
        QStringList filters;
        for (const auto& type : types) filters << qString(type);
        dialog.setMimeTypeFilters(filters);
    }

    // A remembered path wins over the caller's folder, and the home folder comes last.
    std::optional<fs::path> start = options.directory;
    if (options.id) {
        if (const auto remembered = locations.path(FilePanel::locationKey(*options.id))) start = fs::path(*remembered);
    }
    // Not the working folder, which is "/" for a program the desktop started.
    if (!start) start = fs::path(QDir::homePath().toStdString());
    if (start) {
        // With the error code, a path that no longer exists counts as "not a folder" instead of
        // throwing, so its parent is used: "/data/in/a.json" opens in "/data/in" whether or not
        // the file is still there.
        std::error_code error;
        // A remembered file opens the panel in its folder.
        const fs::path folder = fs::is_directory(*start, error) ? *start : start->parent_path();
        dialog.setDirectory(QString::fromStdString(folder.string()));
    }
    if (kind == Kind::save && options.filename) dialog.selectFile(qString(*options.filename));

    // Leaves before setPath(), so a cancelled panel keeps the location remembered earlier.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    std::vector<fs::path> chosen;
    for (const auto& file : dialog.selectedFiles()) chosen.push_back(fs::absolute(file.toStdString()));
    // Of several files, the first stands for all of them. The path is stored as chosen, file name
    // included; the next panel reduces it to its folder.
    if (options.id) locations.setPath(FilePanel::locationKey(*options.id), chosen.front().string());
    return chosen;
}

// Turns runPanel()'s empty list, its sign for a cancelled panel, into no value.
std::optional<fs::path> first(std::vector<fs::path> chosen) {
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

// Holds no data of its own: each call goes to the standard defaults, so a value changed there is
// seen by the next panel.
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
    // Made on first use and shared by every panel that takes the default.
    static const auto locations = std::make_shared<DefaultsPanelLocations>();
    return locations;
}

// Each panel dereferences the store, so it must not be null.
FilePanel::FilePanel(std::shared_ptr<PanelLocations> locations) : locations_(std::move(locations)) {}

std::string FilePanel::locationKey(const std::string& id) { return "openSavePanelRestore." + id; }

std::optional<std::filesystem::path> FilePanel::open(const std::set<std::string>& acceptedTypes,
                                                     const PanelOptions& options) {
    return first(runPanel(*locations_, Kind::open, acceptedTypes, options));
}

std::optional<std::vector<std::filesystem::path>> FilePanel::openFiles(const std::set<std::string>& acceptedTypes,
                                                                       const PanelOptions& options) {
    auto chosen = runPanel(*locations_, Kind::openMany, acceptedTypes, options);
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

std::optional<std::filesystem::path> FilePanel::save(const std::set<std::string>& allowedTypes,
                                                     const PanelOptions& options) {
    return first(runPanel(*locations_, Kind::save, allowedTypes, options));
}

void FilePanel::save(const std::vector<std::uint8_t>& data, const std::string& type, const PanelOptions& options) {
    // The explicit set selects the overload that only asks for a path; the one-element set also
    // limits the panel to this type.
    const auto destination = save(std::set<std::string>{type}, options);
    if (!destination) return;
    // QSaveFile writes a temporary file and renames it over the destination.
    QSaveFile file(QString::fromStdString(destination->string()));
    // The steps stop at the first failure, and a short write counts as one. Only commit() replaces
    // the destination, so an existing file stays as it was if anything before it fails.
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
    // The error code form turns a failed copy into a log line rather than an exception for the
    // caller.
    std::filesystem::copy_file(source, *destination, error);
    if (error) panelLog().error("Save failed: " + error.message());
}

} // namespace platform::ui
