#include "testing/GSettingsSchemas.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <cstdlib>
#include <stdexcept>

namespace WexTesting {

void useMemoryGSettings(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& schemaFiles) {
    const auto schemas = folder / "schemas";
    std::filesystem::create_directories(schemas);
    std::filesystem::create_directories(folder / "data");
    for (const auto& file : schemaFiles) {
        std::filesystem::copy_file(file, schemas / file.filename(), std::filesystem::copy_options::overwrite_existing);
    }
    platform::posix::SpawnOptions compile;
    compile.arguments = {"/usr/bin/glib-compile-schemas", schemas.string()};
    const auto result = platform::posix::ChildProcess::run(compile);
    if (!result.status.exited() || result.status.value != 0)
        throw std::runtime_error("glib-compile-schemas failed: " + result.error);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    setenv("GSETTINGS_SCHEMA_DIR", schemas.c_str(), 1);
    setenv("XDG_DATA_DIRS", (folder / "data").c_str(), 1);
}

} // namespace WexTesting
