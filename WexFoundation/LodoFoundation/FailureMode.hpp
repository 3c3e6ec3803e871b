#pragma once

namespace LodoFoundation {

// How an operation over many items treats a failure on one of them.
enum class FailureMode {
    open,   // reported as a warning; the operation goes on with the next item
    closed, // ends the operation and reaches the caller
};

} // namespace LodoFoundation
