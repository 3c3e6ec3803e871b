#pragma once

// GSettings for a test program: the memory backend and fixture schemas in
// place of the machine's. GIO reads the schemas once per process, so call it
// before anything touches GSettings (a global test environment does).
//
//   useMemoryGSettings(folder.path(), {fixtures / "org.gnome.desktop.interface.gschema.xml"});

#include <filesystem>
#include <vector>

namespace WexTesting {

// Compiles the schema files into folder/schemas and points GSETTINGS_BACKEND,
// GSETTINGS_SCHEMA_DIR and XDG_DATA_DIRS at them. Throws std::runtime_error
// when glib-compile-schemas fails.
void useMemoryGSettings(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& schemaFiles);

} // namespace WexTesting
