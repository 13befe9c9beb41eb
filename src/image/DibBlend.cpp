// The constant-alpha blend. The byte mix has four row routines that give the same
// bytes: the formula one byte at a time, a portable one that mixes a 32-bit word
// per step, and SSE2 and AVX2 ones that mix 16 or 32 bytes per step. Which vector
// routine the processor can run is found once, on first use, and only read after.
#include "image/DibBlend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) || defined(__i386__)
#define QUORVIA_X86 1
#include <immintrin.h>
#endif

namespace {

int32_t ClampLevel(int32_t Level)
{
    return std::clamp<int32_t>(Level, 0, 256);
}

// floor((F - S) * Level / 256): the signed product shifted right, which rounds
// toward minus infinity (arithmetic shift; never toward zero, never to nearest).
inline uint8_t MixByte(uint8_t F, uint8_t S, int32_t Level)
{
    return uint8_t(S + ((int32_t(F) - int32_t(S)) * Level >> 8));
}

void RowFormula(uint8_t* d, const uint8_t* f, const uint8_t* s, size_t n, int32_t level)
{
    for (size_t i = 0; i < n; ++i) d[i] = MixByte(f[i], s[i], level);
}

// Two bytes per multiplication: bytes 0 and 2 of a word share one product, bytes
// 1 and 3 another. A negative lower difference borrows from the upper lane; adding
// S back carries that borrow in again, so each byte comes out as the formula says
// for every level from 0 to 256.
inline uint32_t MixWord(uint32_t f, uint32_t s, uint32_t level)
{
    constexpr uint32_t Even = 0x00FF00FFu;
    const uint32_t fe = f & Even, se = s & Even;
    const uint32_t fo = (f >> 8) & Even, so = (s >> 8) & Even;
    const uint32_t even = ((((fe - se) * level) >> 8) + se) & Even;
    const uint32_t odd = ((((fo - so) * level) >> 8) + so) & Even;
    return even | (odd << 8);
}

void RowWord32(uint8_t* d, const uint8_t* f, const uint8_t* s, size_t n, int32_t level)
{
    const uint32_t l = uint32_t(level);
    size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        uint32_t wf, ws;
        std::memcpy(&wf, f + i, 4);
        std::memcpy(&ws, s + i, 4);
        const uint32_t wd = MixWord(wf, ws, l);
        std::memcpy(d + i, &wd, 4);
    }
    RowFormula(d + i, f + i, s + i, n - i, level);
}

#ifdef QUORVIA_X86
// Bytes widened to 16-bit lanes; the difference times Level keeps its low 16 bits,
// whose bits 8..15 are floor((F - S) * Level / 256) modulo 256. Shifted down
// without sign, packed back to bytes and added to S modulo 256, that is exact
// whenever the true result is a byte, as it is for levels 0..256.
__attribute__((target("sse2"))) void RowSse2(uint8_t* d, const uint8_t* f, const uint8_t* s,
                                             size_t n, int32_t level)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i l = _mm_set1_epi16(int16_t(level));
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i vf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + i));
        const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const __m128i lo = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(vf, zero), _mm_unpacklo_epi8(vs, zero)),
                            l),
            8);
        const __m128i hi = _mm_srli_epi16(
            _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(vf, zero), _mm_unpackhi_epi8(vs, zero)),
                            l),
            8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                         _mm_add_epi8(vs, _mm_packus_epi16(lo, hi)));
    }
    RowFormula(d + i, f + i, s + i, n - i, level);
}

// The same as RowSse2 on 32 bytes. Unpacking and packing both work within each
// 128-bit half, so the bytes come back in their order.
__attribute__((target("avx2"))) void RowAvx2(uint8_t* d, const uint8_t* f, const uint8_t* s,
                                             size_t n, int32_t level)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i l = _mm256_set1_epi16(int16_t(level));
    size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i vf = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(f + i));
        const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i lo = _mm256_srli_epi16(
            _mm256_mullo_epi16(
                _mm256_sub_epi16(_mm256_unpacklo_epi8(vf, zero), _mm256_unpacklo_epi8(vs, zero)),
                l),
            8);
        const __m256i hi = _mm256_srli_epi16(
            _mm256_mullo_epi16(
                _mm256_sub_epi16(_mm256_unpackhi_epi8(vf, zero), _mm256_unpackhi_epi8(vs, zero)),
                l),
            8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                            _mm256_add_epi8(vs, _mm256_packus_epi16(lo, hi)));
    }
    RowSse2(d + i, f + i, s + i, n - i, level);
}
#endif

TBlendPath DetectPath()
{
#ifdef QUORVIA_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) return TBlendPath::Avx2;
    if (__builtin_cpu_supports("sse2")) return TBlendPath::Sse2;
#endif
    return TBlendPath::Word32;
}

using TRowRoutine = void (*)(uint8_t*, const uint8_t*, const uint8_t*, size_t, int32_t);

TRowRoutine RowRoutine(TBlendPath path)
{
    if (path == TBlendPath::Auto || !BlendPathAvailable(path)) path = AutoBlendPath();
    switch (path) {
        case TBlendPath::Formula:
            return RowFormula;
#ifdef QUORVIA_X86
        case TBlendPath::Sse2:
            return RowSse2;
        case TBlendPath::Avx2:
            return RowAvx2;
#endif
        default:
            return RowWord32;
    }
}

// Only the bytes of each row's pixels are ever touched, so the sources need as
// many rows as Dest and at least its row extent; equal width and depth give that.
void CheckSources(const TDibImage& Dest, const TDibImage& First, const TDibImage& Second)
{
    for (const TDibImage* source : {&First, &Second}) {
        if (source->Width() != Dest.Width() || source->AbsHeight != Dest.AbsHeight ||
            source->Bpp() != Dest.Bpp())
            throw std::invalid_argument(
                "Blend source differs in size or depth from its destination");
    }
}

}  // namespace

TBlendPath AutoBlendPath()
{
    static const TBlendPath detected = DetectPath();
    return detected;
}

bool BlendPathAvailable(TBlendPath Path)
{
    switch (Path) {
        case TBlendPath::Auto:
        case TBlendPath::Formula:
        case TBlendPath::Word32:
            return true;
        case TBlendPath::Sse2:
            return AutoBlendPath() == TBlendPath::Sse2 || AutoBlendPath() == TBlendPath::Avx2;
        case TBlendPath::Avx2:
            return AutoBlendPath() == TBlendPath::Avx2;
    }
    return false;
}

void BlendByteRow(uint8_t* Dest, const uint8_t* First, const uint8_t* Second, size_t Count,
                  int32_t Level, TBlendPath Path)
{
    RowRoutine(Path)(Dest, First, Second, Count, ClampLevel(Level));
}

void BlendBytes(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level,
                TBlendPath Path)
{
    CheckSources(Dest, First, Second);
    const size_t count = size_t(Dest.BytesPerRow - Dest.Gap);
    if (count == 0) return;
    const int32_t level = ClampLevel(Level);
    const TRowRoutine row = RowRoutine(Path);
    for (int32_t i = 0; i < Dest.AbsHeight; ++i)
        row(Dest.Rows[i], First.Rows[i], Second.Rows[i], count, level);
}

void Blend16(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level)
{
    CheckSources(Dest, First, Second);
    const int32_t width = Dest.Width();
    if (width == 0) return;
    const int32_t level = ClampLevel(Level);

    // The layout as plain values. A 16-bit pixel has no bits at 16 or above, so a
    // position past 16 acts like 16 and keeps every shift defined.
    const int32_t blueMask = int32_t(Dest.BlueMask() & 0xFFFF);
    const int32_t greenMask = int32_t(Dest.GreenMask() & 0xFFFF);
    const int32_t redMask = int32_t(Dest.RedMask() & 0xFFFF);
    const int greenShl = std::min<int>(Dest.GreenShl, 16);
    const int redShl = std::min<int>(Dest.RedShl, 16);

    auto mix = [level](int32_t f, int32_t s) { return s + ((f - s) * level >> 8); };

    for (int32_t i = 0; i < Dest.AbsHeight; ++i) {
        uint16_t* d = Dest.Rows16(i);
        const uint16_t* f = First.Rows16(i);
        const uint16_t* s = Second.Rows16(i);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t vf = f[x], vs = s[x];
            const int32_t blue = mix(vf & blueMask, vs & blueMask);
            const int32_t green = mix((vf & greenMask) >> greenShl, (vs & greenMask) >> greenShl);
            const int32_t red = mix((vf & redMask) >> redShl, (vs & redMask) >> redShl);
            d[x] = uint16_t((blue & blueMask) | ((green << greenShl) & greenMask) |
                            ((red << redShl) & redMask));
        }
    }
}

void BlendConstant(TDibImage& Dest, const TDibImage& First, const TDibImage& Second, int32_t Level)
{
    switch (Dest.Bpp()) {
        case 8:
        case 24:
        case 32:
            BlendBytes(Dest, First, Second, Level);
            break;
        case 16:
            Blend16(Dest, First, Second, Level);
            break;
        default:
            break;
    }
}
