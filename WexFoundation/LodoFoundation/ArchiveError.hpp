#pragma once

// The one error of the archive operations, with a fixed failure reason per
// case. Four cases carry a value: fileNotFound the path, and
// outputDirectoryCreationFailed, encryptionKey and process the underlying
// error, whose description is part of the reason.

#include "WexFoundation/Base.hpp"
#include "WexBase/Error.hpp"

#include <exception>
#include <optional>
#include <string>

namespace LodoFoundation {

class ArchiveError : public WexFoundation::Error {
public:
    enum class Case {
        fileNotFound,
        outputDirectoryCreationFailed,
        encryptionKey,
        process,
        remoteURLNotSupported,
        algorithmNotSpecified,
        readStreamInit,
        writeStreamInit,
        encodeStreamInit,
        extractStreamInit,
        keySetInit,
        sourceDirectoryComponentNotFound,
        compressionStreamInit,
        encryptionStreamInit,
        encryptionContextInit,
    };

    // A case without a value.
    explicit ArchiveError(Case errorCase);
    static ArchiveError fileNotFound(std::string path);
    static ArchiveError outputDirectoryCreationFailed(std::exception_ptr underlying);
    static ArchiveError encryptionKey(std::exception_ptr underlying);
    static ArchiveError process(std::exception_ptr underlying);

    Case errorCase() const { return case_; }
    const std::optional<std::string>& path() const { return path_; }
    std::exception_ptr underlyingError() const { return underlying_; }

    // E.g. File not found: "/x/y". or Processing failed with error: <reason>
    std::string failureReason() const;
    // The failure reason: the error has no description of its own.
    std::string errorDescription() const override { return failureReason(); }
    const char* what() const noexcept override { return reason_.c_str(); }

private:
    ArchiveError(Case errorCase, std::optional<std::string> path, std::exception_ptr underlying);
    Case case_;
    std::optional<std::string> path_;
    std::exception_ptr underlying_;
    std::string reason_;
};

// The description of any caught error: errorDescription() of our errors,
// what() of others.
std::string describe(const std::exception_ptr& error);
std::string describe(const std::exception& error);

} // namespace LodoFoundation
