#pragma once

// Moves a file or folder to the user's home trash, in the freedesktop.org
// trash layout: <data home>/Trash/files/<name> with its
// record <data home>/Trash/info/<name>.trashinfo (the former path,
// percent-encoded, and the deletion time), where file managers show it and
// can put it back.
//
// GUARANTEES
// - The record is created first, with O_EXCL, which reserves the name
//   against other processes; then the item is renamed in. A name already
//   taken gets " 2", " 3" ... before its extension-less end.
// - Nothing is copied: an item on another file system than the trash
//   answers false and stays where it was (no record is left either).
// - Any failure answers false and leaves the item where it was.
//
//   if (!platform::posix::moveToTrash(folder)) log("could not trash");

#include <filesystem>

namespace platform::posix {

// The home trash: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path homeTrashFolder();

// Moves `item` into the trash at `trash` (the home trash when empty).
bool moveToTrash(const std::filesystem::path& item, const std::filesystem::path& trash = {});

} // namespace platform::posix
