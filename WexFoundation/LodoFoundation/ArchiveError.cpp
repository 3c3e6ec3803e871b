#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

namespace LodoFoundation {

namespace {

std::string reasonFor(ArchiveError::Case errorCase, const std::optional<std::string>& path,
                      const std::exception_ptr& underlying) {
    using C = ArchiveError::Case;
    switch (errorCase) {
    case C::fileNotFound: return "File not found: " + LodoFoundation::quoted(path.value_or("")) + ".";
    case C::outputDirectoryCreationFailed:
        return "Output directory creation failed with error: " + describe(underlying);
    case C::encryptionKey: return "Crypto configuration failed with error: " + describe(underlying);
    case C::process: return "Processing failed with error: " + describe(underlying);
    case C::remoteURLNotSupported: return "Only file URLs are supported.";
    case C::algorithmNotSpecified: return "Algorithm must be specified when extracting an encrypted file.";
    case C::readStreamInit: return "Error initializing read stream.";
    case C::writeStreamInit: return "Error initializing write stream.";
    case C::encodeStreamInit: return "Error initializing encode stream.";
    case C::extractStreamInit: return "Error initializing extract stream.";
    case C::keySetInit: return "Error initializing key set.";
    case C::sourceDirectoryComponentNotFound: return "Couldn't find source directory component";
    case C::compressionStreamInit: return "Error initializing compression stream.";
    case C::encryptionStreamInit: return "Error initializing encryption stream.";
    case C::encryptionContextInit: return "Error initializing encryption context.";
    }
    return {};
}

} // namespace

std::string describe(const std::exception& error) {
    if (const auto* ours = dynamic_cast<const WexFoundation::Error*>(&error)) return ours->errorDescription();
    return error.what();
}

std::string describe(const std::exception_ptr& error) {
    if (!error) return "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const WexFoundation::Error& e) {
        return e.errorDescription();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

ArchiveError::ArchiveError(Case errorCase, std::optional<std::string> path, std::exception_ptr underlying)
    : case_(errorCase), path_(std::move(path)), underlying_(std::move(underlying)),
      reason_(reasonFor(case_, path_, underlying_)) {}

ArchiveError::ArchiveError(Case errorCase) : ArchiveError(errorCase, std::nullopt, nullptr) {}

ArchiveError ArchiveError::fileNotFound(std::string path) { return {Case::fileNotFound, std::move(path), nullptr}; }

ArchiveError ArchiveError::outputDirectoryCreationFailed(std::exception_ptr underlying) {
    return {Case::outputDirectoryCreationFailed, std::nullopt, std::move(underlying)};
}

ArchiveError ArchiveError::encryptionKey(std::exception_ptr underlying) {
    return {Case::encryptionKey, std::nullopt, std::move(underlying)};
}

ArchiveError ArchiveError::process(std::exception_ptr underlying) {
    return {Case::process, std::nullopt, std::move(underlying)};
}

std::string ArchiveError::failureReason() const { return reason_; }

} // namespace LodoFoundation
