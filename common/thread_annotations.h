// Clang's thread-safety annotations, so that the compiler checks which lock
// guards what: a clang build with -Wthread-safety rejects an access to a
// guarded member without its lock. Other compilers see nothing. The lock
// they describe is common/recursive_mutex.h. Installed with the headers:
// every name carries the LOGTOOL_ prefix, so that a program with
// annotation macros of its own can include this one beside them.
#pragma once

#if defined(__clang__)
#define LOGTOOL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define LOGTOOL_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define LOGTOOL_CAPABILITY(name) LOGTOOL_THREAD_ANNOTATION(capability(name))
// A class that holds a lock for its own lifetime.
#define LOGTOOL_SCOPED_CAPABILITY LOGTOOL_THREAD_ANNOTATION(scoped_lockable)
// A member read and written only with the lock held.
#define LOGTOOL_GUARDED_BY(lock) LOGTOOL_THREAD_ANNOTATION(guarded_by(lock))
// A pointer member whose target is read and written only with the lock held.
#define LOGTOOL_PT_GUARDED_BY(lock) LOGTOOL_THREAD_ANNOTATION(pt_guarded_by(lock))
// A function that its caller calls with the lock held.
#define LOGTOOL_REQUIRES(...) LOGTOOL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that its caller calls without the lock (it takes the lock).
#define LOGTOOL_EXCLUDES(...) LOGTOOL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function that returns with the lock held, or that releases it.
#define LOGTOOL_ACQUIRE(...) LOGTOOL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define LOGTOOL_RELEASE(...) LOGTOOL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock only when it returns this value.
#define LOGTOOL_TRY_ACQUIRE(...) LOGTOOL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function whose body the analysis cannot follow; say why at each use.
#define LOGTOOL_NO_THREAD_SAFETY_ANALYSIS LOGTOOL_THREAD_ANNOTATION(no_thread_safety_analysis)
