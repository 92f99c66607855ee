// The heap settings of the application's start-up, and of the benchmarks that measure a
// keystroke under them.
//
// Every keystroke carries the note's whole text through the core and back as a render command.
// With glibc's defaults each multi-megabyte copy is mmapped, or trimmed back to the system when
// freed, and its pages fault in again on the next keystroke; keeping freed blocks in the heap
// makes a keystroke cost a few copies of the text. Blocks up to 32 MiB (where glibc's own
// adaptive threshold stops on 64-bit) come from the heap rather than from mmap, and up to 64 MiB
// of free heap top stays mapped. Both settings are needed: either one turns off glibc's
// self-adjusting threshold. They last for the rest of the process.
#pragma once

#include <malloc.h>

namespace core {

inline constexpr int kKeptMmapThreshold = 32 << 20;
inline constexpr int kKeptTrimThreshold = 64 << 20;

// Applies both settings; false when the allocator refuses either (a sanitizer's takes none),
// which only costs speed.
inline bool keep_freed_heap_for_reuse() {
  const bool mmap_set = mallopt(M_MMAP_THRESHOLD, kKeptMmapThreshold) == 1;
  const bool trim_set = mallopt(M_TRIM_THRESHOLD, kKeptTrimThreshold) == 1;
  return mmap_set && trim_set;
}

}  // namespace core
