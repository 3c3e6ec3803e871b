/*
 * Runs real file dialogs without a user and checks where they open, what they offer, and what
 * becomes of the choice. Opening a panel blocks in a modal loop, so each test first sets up a
 * PanelDriver, whose timer fires inside that loop, inspects the dialog and accepts or rejects it.
 * Remembered paths go to an in-memory store that the tests compare directly, and the files live in
 * a temporary folder made for each test.
 */
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"
#include "platform/ui/FilePanel.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

using namespace WexTesting;

namespace {

namespace fs = std::filesystem;
using namespace platform::ui;

// Stands in for the stored defaults; the map is public so that a test can compare everything that
// was remembered, not just one key.
class MemoryLocations : public PanelLocations {
public:
    std::optional<std::string> path(const std::string& key) override {
        const auto found = paths.find(key);
        return found == paths.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void setPath(const std::string& key, const std::string& path) override { paths[key] = path; }
    std::map<std::string, std::string> paths;
};

// Acts on the next modal panel once it is shown, as a user would, for as
// long as it lives.
class PanelDriver {
public:
    // Must be made before the call that opens the panel, since that call returns only once the
    // panel has closed.
    explicit PanelDriver(std::function<void(QFileDialog&)> act) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this, act = std::move(act)] {
            if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                // Stopped before acting, so the action runs once even if it processes events. A
                // spent driver stays quiet, which lets several live in one test.
                timer_.stop();
                act(*dialog);
            }
        });
        timer_.start();
    }

private:
    QTimer timer_;
};

// Types into the panel's name field and accepts, as a user would. selectFile()
// leaves that field alone once it has the focus, which the panel gets at a
// moment of its own: the panel then took its folder for the choice and stayed open.
void type(QFileDialog& dialog, const QString& text) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << "the panel's name field";
    name->setText(text);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object; the
    // direct connection runs it before this returns.
    QMetaObject::invokeMethod(&dialog, "accept", Qt::DirectConnection);
}

void choose(QFileDialog& dialog, const fs::path& path) {
    type(dialog, QString::fromStdString(path.string()));
}

class FilePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "first");
        fs::create_directories(root_ / "second");
        std::ofstream(root_ / "first" / "alerts.json") << "{}";
    }
    // The order of these members matters: root_ is initialised from folder_, and panels_ from
    // locations_. The store is shared with the panel so that tests can look into it.
    TemporaryFolder folder_;
    const fs::path root_ = folder_.path();
    std::shared_ptr<MemoryLocations> locations_ = std::make_shared<MemoryLocations>();
    FilePanel panels_{locations_};
};

// The remembered path of a purpose wins over the caller's folder; other
// purposes and panels without one are not affected; cancelling keeps it.
TEST_F(FilePanelTest, RemembersTheLastChoicePerPurpose) {
    std::string startedIn;
    PanelDriver driver1([&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath().toStdString();
        choose(dialog, root_ / "first" / "alerts.json");
    });
    EXPECT_EQ(panels_.open({"application/json"}, {.directory = root_ / "second", .id = "import"}),
              root_ / "first" / "alerts.json");
    // Nothing is remembered yet, so the caller's folder is used. The choice is then stored as the
    // full path of the file, under a key that ends in the purpose's id.
    EXPECT_EQ(startedIn, (root_ / "second").string());
    EXPECT_EQ(locations_->paths, (std::map<std::string, std::string>{
                                     {"openSavePanelRestore.import", (root_ / "first" / "alerts.json").string()}}));

    PanelDriver driver2([&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath().toStdString();
        dialog.reject();
    });
    EXPECT_EQ(panels_.open({"application/json"}, {.directory = root_ / "second", .id = "import"}), std::nullopt);
    // The caller names "second" again, but the stored path is first/alerts.json, so the panel
    // opens in that file's folder.
    EXPECT_EQ(startedIn, (root_ / "first").string());

    // One purpose with nothing stored, and one panel with no purpose at all: both fall back to the
    // caller's folder.
    for (const std::optional<std::string>& id : {std::optional<std::string>("export"), std::optional<std::string>()}) {
        PanelDriver driver3([&](QFileDialog& dialog) {
            startedIn = dialog.directory().absolutePath().toStdString();
            dialog.reject();
        });
        panels_.open({"application/json"}, {.directory = root_ / "second", .id = id});
        EXPECT_EQ(startedIn, (root_ / "second").string());
    }
    // Still the one entry from the first choice: the cancelled panels stored nothing.
    EXPECT_EQ(locations_->paths.size(), 1u);

    // Without a folder or a remembered path: the home folder, never the working folder.
    ScopedEnvironment home;
    home.set("HOME", (root_ / "second").string());
    PanelDriver driver4([&](QFileDialog& dialog) {
        startedIn = dialog.directory().absolutePath().toStdString();
        dialog.reject();
    });
    (void)panels_.save({"application/json"}, {.filename = "alerts.json", .id = "elsewhere"});
    EXPECT_EQ(startedIn, (root_ / "second").string());
}

TEST_F(FilePanelTest, FolderTypeAloneChoosesFolders) {
    QFileDialog::FileMode mode{};
    QStringList filters;
    PanelDriver driver4([&](QFileDialog& dialog) {
        mode = dialog.fileMode();
        dialog.reject();
    });
    panels_.open({"inode/directory"});
    EXPECT_EQ(mode, QFileDialog::Directory);

    PanelDriver driver5([&](QFileDialog& dialog) {
        mode = dialog.fileMode();
        filters = dialog.mimeTypeFilters();
        dialog.reject();
    });
    // A second type beside the folder type turns the panel back into one that picks a file, with
    // both types as its filters.
    panels_.open({"inode/directory", "text/plain"});
    EXPECT_EQ(mode, QFileDialog::ExistingFile);
    EXPECT_EQ(filters, (QStringList{"inode/directory", "text/plain"}));
}

// Several files in one panel, with the caller's prompt; groups and
// extensions become name patterns.
TEST_F(FilePanelTest, OpensSeveralFilesWithAPrompt) {
    std::ofstream(root_ / "first" / "crash.ips") << "{}";
    QFileDialog::FileMode mode{};
    QString prompt;
    QStringList filters;
    PanelDriver driver([&](QFileDialog& dialog) {
        mode = dialog.fileMode();
        prompt = dialog.labelText(QFileDialog::Accept);
        filters = dialog.nameFilters();
        // The names typed next are relative, so the folder has to be set first. Quoted names
        // separated by a space are how QFileDialog takes several files in one field.
        dialog.setDirectory(QString::fromStdString((root_ / "first").string()));
        type(dialog, "\"alerts.json\" \"crash.ips\"");
    });
    const auto chosen = panels_.openFiles({"image/*", "application/json", "*.ips"}, {.prompt = "Attach"});
    EXPECT_EQ(mode, QFileDialog::ExistingFiles);
    EXPECT_EQ(prompt, "Attach");
    ASSERT_EQ(filters.size(), 1);
    for (const char* pattern : {"*.png", "*.json", "*.ips"}) EXPECT_TRUE(filters[0].contains(pattern)) << pattern;
    ASSERT_TRUE(chosen);
    EXPECT_EQ(*chosen, (std::vector<fs::path>{root_ / "first" / "alerts.json", root_ / "first" / "crash.ips"}));

    PanelDriver cancel([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(panels_.openFiles({"text/plain"}), std::nullopt);
}

TEST_F(FilePanelTest, SavesBytesAndCopiesAndLogsFailures) {
    PanelDriver driver6([&](QFileDialog& dialog) { choose(dialog, root_ / "second" / "export.json"); });
    panels_.save({'[', ']'}, "application/json", {.filename = "export.json"});
    std::ifstream saved(root_ / "second" / "export.json");
    // The file is read right after the call, so the bytes must be on disk by the time save()
    // returns.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "[]");

    PanelDriver driver7([&](QFileDialog& dialog) { choose(dialog, root_ / "second" / "copy.json"); });
    panels_.copy(root_ / "first" / "alerts.json", "application/json");
    EXPECT_TRUE(fs::exists(root_ / "second" / "copy.json"));

    std::vector<std::string> errors;
    std::mutex errorsMutex;
    platform::log::setSinkForTesting([&](const platform::log::Entry& entry) {
        // Guards the list in case entries are logged from other threads.
        std::lock_guard lock(errorsMutex);
        if (entry.level == platform::log::Level::error) errors.emplace_back(entry.message);
    });
    // The target's folder does not exist, so the copy has to fail, and the failure must reach the
    // log as exactly one error.
    PanelDriver driver8([&](QFileDialog& dialog) { choose(dialog, root_ / "missing-folder" / "copy.json"); });
    panels_.copy(root_ / "first" / "alerts.json", "application/json");
    // The sink refers to locals of this test, so it is taken out before they end.
    platform::log::setSinkForTesting({});
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a test for the prefix.
    EXPECT_EQ(errors[0].rfind("Save failed: ", 0), 0u) << errors[0];
}

// The process's standard defaults keep the remembered paths across launches.
TEST_F(FilePanelTest, StandardDefaultsKeepTheLocations) {
    ScopedEnvironment environment;
    environment.set("WEXLO_HOME", (root_ / "home").string());
    const auto locations = PanelLocations::standardDefaults();
    locations->setPath(FilePanel::locationKey("import"), "/data/alerts.json");
    EXPECT_EQ(locations->path(FilePanel::locationKey("import")), "/data/alerts.json");
    // Read back through the defaults under the literal key, which pins the stored name: a changed
    // locationKey() would lose the paths that users already have.
    EXPECT_EQ(platform::defaults::Defaults::standard().stringForKey("openSavePanelRestore.import"),
              "/data/alerts.json");
    EXPECT_EQ(locations->path(FilePanel::locationKey("export")), std::nullopt);
}

} // namespace
