#pragma once

// Whether this test program runs under a sanitizer. Such a build runs several times slower, so
// checks of how much work keeps up with real time (sung hops scored, for one) only ask that the
// work happened at all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumentedBuild = true;
#else
inline constexpr bool kInstrumentedBuild = false;
#endif
