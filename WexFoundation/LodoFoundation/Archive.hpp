#pragma once

// Compressing a file or a folder into one compressed, optionally encrypted
// file, and extracting it again.
//
// Locations are file URLs ("file:///x/y", percent-escapes decoded) or plain
// paths. Formats: a compressed file is the bare compressed stream of its
// bytes; a compressed folder is a tar (pax) archive of the folder, under its
// own name, inside that stream. With a key (16, 24 or 32 bytes) the stream is
// encrypted and authenticated (ArchiveStreams.hpp).
//
// Safety:
//  - Outputs are written to a temporary file (or folder) beside the
//    destination and renamed into place, so a failure leaves nothing
//    half-written; outputs holding decrypted data are readable by the owner
//    only (files 0600, folders 0700).
//  - Folder extraction keeps every entry inside the destination: absolute
//    paths, ".." components, links leading out and hard links to anything
//    but an earlier file of the archive fail the whole extraction; devices,
//    pipes and sockets are skipped; owners, flags and extended attributes are
//    never restored; set-id and sticky bits and write access for group and
//    others are dropped.
//  - Every extraction stops at its limits of total size and of expansion
//    (ExtractionLimits.hpp: the caller's, or the defaults).
//
// Every operation runs on the caller's thread and throws ArchiveError only.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexFoundation/LodoFoundation/ExtractionLimits.hpp"
#include "WexFoundation/LodoFoundation/SymmetricKeys.hpp"
#include "platform/compression/Compression.hpp"

#include <optional>
#include <string_view>

namespace LodoFoundation {

using CompressionAlgorithm = platform::compression::Algorithm;

namespace Archive {

// A file or a folder (chosen by what the source is). Fails with
// remoteURLNotSupported for a non-file URL and fileNotFound for a missing source.
void compress(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
              const std::optional<SymmetricKey>& encryptionKey = std::nullopt);
void compressFile(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
                  const std::optional<SymmetricKey>& encryptionKey = std::nullopt);
// The archive's entries start with the folder's own name.
void compressDirectory(std::string_view source, std::string_view destination, CompressionAlgorithm algorithm,
                       const std::optional<SymmetricKey>& encryptionKey = std::nullopt);

// The algorithm is read from the stream.
void extractFile(std::string_view source, std::string_view destination,
                 const std::optional<SymmetricKey>& encryptionKey = std::nullopt, const ExtractionLimits& limits = {});
// Creates the destination folder (with missing parents) and writes the
// archive's entries into it; other items already there stay.
void extractDirectory(std::string_view source, std::string_view destination,
                      const std::optional<SymmetricKey>& encryptionKey = std::nullopt,
                      const ExtractionLimits& limits = {});

// The contents of a compressed (or encrypted) file held in memory.
WexFoundation::Data extractArchive(const WexFoundation::Data& compressed,
                                   const std::optional<SymmetricKey>& encryptionKey = std::nullopt,
                                   const ExtractionLimits& limits = {});

} // namespace Archive

} // namespace LodoFoundation
