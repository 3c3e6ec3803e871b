#pragma once

// What an operation over many items does when one of them fails: `closed`
// stops at once with that failure, `open` reports it and goes on.

namespace LodoFoundation {

enum class FailureMode { open, closed };

} // namespace LodoFoundation
