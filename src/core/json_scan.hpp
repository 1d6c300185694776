// Scanning JSON text sixteen bytes at a time where the processor allows (SSE2), for the paths
// that read or write every line of an agent's output.
#pragma once

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tovrin {

// How many bytes from the start of `s` a JSON string holds as they are: printable ASCII other
// than the quote and the backslash.
inline std::size_t json_plain_length(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Signed, the bytes from 0x80 are below 0x20 too.
    const __m128i low = _mm_set1_epi8(0x20), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        __m128i stop = _mm_or_si128(_mm_cmplt_epi8(v, low),
                                    _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
        if (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(stop)))
            return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    while (i < n && p[i] >= 0x20 && p[i] < 0x80 && p[i] != '"' && p[i] != '\\') ++i;
    return i;
}

}  // namespace tovrin
