// Symbols database files: every format with every compression, the lists and
// indexes derived at load, formats and compressions named wrongly, crafted
// files, and the atomic write.

#include "SymbolFixtures.hpp"

#include "WexBase/Error.hpp"
#include "WexBase/ValueFormatError.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Symbols/DataCompression.hpp"
#include "WexFoundation/Symbols/SymbolsFiles.hpp"
#include "WexFoundation/Symbols/WexSymbolsDatabase.hpp"
#include "platform/compression/Compression.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace WexFoundation;
using namespace SymbolFixtures;
using Format = WexSymbolsDatabase::Format;
using Compression = WexSymbolsCompressionAlgorithm;

namespace {

std::vector<WexSymbolCategory> sampleCategories() {
    const auto heart = symbol({.id = "heart.fill", .categories = {"health"}, .keywords = {"heart.fill", "love"}});
    const auto lock = symbol({.id = "lock", .categories = {"objects"}, .restriction = "Dovez only"});
    const auto future = symbol({.id = "future.circle", .categories = {"objects"}, .macOS = runningPlus(1)});
    const auto today = symbol({.id = "today", .categories = {"objects"}, .macOS = runningPlus(0)});
    return {category("all", {heart, lock, future, today}), category("health", {heart}),
            category("objects", {lock, future, today}), category("empty", {})};
}

WexBase::Data fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return WexBase::Data(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, const WexBase::Data& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

class SymbolsDatabaseFiles : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

    std::shared_ptr<const WexSymbolsDatabase> writtenAndLoaded(const std::vector<WexSymbolCategory>& categories) {
        WexSymbolsDatabase::write(categories, file("db"), Format::json, Compression::none);
        return WexSymbolsDatabase::load(file("db"), Format::json, Compression::none);
    }

    WexTesting::TemporaryFolder folder_;
};

} // namespace

TEST(WexSymbolsDatabaseFormat, RawValuesAndOrder) {
    EXPECT_EQ(rawValue(Format::prettyJSON), "pretty-json");
    EXPECT_EQ(fromRawValue<Format>("bplist"), Format::bplist);
    EXPECT_FALSE(fromRawValue<Format>("JSON"));
    EXPECT_FALSE(fromRawValue<Format>("prettyJSON"));
    const auto all = allCases<Format>();
    EXPECT_EQ(std::vector(all.begin(), all.end()),
              (std::vector{Format::json, Format::prettyJSON, Format::plist, Format::bplist}));
}

TEST_F(SymbolsDatabaseFiles, EveryFormatWithEveryCompressionRoundTrips) {
    const auto categories = sampleCategories();
    for (const auto format : allCases<Format>()) {
        for (const auto compression : allCases<Compression>()) {
            SCOPED_TRACE(std::string(rawValue(format)) + " " + std::string(rawValue(compression)));
            const auto path = file(std::string(rawValue(format)) + "." + std::string(rawValue(compression)));
            const auto written = WexSymbolsDatabase::write(categories, path, format, compression);
            EXPECT_EQ(fileBytes(path), written.compressedData);
            EXPECT_EQ(wf_decompressed(written.compressedData, compression, 128), written.data);
            if (compression == Compression::none) {
                EXPECT_EQ(written.compressedData, written.data);
            } else {
                EXPECT_NE(written.compressedData, written.data);
            }
            const auto database = WexSymbolsDatabase::load(path, format, compression);
            EXPECT_EQ(database->categories(), categories);
            EXPECT_EQ(database->container().version, 1);
        }
    }
}

TEST_F(SymbolsDatabaseFiles, FormatsWriteWhatTheyNameAndReadTheirSibling) {
    const auto categories = sampleCategories();
    const auto compact = WexSymbolsDatabase::write(categories, file("a"), Format::json, Compression::none).data;
    const auto pretty = WexSymbolsDatabase::write(categories, file("b"), Format::prettyJSON, Compression::none).data;
    const auto xml = WexSymbolsDatabase::write(categories, file("c"), Format::plist, Compression::none).data;
    const auto binary = WexSymbolsDatabase::write(categories, file("d"), Format::bplist, Compression::none).data;
    EXPECT_EQ(std::count(compact.begin(), compact.end(), '\n'), 0);
    EXPECT_GT(std::count(pretty.begin(), pretty.end(), '\n'), 10);
    EXPECT_EQ(std::string(xml.begin(), xml.begin() + 5), "<?xml");
    EXPECT_EQ(std::string(binary.begin(), binary.begin() + 8), "bplist00");
    // Each JSON loads as the other, each property list as the other.
    EXPECT_EQ(WexSymbolsDatabase::load(file("a"), Format::prettyJSON, Compression::none)->categories(), categories);
    EXPECT_EQ(WexSymbolsDatabase::load(file("b"), Format::json, Compression::none)->categories(), categories);
    EXPECT_EQ(WexSymbolsDatabase::load(file("c"), Format::bplist, Compression::none)->categories(), categories);
    EXPECT_EQ(WexSymbolsDatabase::load(file("d"), Format::plist, Compression::none)->categories(), categories);
}

TEST_F(SymbolsDatabaseFiles, WrongFormatOrCompressionFailsToLoad) {
    const auto categories = sampleCategories();
    WexSymbolsDatabase::write(categories, file("json"), Format::json, Compression::none);
    WexSymbolsDatabase::write(categories, file("plist"), Format::plist, Compression::none);
    WexSymbolsDatabase::write(categories, file("lzfse"), Format::bplist, Compression::lzfse);
    EXPECT_THROW(WexSymbolsDatabase::load(file("json"), Format::plist, Compression::none), WexBase::ValueFormatError);
    EXPECT_THROW(WexSymbolsDatabase::load(file("plist"), Format::json, Compression::none), WexBase::ValueFormatError);
    EXPECT_THROW(WexSymbolsDatabase::load(file("lzfse"), Format::bplist, Compression::none),
                 WexBase::ValueFormatError);
    for (const auto compression : {Compression::lz4, Compression::zlib, Compression::lzma, Compression::lzfse}) {
        EXPECT_ANY_THROW(WexSymbolsDatabase::load(file("json"), Format::json, compression)) << rawValue(compression);
    }
    EXPECT_THROW(WexSymbolsDatabase::load(file("missing"), Format::json, Compression::none), WexBase::Error);
}

TEST_F(SymbolsDatabaseFiles, ContainerKeysAreRequiredAndVersionIsNotChecked) {
    const auto load = [&](const std::string& json) {
        writeBytes(file("x"), WexBase::Data(json.begin(), json.end()));
        return WexSymbolsDatabase::load(file("x"), Format::json, Compression::none);
    };
    EXPECT_EQ(load(R"({"version":7,"categories":[],"extra":true})")->container().version, 7);
    EXPECT_THROW(load(R"({"version":1})"), Coding::DecodingError);
    EXPECT_THROW(load(R"({"categories":[]})"), Coding::DecodingError);
    EXPECT_THROW(load(R"({"version":"1","categories":[]})"), Coding::DecodingError);
}

TEST_F(SymbolsDatabaseFiles, ListsAndIndexesComeFromTheFirstAllCategory) {
    const auto database = writtenAndLoaded(sampleCategories());
    EXPECT_EQ(ids(database->allSymbols()), (std::vector<std::string>{"heart.fill", "lock", "future.circle", "today"}));
    // Newer than the running system: not available; exactly the running version: available.
    EXPECT_EQ(ids(database->availableSymbols()), (std::vector<std::string>{"heart.fill", "lock", "today"}));
    EXPECT_EQ(ids(database->unrestrictedSymbols()),
              (std::vector<std::string>{"heart.fill", "future.circle", "today"}));
    ASSERT_TRUE(database->symbol("lock"));
    EXPECT_EQ(database->symbol("lock")->restriction, "Dovez only");
    EXPECT_FALSE(database->symbol("Lock"));
    ASSERT_TRUE(database->category("empty"));
    EXPECT_TRUE(database->category("empty")->symbols.empty());
    EXPECT_FALSE(database->category("nosuch"));
}

TEST_F(SymbolsDatabaseFiles, WithoutAllCategoryTheSymbolListsAreEmpty) {
    const auto database = writtenAndLoaded({category("health", {symbol({.id = "heart"})})});
    EXPECT_TRUE(database->allSymbols().empty());
    EXPECT_TRUE(database->availableSymbols().empty());
    EXPECT_TRUE(database->unrestrictedSymbols().empty());
    EXPECT_FALSE(database->symbol("heart"));
    ASSERT_TRUE(database->category("health"));
    EXPECT_EQ(database->categories().size(), 1U);
}

TEST_F(SymbolsDatabaseFiles, DuplicatesKeepTheFirstAllListAndTheLaterIndexEntry) {
    const auto first = symbol({.id = "dup", .keywords = {"first"}});
    const auto second = symbol({.id = "dup", .keywords = {"second"}});
    const auto database =
        writtenAndLoaded({category("all", {first, second}), category("all", {symbol({.id = "other"})})});
    EXPECT_EQ(ids(database->allSymbols()), (std::vector<std::string>{"dup", "dup"}));
    ASSERT_TRUE(database->symbol("dup"));
    EXPECT_EQ(database->symbol("dup")->keywords, std::vector<std::string>{"second"});
    ASSERT_TRUE(database->category("all"));
    EXPECT_EQ(ids(database->category("all")->symbols), std::vector<std::string>{"other"});
}

TEST_F(SymbolsDatabaseFiles, CraftedFilesGiveClearErrors) {
    // A file over the limit is refused before it is read.
    {
        std::ofstream big(file("big"), std::ios::binary);
        big.seekp(static_cast<std::streamoff>(WexSymbolsDatabase::kMaximumFileSize));
        big.put('x');
    }
    EXPECT_THROW(WexSymbolsDatabase::load(file("big"), Format::json, Compression::none), WexBase::Error);
    // A small stream that decompresses to more than the limit stops at the limit.
    const WexBase::Data zeros(4096, 0);
    const auto bomb = wf_compressed(zeros, Compression::zlib, 128);
    EXPECT_THROW(wf_decompressed(bomb, Compression::zlib, 128, 4095), platform::compression::CompressionError);
    EXPECT_EQ(wf_decompressed(bomb, Compression::zlib, 128, 4096), zeros);
    EXPECT_THROW(wf_decompressed(zeros, Compression::none, 128, 100), platform::compression::CompressionError);
    // A cut stream and a stream declaring a huge block fail without a partial result.
    auto cut = WexSymbolsDatabase::write(sampleCategories(), file("cut"), Format::bplist, Compression::lzfse)
                   .compressedData;
    cut.resize(cut.size() / 2);
    writeBytes(file("cut"), cut);
    EXPECT_THROW(WexSymbolsDatabase::load(file("cut"), Format::bplist, Compression::lzfse),
                 platform::compression::CompressionError);
    // "bvx-" raw block declaring 0x7fffffff bytes, followed by four bytes only.
    const WexBase::Data huge = {'b', 'v', 'x', '-', 0xff, 0xff, 0xff, 0x7f, 1, 2, 3, 4};
    writeBytes(file("huge"), huge);
    EXPECT_THROW(WexSymbolsDatabase::load(file("huge"), Format::bplist, Compression::lzfse),
                 platform::compression::CompressionError);
    // "bv41" LZ4 block declaring 0x7fffffff decoded bytes from an 8-byte payload.
    const WexBase::Data lz4 = {'b', 'v', '4', '1', 0xff, 0xff, 0xff, 0x7f, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    writeBytes(file("lz4"), lz4);
    EXPECT_THROW(WexSymbolsDatabase::load(file("lz4"), Format::bplist, Compression::lz4),
                 platform::compression::CompressionError);
    // A property list nesting deeper than any container.
    std::string deep;
    for (int i = 0; i < 2000; ++i) deep += "[";
    writeBytes(file("deep"), WexBase::Data(deep.begin(), deep.end()));
    EXPECT_THROW(WexSymbolsDatabase::load(file("deep"), Format::json, Compression::none), WexBase::ValueFormatError);
}

TEST_F(SymbolsDatabaseFiles, WriteReplacesTheFileAtomically) {
    writeBytes(file("db"), WexBase::Data{'o', 'l', 'd'});
    const auto written = WexSymbolsDatabase::write(sampleCategories(), file("db"), Format::json, Compression::none);
    EXPECT_EQ(fileBytes(file("db")), written.compressedData);
    // Only the database is left in the folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
    struct stat status {};
    ASSERT_EQ(::stat(file("db").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644U);
}

TEST_F(SymbolsDatabaseFiles, AFailedWriteLeavesTheDestinationAsItWas) {
    const WexBase::Data old{'o', 'l', 'd'};
    writeBytes(file("db"), old);
    // Encoding fails: text that is not UTF-8.
    for (const auto format : allCases<Format>()) {
        EXPECT_THROW(WexSymbolsDatabase::write({category("bad\xff", {})}, file("db"), format, Compression::lzfse),
                     WexBase::ValueFormatError);
        EXPECT_EQ(fileBytes(file("db")), old);
    }
    // The file cannot be made: a missing folder, a folder without write permission.
    EXPECT_THROW(WexSymbolsDatabase::write(sampleCategories(), file("missing") / "db", Format::json, Compression::none),
                 WexBase::Error);
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::access(folder_.path().c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_THROW(WexSymbolsDatabase::write(sampleCategories(), file("db"), Format::json, Compression::none),
                     WexBase::Error);
        EXPECT_EQ(fileBytes(file("db")), old);
    }
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
}
