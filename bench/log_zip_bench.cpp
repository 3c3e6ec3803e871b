// Packing a 50 MB folder of log files into the logs attachment (LogArchive:
// gzip-compressed cpio) against a bare libarchive gzip-cpio write of the
// same files (the yardstick: the same listing, reads and entries, without
// the packer's checks). Both write every byte of every file; the counters
// say how many bytes were packed and the peak resident memory. The ratio
// packer / bare libarchive follows the runs; the goal is at most 1.2.

#include "BenchSummary.hpp"

#include "feedback-core/Diagnosis/LogArchive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

namespace {

// Generates a folder of text files on first use, times two ways of writing it into one archive and
// prints their ratio. logs() holds the input both benchmarks share; they first call it ahead of
// their timed loops, so making the files is not timed, and the summary callback deletes the folder
// after the runs. Each benchmark keeps the byte count of its last pass for the counters.
constexpr int kFiles = 50;
constexpr std::size_t kFileSize = 1024 * 1024;

// A folder of log-like files, made once.
const std::filesystem::path& logs() {
    // Google Benchmark may call a benchmark function several times to settle its iteration count;
    // the static makes the files once per process.
    static const std::filesystem::path folder = [] {
        auto path = std::filesystem::temp_directory_path() / ("wexlo-log-zip-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        std::mt19937 random(7);
        for (int file = 0; file < kFiles; ++file) {
            std::ofstream out(path / ("Component" + std::to_string(file) + ".log"));
            std::size_t written = 0;
            // Lines are written whole, so a file ends at or slightly past 1,048,576 bytes, never
            // below; the byte check in BM_LogArchive relies on it.
            while (written < kFileSize) {
                const std::string line = "2026-12-17 01:23:45.678 [Scanner] device " + std::to_string(random() % 9973) +
                                         " battery " + std::to_string(random() % 100) + "% rssi -" +
                                         std::to_string(random() % 90) + "\n";
                out << line;
                written += line.size();
            }
        }
        return path;
    }();
    return folder;
}

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so 20,480 becomes 20.0. It is the peak of the whole process so
    // far, so the benchmark that runs second cannot show less than the first.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::uint64_t bareLibarchive(const std::filesystem::path& folder, const std::filesystem::path& output) {
    archive* writer = archive_write_new();
    archive_write_set_format_cpio(writer);
    archive_write_add_filter_gzip(writer);
    archive_write_open_filename(writer, output.c_str());
    std::vector<char> buffer(256 * 1024);
    std::uint64_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat info {};
        ::lstat(entry.path().c_str(), &info);
        archive_entry* header = archive_entry_new();
        archive_entry_copy_pathname(header, entry.path().lexically_relative(folder).c_str());
        archive_entry_copy_stat(header, &info);
        archive_write_header(writer, header);
        archive_entry_free(header);
        if (!S_ISREG(info.st_mode)) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        // The last read of a file usually comes up short and fails the stream, but its bytes
        // count: 1,048,600 bytes make four full buffers, then 24 that gcount() lets through.
        while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0) {
            archive_write_data(writer, buffer.data(), static_cast<std::size_t>(file.gcount()));
            bytes += static_cast<std::uint64_t>(file.gcount());
        }
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

void BM_LogArchive(benchmark::State& state) {
    // The output lies beside the folder, not in it, so the listing never meets the archive being
    // written.
    const auto output = logs().parent_path() / "wexlo-log-zip-bench-packer.zip";
    const std::atomic<bool> stop{false};
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = TellkitCore::LogArchive::pack(logs(), output, stop).bytes;
    state.counters["bytes_packed"] = static_cast<double>(bytes);
    state.counters["peak_MB"] = peakMegabytes();
    // 50 files of at least 1,048,576 bytes give 52,428,800 or more; with fewer the ratio would
    // compare unequal work.
    if (bytes < kFiles * kFileSize) state.SkipWithError("not every byte was packed");
    std::filesystem::remove(output);
}

void BM_BareLibarchive(benchmark::State& state) {
    const auto output = logs().parent_path() / "wexlo-log-zip-bench-bare.zip";
    std::uint64_t bytes = 0;
    for (auto _ : state) bytes = bareLibarchive(logs(), output);
    state.counters["bytes_packed"] = static_cast<double>(bytes);
    state.counters["peak_MB"] = peakMegabytes();
    std::filesystem::remove(output);
}

BENCHMARK(BM_BareLibarchive)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LogArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("packing 50 MB of logs, LogArchive / bare libarchive (goal at most 1.2)", "BM_BareLibarchive",
                       "BM_LogArchive");
    std::error_code ignored;
    std::filesystem::remove_all(logs(), ignored);
})
