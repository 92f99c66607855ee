#include "core/boundary/utf8.h"

#include <algorithm>
#include <cstdint>

namespace core {

// On x86-64 Linux, is_valid_utf8 and utf8_char_count are also built for AVX2 (twice the vector
// width of the baseline), and the build that the processor can run is chosen at load time.
// Not under ThreadSanitizer: the load-time choice runs during relocation, before the
// sanitizer's runtime is ready, and the program would crash at start.
#if defined(__SANITIZE_THREAD__)
#define VELMORANT_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORANT_THREAD_SANITIZER 1
#endif
#endif
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && \
    !defined(VELMORANT_THREAD_SANITIZER)
#define VELMORANT_WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define VELMORANT_WITH_AVX2_CLONE
#endif

namespace {

// The length (2 to 4) of the well-formed character that starts with the byte ≥ 0x80 at `p`,
// or 0 when the bytes from `p` to `end` do not start with one.
std::size_t multibyte_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = *p;
  std::size_t extra = 0;
  // The allowed range of the second byte narrows for the first bytes that could otherwise
  // start an overlong form, a surrogate or a value above U+10FFFF.
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;  // a continuation byte, C0/C1 or F5..FF as first byte
  }
  if (static_cast<std::size_t>(end - p) <= extra) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  return extra + 1;
}

}  // namespace

VELMORANT_WITH_AVX2_CLONE bool is_valid_utf8(std::string_view text) {
  // A note's whole text is checked on every keystroke, and most of it is ASCII: the bytes are
  // first taken kBlock at a time, a block passing at once when no byte has its top bit set (an
  // OR across the block, a shape compilers turn into vector code). The first block that fails,
  // and whatever part of the text is shorter than a block, is walked a character at a time
  // with the strict rules; then the blocks resume where that walk ended.
  constexpr std::size_t kBlock = 64;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    while (static_cast<std::size_t>(end - p) >= kBlock) {
      unsigned char any = 0;
      for (std::size_t i = 0; i < kBlock; ++i) any = static_cast<unsigned char>(any | p[i]);
      if (any >= 0x80) break;
      p += kBlock;
    }
    const auto* stop = p + std::min(static_cast<std::size_t>(end - p), kBlock);
    while (p < stop) {
      if (*p < 0x80) {
        ++p;
        continue;
      }
      const std::size_t length = multibyte_length(p, end);
      if (length == 0) return false;
      p += length;  // may pass `stop`, never `end`
    }
  }
  return true;
}

VELMORANT_WITH_AVX2_CLONE std::size_t utf8_char_count(std::string_view text) {
  // Counts the continuation bytes (10xxxxxx) and subtracts them from the size. A whole note's
  // text is counted on every keystroke, so the bytes are taken kLanes at a time, each lane
  // summing in one byte for at most kRounds blocks before the lanes are added up: a shape that
  // compilers turn into vector code without widening every byte to a word.
  constexpr std::size_t kLanes = 64;
  constexpr std::size_t kRounds = 255;
  // As a signed byte, a continuation byte (0x80..0xBF) is -128..-65: one compare.
  const auto is_continuation = [](signed char c) { return c < -0x40; };
  const auto* p = reinterpret_cast<const signed char*>(text.data());
  std::size_t left = text.size();
  std::size_t continuation = 0;
  while (left >= kLanes) {
    const std::size_t rounds = std::min(left / kLanes, kRounds);
    unsigned char lanes[kLanes] = {};
    for (std::size_t r = 0; r < rounds; ++r, p += kLanes) {
      for (std::size_t j = 0; j < kLanes; ++j) {
        lanes[j] = static_cast<unsigned char>(lanes[j] + is_continuation(p[j]));
      }
    }
    for (const unsigned char lane : lanes) continuation += lane;
    left -= rounds * kLanes;
  }
  for (; left > 0; --left, ++p) {
    if (is_continuation(*p)) ++continuation;
  }
  return text.size() - continuation;
}

}  // namespace core
