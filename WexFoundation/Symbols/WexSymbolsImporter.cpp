#include "WexFoundation/Symbols/WexSymbolsImporter.hpp"

#include "WexBase/ValuePropertyList.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/Symbols/StringsFile.hpp"
#include "WexFoundation/Symbols/SymbolsFiles.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

namespace WexFoundation {

namespace fs = std::filesystem;

namespace {

// A path as messages show it: absolute, without "." or ".." or a trailing "/".
std::string shown(const fs::path& path) {
    auto text = fs::absolute(path).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// A bundle's resources: Contents/Resources when it has that folder, else the bundle folder.
fs::path resourceFolder(const fs::path& bundle) {
    std::error_code error;
    const auto contents = bundle / "Contents" / "Resources";
    return fs::is_directory(contents, error) ? contents : bundle;
}

std::optional<fs::path> resource(const fs::path& bundle, const std::string& name, const std::string& extension) {
    const auto path = resourceFolder(bundle) / (name + "." + extension);
    std::error_code error;
    if (!fs::exists(path, error)) return std::nullopt;
    return path;
}

fs::path requiredResource(const fs::path& bundle, const std::string& name, const std::string& extension) {
    if (auto path = resource(bundle, name, extension)) return *path;
    throw WexSymbolsImporter::ImportError("Couldn't find " + name + "." + extension + " in bundle at " + shown(bundle));
}

bool isBundle(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

template <class T>
T decodedPropertyList(const fs::path& path) {
    return Coding::fromValue<T>(
        WexBase::ValuePropertyList::read(readFileWithLimit(path, WexSymbolsImporter::kMaximumFileSize)));
}

template <class Map>
const typename Map::mapped_type* entry(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

constexpr std::string_view kTitlePrefix = WexSymbolCategory::localizedStringKeyPrefix;

// A dictionary whose values are all texts.
bool isTextTable(const WexBase::Value& value) {
    const auto* table = value.dictionaryValue();
    return table != nullptr &&
           std::all_of(table->begin(), table->end(), [](const auto& entry) { return entry.value.stringValue(); });
}

} // namespace

WexSymbolsImporter::WexSymbolsImporter(const fs::path& bundlePath) {
    if (!isBundle(bundlePath)) throw ImportError("Couldn't open bundle at " + shown(bundlePath));
    inputBundle_ = bundlePath;
    const auto glyphs = resource(inputBundle_, "CoreGlyphs", "bundle");
    if (!glyphs) throw ImportError("Couldn't find CoreGlyphs bundle in resources for bundle at " + shown(bundlePath));
    if (!isBundle(*glyphs)) throw ImportError("Couldn't open CoreGlyphs bundle at " + shown(*glyphs));
    coreGlyphsBundle_ = *glyphs;
    categoriesPlist_ = requiredResource(coreGlyphsBundle_, "categories", "plist");
    availabilityPlist_ = requiredResource(coreGlyphsBundle_, "name_availability", "plist");
    symbolCategoriesPlist_ = requiredResource(coreGlyphsBundle_, "symbol_categories", "plist");
    symbolOrderPlist_ = requiredResource(coreGlyphsBundle_, "symbol_order", "plist");
    symbolSearchPlist_ = requiredResource(coreGlyphsBundle_, "symbol_search", "plist");
    symbolRestrictionsStrings_ = requiredResource(coreGlyphsBundle_, "symbol_restrictions", "strings");
    locTable_ = requiredResource(inputBundle_, "Localizable", "loctable");
}

WexSymbolsImporter::Result WexSymbolsImporter::performImport(bool includeLocTable) const {
    using TextLists = std::map<std::string, std::vector<std::string>>;
    const auto availability = decodedPropertyList<NameAvailability>(availabilityPlist_);
    const auto order = decodedPropertyList<std::vector<std::string>>(symbolOrderPlist_);
    const auto search = decodedPropertyList<TextLists>(symbolSearchPlist_);
    const auto restrictions = Coding::fromValue<std::map<std::string, std::string>>(
        StringsFile::parse(readFileWithLimit(symbolRestrictionsStrings_, kMaximumFileSize)));
    const auto symbolCategories = decodedPropertyList<TextLists>(symbolCategoriesPlist_);

    Result result;
    if (includeLocTable) result.locTable = loadLocTable();

    std::vector<WexSymbol> records;
    for (const auto& name : order) {
        const auto* release = entry(availability.symbols, name);
        const auto* versions = release ? entry(availability.yearToRelease, *release) : nullptr;
        const auto version = [&](const char* platform) { return versions ? entry(*versions, platform) : nullptr; };
        const auto *iOS = version("iOS"), *tvOS = version("tvOS"), *macOS = version("macOS"),
                   *watchOS = version("watchOS");
        if (!iOS || !tvOS || !macOS || !watchOS) {
            const std::string line = "WARN: Couldn't find availability information for " + name + "\n";
            std::fwrite(line.data(), 1, line.size(), stderr);
            continue;
        }
        std::vector<std::string> keywords{name};
        if (const auto* extra = entry(search, name)) keywords.insert(keywords.end(), extra->begin(), extra->end());
        const auto* restriction = entry(restrictions, name);
        const auto* categories = entry(symbolCategories, name);
        records.emplace_back(name, restriction ? std::optional(*restriction) : std::nullopt,
                             WexSymbol::Availability{.iOS = *iOS, .tvOS = *tvOS, .macOS = *macOS, .watchOS = *watchOS},
                             categories ? *categories : std::vector<std::string>{}, std::move(keywords));
    }

    for (const auto& map : decodedPropertyList<std::vector<std::map<std::string, std::string>>>(categoriesPlist_)) {
        const auto* key = entry(map, "key");
        const auto* icon = entry(map, "icon");
        if (!key || !icon) continue;
        WexSymbolCategory category{.id = *key, .iconName = *icon, .symbols = {}};
        if (*key == "all") {
            category.symbols = records;
        } else {
            for (const auto& record : records) {
                const auto* listed = entry(symbolCategories, record.id);
                if (listed && std::find(listed->begin(), listed->end(), *key) != listed->end()) {
                    category.symbols.push_back(record);
                }
            }
        }
        result.categories.push_back(std::move(category));
    }
    result.stats = {.symbolCount = std::int64_t(records.size()), .categoryCount = std::int64_t(result.categories.size())};
    return result;
}

WexBase::Value WexSymbolsImporter::loadLocTable() const {
    WexBase::Value table = WexBase::ValuePropertyList::read(readFileWithLimit(locTable_, kMaximumFileSize));
    auto* languages = table.dictionaryValue();
    if (languages == nullptr) throw ImportError("Invalid property list at " + shown(locTable_));
    for (const auto& language : languages->keys()) {
        if (language == "LocProvenance") continue;
        auto& strings = (*languages)[language];
        if (!isTextTable(strings)) continue;
        WexBase::Value::Dictionary titles;
        for (const auto& [key, text] : *strings.dictionaryValue()) {
            if (key.starts_with(kTitlePrefix)) titles.set(key, text);
        }
        strings = WexBase::Value(std::move(titles));
    }
    return table;
}

} // namespace WexFoundation
