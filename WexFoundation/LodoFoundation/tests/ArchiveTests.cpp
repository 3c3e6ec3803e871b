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
#include <cstdio>
#include <cstring>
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

void putWord(Data& out, std::size_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A compressed stream (zstd) of the prefix, then blocks of 64 MiB of zeros:
// a few kilobytes each, so that a small stream expands to gigabytes.
Data expandingStream(const std::string& prefix, std::size_t zeroBlocks) {
    namespace compression = platform::compression;
    Data out{'W', 'X', 'Z', '1', static_cast<std::uint8_t>(compression::Algorithm::zstd), 0, 0, 0};
    putWord(out, compression::kMaximumBlockSize);
    const auto block = [&](compression::ByteView plain, const compression::Bytes& stored, std::uint32_t crc) {
        putWord(out, plain.size());
        putWord(out, stored.size());
        putWord(out, crc);
        out.insert(out.end(), stored.begin(), stored.end());
    };
    if (!prefix.empty()) {
        const compression::ByteView plain(reinterpret_cast<const std::uint8_t*>(prefix.data()), prefix.size());
        block(plain, compression::Bytes(plain.begin(), plain.end()), compression::crc32(plain));
    }
    const compression::Bytes zeros(compression::kMaximumBlockSize, 0);
    const auto stored = compression::compressBlock(compression::Algorithm::zstd, zeros);
    const auto crc = compression::crc32(zeros);
    for (std::size_t index = 0; index < zeroBlocks; ++index) block(zeros, stored, crc);
    for (int word = 0; word < 3; ++word) putWord(out, 0);
    return out;
}

// The 512-byte ustar header of a file of the given size.
std::string tarHeader(const std::string& name, std::uint64_t size) {
    std::string header(512, '\0');
    name.copy(header.data(), 99);
    std::snprintf(&header[100], 8, "%07o", 0644u);
    std::snprintf(&header[108], 8, "%07o", 0u);
    std::snprintf(&header[116], 8, "%07o", 0u);
    std::snprintf(&header[124], 12, "%011llo", static_cast<unsigned long long>(size));
    std::snprintf(&header[136], 12, "%011o", 0u);
    header[156] = '0';
    std::memcpy(&header[257], "ustar", 6);
    std::memcpy(&header[263], "00", 2);
    std::memset(&header[148], ' ', 8);
    unsigned sum = 0;
    for (const char c : header) sum += static_cast<unsigned char>(c);
    std::snprintf(&header[148], 7, "%06o", sum);
    return header;
}

void writeData(const fs::path& path, const Data& data) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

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
    fs::path craftedArchive(const std::vector<std::pair<std::string, std::string>>& entries, mode_t mode = 0644) {
        std::vector<char> tar(1 << 20);
        size_t used = 0;
        archive* writer = archive_write_new();
        archive_write_set_format_pax_restricted(writer);
        archive_write_open_memory(writer, tar.data(), tar.size(), &used);
        for (const auto& [path, link] : entries) {
            archive_entry* entry = archive_entry_new();
            archive_entry_set_pathname(entry, path.c_str());
            archive_entry_set_perm(entry, mode);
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
    // Empty input, and a header cut short, are no archive either (the first
    // reached memcpy with a null source).
    EXPECT_EQ(caseOf([&] { Archive::extractArchive(Data{}); }), Case::compressionStreamInit);
    EXPECT_EQ(caseOf([&] { Archive::extractArchive(Data(unknown.begin(), unknown.begin() + 3)); }), Case::compressionStreamInit);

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

TEST_F(ArchiveTest, ExtractedItemsAreNeitherSetIdNorWritableByOthers) {
    const auto file = craftedArchive({{"Tool/run", ""}}, 06777);
    Archive::extractDirectory(file.string(), (root_ / "out").string());
    EXPECT_EQ(permissions(root_ / "out/Tool/run"), 0755u);
}

// Whatever its limits stop, an extraction fails as a refusal and leaves
// neither output nor temporary items: a stream of 85 KB expands to 2 GiB.
TEST_F(ArchiveTest, ExtractionStopsAtItsSizeAndExpansionLimits) {
    const auto refusal = [](const std::function<void()>& body) {
        std::string reason;
        EXPECT_EQ(caseOf(body, &reason), Case::process);
        return reason;
    };
    const auto contains = [](const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    };
    const Data bomb = expandingStream("", 33);
    ASSERT_LT(bomb.size(), 200'000u);
    writeData(root_ / "bomb.z", bomb);
    EXPECT_PRED2(contains, refusal([&] { Archive::extractArchive(bomb); }), "Refusing archive: it expands more than 1000 times");
    EXPECT_PRED2(contains, refusal([&] { Archive::extractFile((root_ / "bomb.z").string(), (root_ / "bomb").string()); }),
                 "expands more than 1000 times");
    EXPECT_EQ(tree(root_), (std::set<std::string>{"bomb.z"}));

    // The caller's size limit, on a file that does not expand much.
    std::string text;
    for (int i = 0; i < 300000; ++i) text += std::to_string(std::int64_t{i} * 7919 % 100003) + ",";
    writeFile(root_ / "data.csv", text);
    Archive::compress((root_ / "data.csv").string(), (root_ / "data.z").string(), CompressionAlgorithm::zstd);
    const Archive::ExtractionLimits small{.maximumSize = 1 << 20};
    EXPECT_PRED2(contains, refusal([&] { Archive::extractArchive(readFile(root_ / "data.z"), std::nullopt, small); }),
                 "its output exceeds the limit of 1048576 bytes");
    EXPECT_PRED2(contains,
                 refusal([&] {
                     Archive::extractFile((root_ / "data.z").string(), (root_ / "data.out").string(), std::nullopt, small);
                 }),
                 "exceeds the limit");
    EXPECT_EQ(Archive::extractArchive(readFile(root_ / "data.z")).size(), text.size());

    // A folder archive: a member declaring 2 GiB is over the default size
    // limit before anything is written; under a larger limit the expansion
    // stops it.
    writeData(root_ / "folder.z", expandingStream(tarHeader("Big/zeros", std::uint64_t{2} << 30), 33));
    const auto destination = root_ / "dest";
    writeFile(destination / "keep.txt", "mine");
    EXPECT_PRED2(contains, refusal([&] { Archive::extractDirectory((root_ / "folder.z").string(), destination.string()); }),
                 "exceeds the limit of 1073741824 bytes");
    EXPECT_EQ(tree(destination), (std::set<std::string>{"keep.txt"}));
    EXPECT_PRED2(contains,
                 refusal([&] {
                     Archive::extractDirectory((root_ / "folder.z").string(), destination.string(), std::nullopt,
                                               {.maximumSize = std::uint64_t{4} << 30});
                 }),
                 "expands more than 1000 times");
    EXPECT_EQ(tree(destination), (std::set<std::string>{"keep.txt"}));
}
