#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/ascii_scan.h"

namespace bm::json {

// How many leading bytes of [p, p + n) a JSON string holds as they are and
// that are certainly well formed: plain ASCII (no '"', no '\\', nothing below
// 0x20) and whole two-byte UTF-8 sequences (Cyrillic, Latin with marks). The
// run ends on a character boundary; the byte after it is a quote, a
// backslash, a control character, the start of a longer sequence or a
// malformed byte, and the caller reads it one at a time. The run may end
// earlier than that (within the last 16 bytes, or where a two-byte sequence
// straddles a block); the caller then goes on byte by byte, so the choice of
// where to stop never changes what a text reads as.
// The last bytes of a text, after the blocks: plain ASCII a word at a time;
// the caller checks what lies beyond ASCII. Kept out of line so that the
// block loop, inlined into its caller, stays small.
[[gnu::noinline]] inline size_t plain_string_tail(const unsigned char* p, size_t n) {
  return ascii::json_plain_run(p, n, true);
}

[[gnu::always_inline]] inline size_t plain_string_run(const unsigned char* p, size_t n) {
#if defined(__SSE2__)
  size_t i = 0;
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i top_control = _mm_set1_epi8(0x1F);
  // Signed views of the byte classes: 0x80..0xBF is -128..-65 (a
  // continuation), 0xC2..0xDF is -62..-33 (the lead of a two-byte sequence).
  const __m128i below_lead = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i above_lead = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i above_continuation = _mm_set1_epi8(static_cast<char>(0xC0));
  while (i + 16 <= n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, top_control), v);
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(special));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    if ((stops | high) == 0) {
      i += 16;
      continue;
    }
    // Plain ASCII up to a stop: the common end of a short text.
    const unsigned before_stop = (stops & (0u - stops)) - 1;
    if (stops != 0 && (high & before_stop) == 0) {
      return i + static_cast<unsigned>(__builtin_ctz(stops));
    }
    const unsigned lead = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, below_lead), _mm_cmplt_epi8(v, above_lead))));
    const unsigned continuation =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, above_continuation)));
    // A high byte that is neither kind, a continuation without its lead just
    // before, a lead without its continuation just after: all need the
    // careful path. A lead in the last byte is judged with the next block.
    const unsigned doubtful =
        (high & ~(lead | continuation)) | ((continuation ^ (lead << 1)) & 0xFFFF);
    const unsigned ends = stops | doubtful;
    if (ends == 0) {
      i += (lead & 0x8000) != 0 ? 15 : 16;
      continue;
    }
    unsigned k = static_cast<unsigned>(__builtin_ctz(ends));
    // A lead just before the end has no continuation in the run.
    if (k > 0 && ((lead >> (k - 1)) & 1) != 0) --k;
    return i + k;
  }
  return i + plain_string_tail(p + i, n - i);
#else
  return ascii::json_plain_run(p, n, true);
#endif
}

}  // namespace bm::json
