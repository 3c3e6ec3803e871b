// The media launcher's folder scan over 1,000 desktop entries, against GIO's
// g_app_info_get_all() reading the same tree (the yardstick: it too lists
// the folders, parses every entry and looks up its program).
//
// Target: the scan takes at most 1.5 times the yardstick's time.

#include "now-playing/launcher/NowPlayingAppProvider.hpp"

#include "BenchSummary.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int kEntries = 1000;
constexpr int kPrograms = 50;

struct Tree {
    std::filesystem::path root;
    std::vector<std::filesystem::path> folders;

    Tree() {
        char pattern[] = "/tmp/wexlo-app-scan-XXXXXX";
        root = ::mkdtemp(pattern);
        const auto bin = root / "bin";
        std::filesystem::create_directories(bin);
        for (int program = 0; program < kPrograms; ++program) {
            const auto path = bin / ("player-" + std::to_string(program));
            std::ofstream(path) << "#!/bin/sh\n";
            std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        }
        for (const char* data : {"home", "system"}) {
            folders.push_back(root / data / "applications");
            std::filesystem::create_directories(folders.back());
        }
        // Half in each folder; one in five a player, a few hidden or links.
        for (int entry = 0; entry < kEntries; ++entry) {
            const auto& folder = folders[entry % 2];
            std::ofstream file(folder / ("org.example.App" + std::to_string(entry) + ".desktop"));
            file << "[Desktop Entry]\nType=" << (entry % 97 == 0 ? "Link" : "Application") << "\nName=App "
                 << entry << "\nName[de]=Anwendung " << entry << "\nComment=An application\nIcon=app\n"
                 << "Exec=player-" << entry % kPrograms << " %U\nTerminal=false\nCategories="
                 << (entry % 5 == 0 ? "AudioVideo;Audio;Player;" : "Utility;") << "\n"
                 << (entry % 89 == 0 ? "Hidden=true\n" : "") << "MimeType=audio/mpeg;audio/ogg;\n";
        }
        // Set before GLib's first look at the environment.
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
        setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    }
    ~Tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

const Tree& tree() {
    static const Tree made;
    return made;
}

void BM_ScanApplicationFolders(benchmark::State& state) {
    const auto& folders = tree().folders;
    const auto now = WexBase::Date::now();
    for (auto _ : state) {
        auto apps = WexNowPlaying::NowPlayingAppProvider::scanApplicationFolders(folders, {}, now);
        benchmark::DoNotOptimize(apps);
    }
}
BENCHMARK(BM_ScanApplicationFolders)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_GioAppInfoGetAll(benchmark::State& state) {
    (void)tree();
    for (auto _ : state) {
        GList* all = g_app_info_get_all();
        benchmark::DoNotOptimize(all);
        g_list_free_full(all, g_object_unref);
    }
}
BENCHMARK(BM_GioAppInfoGetAll)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("app scan / g_app_info_get_all (target <= 1.5)", "BM_GioAppInfoGetAll",
                       "BM_ScanApplicationFolders");
})
