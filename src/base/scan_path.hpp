// The switch between the plain and the vector bodies of a text scan. Every scan with vector
// bodies takes one, so that the tests run each path against the plain one on any machine that
// has it.
#pragma once

namespace korvane {

enum class ScanPath { plain, sse2, avx2 };

// The widest path this machine runs.
inline ScanPath best_scan_path() {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 ? ScanPath::avx2 : ScanPath::sse2;
#else
    return ScanPath::plain;
#endif
}

}  // namespace korvane
