// The processor's hint for a thread that spins on a memory word: it lets
// a sibling hardware thread run meanwhile and spares power.
#pragma once

inline void SpinPause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
