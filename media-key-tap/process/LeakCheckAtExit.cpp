// The agent makes itself undumpable (its sandbox), and LeakSanitizer cannot
// stop an undumpable process to look for leaks when it returns from main:
// it would fail the exit. Sanitized builds of the agent leave the leak check
// out; address and undefined-behaviour checks still run.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WEXLO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WEXLO_ADDRESS_SANITIZER 1
#endif

#if defined(WEXLO_ADDRESS_SANITIZER)
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif
