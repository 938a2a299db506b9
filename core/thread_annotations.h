// Clang's thread-safety attributes as macros (empty elsewhere), so that "guarded by mu_" is a fact
// the compiler checks with -Wthread-safety.
#pragma once

#if defined(__clang__)
// The macros below all expand through this one, so the choice of compiler is made in one place.
#define KESTRAVA_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
// Drops its argument, so annotated code still compiles here, but locking mistakes go unreported.
#define KESTRAVA_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) KESTRAVA_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY KESTRAVA_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) KESTRAVA_THREAD_ATTRIBUTE(guarded_by(x))
// Guards what the pointer points to, whereas GUARDED_BY guards the pointer itself.
#define PT_GUARDED_BY(x) KESTRAVA_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) KESTRAVA_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) KESTRAVA_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
// The caller holds the lock on entry and still on return; ACQUIRE instead takes it inside and
// returns with it held.
#define REQUIRES(...) KESTRAVA_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) KESTRAVA_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define RELEASE(...) KESTRAVA_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) KESTRAVA_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
// The caller must not hold the lock, as suits a method that takes it itself.
#define EXCLUDES(...) KESTRAVA_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) KESTRAVA_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) KESTRAVA_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS KESTRAVA_THREAD_ATTRIBUTE(no_thread_safety_analysis)
