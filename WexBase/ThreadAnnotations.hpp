#pragma once

// Clang thread-safety attributes (checked with -Wthread-safety); they expand
// to nothing on other compilers.
//
//   class Counter {
//       WexBase::UnfairLock lock_;
//       int value_ WEX_GUARDED_BY(lock_) = 0;
//   };

#if defined(__clang__)
#define WEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define WEX_THREAD_ANNOTATION(x)
#endif

#define WEX_CAPABILITY(name) WEX_THREAD_ANNOTATION(capability(name))
#define WEX_SCOPED_CAPABILITY WEX_THREAD_ANNOTATION(scoped_lockable)
#define WEX_GUARDED_BY(lock) WEX_THREAD_ANNOTATION(guarded_by(lock))
#define WEX_PT_GUARDED_BY(lock) WEX_THREAD_ANNOTATION(pt_guarded_by(lock))
#define WEX_REQUIRES(...) WEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define WEX_EXCLUDES(...) WEX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define WEX_ACQUIRE(...) WEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define WEX_RELEASE(...) WEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define WEX_REQUIRES_SHARED(...) WEX_THREAD_ANNOTATION(requires_shared_capability(__VA_ARGS__))
#define WEX_ACQUIRE_SHARED(...) WEX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define WEX_RELEASE_SHARED(...) WEX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define WEX_RELEASE_GENERIC(...) WEX_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
#define WEX_TRY_ACQUIRE(...) WEX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define WEX_RETURN_CAPABILITY(x) WEX_THREAD_ANNOTATION(lock_returned(x))
#define WEX_NO_THREAD_SAFETY_ANALYSIS WEX_THREAD_ANNOTATION(no_thread_safety_analysis)
