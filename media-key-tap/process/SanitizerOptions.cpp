// The agent's sandbox shapes what the sanitizers can do in it:
// - It makes the process undumpable, and LeakSanitizer cannot stop an
//   undumpable process to look for leaks when it returns from main: it would
//   fail the exit. Sanitized builds leave the leak check out; address and
//   undefined-behaviour checks still run.
// - It refuses execve, so the external symbolizer cannot start, and a report
//   would end after its first lines. Reports give module offsets instead,
//   for symbolizing afterwards against the same build.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXLO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WEXLO_ADDRESS_SANITIZER 1
#endif

#if defined(WEXLO_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "detect_leaks=0:symbolize=0"; }
#endif
