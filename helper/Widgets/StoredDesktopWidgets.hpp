#pragma once

// Whether the widget host has widgets to show, read from its store
// ("widgets.json" in the configuration folder) before it is started: the
// helper starts the host at its own start only when it has, and otherwise
// once the widgets are asked for.
//
// GUARANTEES
// - false only for a store that holds a list of no widgets ({"instances": []});
// - true for no store yet (the host places a new user's first widgets), for
//   any entry (the host judges what it can show), and for a file that is not
//   that form or cannot be read (the host moves it aside and says so).
//
//   if (hasStoredDesktopWidgets(storedDesktopWidgetsFile())) host.start();

#include <filesystem>

namespace WexloHelper {

// The widget host's store of this user.
std::filesystem::path storedDesktopWidgetsFile();
bool hasStoredDesktopWidgets(const std::filesystem::path& file);

} // namespace WexloHelper
