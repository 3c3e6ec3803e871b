#include "WexFoundation/LodoFoundation/Archive.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "testing/TemporaryFolder.hpp"
#include "platform/crypto/Crypto.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace WexTesting;

namespace fs = std::filesystem;
using namespace LodoFoundation;
using Case = ArchiveError::Case;
using WexFoundation::Data;

namespace {

Data readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Data(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

unsigned permissions(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

SymmetricKey randomKey(std::size_t size = 32) { return SymmetricKey(platform::crypto::randomBytes(size)); }

Case caseOf(const std::function<void()>& body, std::string* reason = nullptr) {
    try {
        body();
    } catch (const ArchiveError& error) {
        if (reason) *reason = error.failureReason();
        return error.errorCase();
    }
    ADD_FAILURE() << "no ArchiveError";
    return Case::algorithmNotSpecified;
}

class ArchiveTest : public ::testing::Test {
protected:

    // Lists everything below a folder as relative paths.
    std::set<std::string> tree(const fs::path& folder) {
        std::set<std::string> out;
        for (const auto& item : fs::recursive_directory_iterator(folder)) {
            out.insert(item.path().lexically_relative(folder).string());
        }
        return out;
    }

    // A tar archive with the given (path, symlink target or "") entries,
    // wrapped in a plain compressed stream file.
    fs::path craftedArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
        std::vector<char> tar(1 << 20);
        size_t used = 0;
        archive* writer = archive_write_new();
        archive_write_set_format_pax_restricted(writer);
        archive_write_open_memory(writer, tar.data(), tar.size(), &used);
        for (const auto& [path, link] : entries) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, path.c_str());
            archive_entry_set_perm(entry, 0644);
            if (link.empty()) {
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_size(entry, 4);
                archive_write_header(writer, entry);
                archive_write_data(writer, "evil", 4);
            } else {
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, link.c_str());
                archive_write_header(writer, entry);
            }
            archive_entry_free(entry);
        }
        archive_write_close(writer);
        archive_write_free(writer);
        const fs::path file = root_ / "crafted.wxz";
        std::ofstream out(file, std::ios::binary);
        platform::compression::StreamEncoder encoder(CompressionAlgorithm::zlib, [&](platform::compression::ByteView b) {
            out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        });
        encoder.write(platform::compression::ByteView(reinterpret_cast<const std::uint8_t*>(tar.data()), used));
        encoder.finish();
        return file;
    }

    TemporaryFolder folder_;
    const fs::path root_ = folder_.path();
};

} // namespace

TEST_F(ArchiveTest, FileRoundTripsPlainAndEncryptedForEveryAlgorithm) {
    std::string text;
    for (int i = 0; i < 200000; ++i) text += std::to_string(i % 977) + ",";
    writeFile(root_ / "data.csv", text);
    const Data original = readFile(root_ / "data.csv");
    // Archives already written hold these numbers in their headers.
    const std::pair<CompressionAlgorithm, std::uint8_t> algorithms[] = {
        {CompressionAlgorithm::zlib, 1}, {CompressionAlgorithm::lzma, 2}, {CompressionAlgorithm::lz4, 3},
        {CompressionAlgorithm::zstd, 4}, {CompressionAlgorithm::lzfse, 5}};
    for (const auto& [algorithm, number] : algorithms) {
        for (const std::optional<SymmetricKey>& key : {std::optional<SymmetricKey>(), std::optional(randomKey(16))}) {
            SCOPED_TRACE(std::string(platform::compression::name(algorithm)) + (key ? " encrypted" : " plain"));
            Archive::compress("file://" + (root_ / "data.csv").string(), (root_ / "data.z").string(), algorithm, key);
            EXPECT_EQ(readFile(root_ / "data.z").at(key ? 5 : 4), number);
            EXPECT_LT(fs::file_size(root_ / "data.z"), original.size());
            EXPECT_EQ(permissions(root_ / "data.z"), 0644u);
            Archive::extractFile((root_ / "data.z").string(), (root_ / "back.csv").string(), key);
            EXPECT_EQ(readFile(root_ / "back.csv"), original);
            EXPECT_EQ(permissions(root_ / "back.csv"), key ? 0600u : 0644u);
            EXPECT_EQ(Archive::extractArchive(readFile(root_ / "data.z"), key), original);
        }
    }
}

TEST_F(ArchiveTest, FolderRoundTripsUnderItsOwnNameAndMergesIntoDestination) {
    writeFile(root_ / "src/Photos/a.jpg", "aaaa");
    writeFile(root_ / "src/Photos/sub/b.jpg", "bb");
    writeFile(root_ / "src/Photos/.hidden", "h");
    fs::create_symlink("../a.jpg", root_ / "src/Photos/sub/link");
    const auto key = randomKey();
    for (const bool encrypted : {false, true}) {
        SCOPED_TRACE(encrypted ? "encrypted" : "plain");
        const auto destination = root_ / (encrypted ? "outE" : "out") / "deeper";
        writeFile(destination / "keep.txt", "mine");
        writeFile(destination / "Photos/old.txt", "old");
        const std::optional<SymmetricKey> useKey = encrypted ? std::optional(key) : std::nullopt;
        Archive::compress((root_ / "src/Photos/").string(), (root_ / "photos.aar").string(),
                          CompressionAlgorithm::lzma, useKey);
        Archive::extractDirectory((root_ / "photos.aar").string(), destination.string(), useKey);
        EXPECT_EQ(tree(destination), (std::set<std::string>{"keep.txt", "Photos", "Photos/old.txt", "Photos/a.jpg",
                                                            "Photos/.hidden", "Photos/sub", "Photos/sub/b.jpg",
                                                            "Photos/sub/link"}));
        EXPECT_EQ(readFile(destination / "Photos/sub/b.jpg"), (Data{'b', 'b'}));
        EXPECT_EQ(fs::read_symlink(destination / "Photos/sub/link"), "../a.jpg");
        EXPECT_EQ(permissions(destination / "Photos/a.jpg"), encrypted ? 0600u : 0644u);
    }
    // The wrong key, or a damaged archive, changes nothing.
    const auto untouched = root_ / "untouched";
    EXPECT_EQ(caseOf([&] { Archive::extractDirectory((root_ / "photos.aar").string(), untouched.string(), randomKey()); }),
              Case::process);
    EXPECT_TRUE(!fs::exists(untouched) || tree(untouched).empty());
}

TEST_F(ArchiveTest, ExtractionRefusesEntriesLeadingOutOfTheDestination) {
    const std::vector<std::vector<std::pair<std::string, std::string>>> archives = {
        {{"Safe/ok.txt", ""}, {"Safe/../../escaped.txt", ""}},
        {{"Safe/ok.txt", ""}, {(root_ / "absolute.txt").string(), ""}},
        {{"Safe/ok.txt", ""}, {"Safe/out", "../../.."}},
        {{"Safe/ok.txt", ""}, {"Safe/abs", "/etc"}},
        // Two links that lead out only together.
        {{"Safe/up", ".."}, {"Safe/upup", "up/.."}},
    };
    for (const auto& entries : archives) {
        const auto destination = root_ / "dest" / "inner";
        fs::remove_all(root_ / "dest");
        const auto file = craftedArchive(entries);
        std::string reason;
        EXPECT_EQ(caseOf([&] { Archive::extractDirectory(file.string(), destination.string()); }, &reason),
                  Case::process)
            << entries.back().first;
        EXPECT_NE(reason.find("Refusing archive entry"), std::string::npos) << reason;
        EXPECT_TRUE(tree(destination).empty()) << entries.back().first;
        EXPECT_FALSE(fs::exists(root_ / "escaped.txt"));
        EXPECT_FALSE(fs::exists(root_ / "dest/escaped.txt"));
        EXPECT_FALSE(fs::exists(root_ / "absolute.txt"));
    }
}

TEST_F(ArchiveTest, FailuresReportTheirCaseAndLeaveNoHalfWrittenFile) {
    std::string reason;
    EXPECT_EQ(caseOf([&] { Archive::compress("https://example.invalid/a", (root_ / "x").string(), CompressionAlgorithm::zlib); },
                     &reason),
              Case::remoteURLNotSupported);
    EXPECT_EQ(reason, "Only file URLs are supported.");
    EXPECT_EQ(caseOf([&] { Archive::compress("file://" + (root_ / "no%20such").string(), (root_ / "x").string(),
                                             CompressionAlgorithm::zlib); },
                     &reason),
              Case::fileNotFound);
    EXPECT_EQ(reason, "File not found: \"" + (root_ / "no such").string() + "\".");
    EXPECT_EQ(caseOf([&] { Archive::compressDirectory("/", (root_ / "root.aar").string(), CompressionAlgorithm::zlib); },
                     &reason),
              Case::sourceDirectoryComponentNotFound);
    EXPECT_EQ(reason, "Couldn't find source directory component");
    EXPECT_EQ(caseOf([&] { Archive::extractFile((root_ / "missing").string(), (root_ / "x").string()); }),
              Case::readStreamInit);

    writeFile(root_ / "plain.txt", "hello");
    EXPECT_EQ(caseOf([&] { Archive::compress((root_ / "plain.txt").string(), (root_ / "p.z").string(),
                                             CompressionAlgorithm::zlib, randomKey(20)); },
                     &reason),
              Case::encryptionKey);
    EXPECT_EQ(reason, "Crypto configuration failed with error: The key must be 16, 24 or 32 bytes long; it has 20.");
    // A header naming no known algorithm is not an archive of ours.
    Archive::compress((root_ / "plain.txt").string(), (root_ / "p.z").string(), CompressionAlgorithm::lzfse);
    Data unknown = readFile(root_ / "p.z");
    unknown[4] = 6;
    EXPECT_EQ(caseOf([&] { Archive::extractArchive(unknown); }), Case::compressionStreamInit);

    // A damaged stream leaves the existing destination exactly as it was.
    Archive::compress((root_ / "plain.txt").string(), (root_ / "p.z").string(), CompressionAlgorithm::zstd);
    Data damaged = readFile(root_ / "p.z");
    damaged[damaged.size() - 14] ^= 0xff;
    std::ofstream(root_ / "p.z", std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()),
                                                         static_cast<std::streamsize>(damaged.size()));
    writeFile(root_ / "result.txt", "previous");
    EXPECT_EQ(caseOf([&] { Archive::extractFile((root_ / "p.z").string(), (root_ / "result.txt").string()); }),
              Case::process);
    EXPECT_EQ(readFile(root_ / "result.txt"), (Data{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(tree(root_), (std::set<std::string>{"plain.txt", "p.z", "result.txt"}));
    // Without the key an encrypted file is not a compressed stream, and the reverse.
    Archive::compress((root_ / "plain.txt").string(), (root_ / "e.z").string(), CompressionAlgorithm::zlib, randomKey());
    EXPECT_EQ(caseOf([&] { Archive::extractArchive(readFile(root_ / "e.z")); }), Case::compressionStreamInit);
    EXPECT_EQ(caseOf([&] { Archive::extractArchive(readFile(root_ / "p.z"), randomKey()); }), Case::encryptionStreamInit);
}
