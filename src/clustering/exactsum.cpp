#include "clustering/exactsum.h"

#include <algorithm>
#include <limits>

namespace {

// Terms reach chunk 64 at most (exponent 2046 from chunk 63); chunks 65 and 66 take the carries,
// so even 2^62 terms near the largest double leave chunk 66 far from overflowing.
constexpr int kWideChunks = 67;
// A window may reach up to chunk 64 (starting at chunk 59 at most), which keeps the chunk of
// exponent 2047 out of its terms' reach.
constexpr int kHighestWindowTop = 64;
// Past this, the window's top chunk could overflow after more terms: the accumulator widens.
constexpr std::int64_t kTopLimit = std::int64_t(1) << 61;

// Leaves d[0 .. n-2] in [0, 2^32) and the rest of the value in the signed d[n-1].
void normalize(std::int64_t *d, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        const std::int64_t up = d[i] >> 32;
        d[i] &= 0xffffffff;
        d[i + 1] += up;
    }
}

// Leaves d[0 .. n-2] in [-2^31, 2^31) and the rest of the value in d[n-1]. Unlike normalize, a
// negative sum keeps its digits where its size has them, so its chunks in use show where it lies.
void balance(std::int64_t *d, int n)
{
    for (int i = 0; i + 1 < n; ++i) {
        const std::int64_t up = (d[i] + 0x80000000) >> 32;
        d[i] -= up * 0x100000000;
        d[i + 1] += up;
    }
}

double fromBits(std::uint64_t bits)
{
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Rounds the value of chunks (d[i] of weight 2^(32 (base + i) - 1074)) once to the
// nearest double, ties to even. d is changed.
double roundChunks(std::int64_t *d, int n, int base)
{
    normalize(d, n);
    const bool negative = d[n - 1] < 0;
    if (negative) {
        for (int i = 0; i < n; ++i)
            d[i] = -d[i];
        normalize(d, n);
    }
    int h = n - 1;
    while (h >= 0 && d[h] == 0)
        --h;
    if (h < 0)
        return 0.0;
    // The top three chunks as one integer x of weight 2^low, the rest only as a sticky bit.
    const int bottom = std::max(h - 2, 0);
    unsigned __int128 x = 0;
    for (int i = h; i >= bottom; --i)
        x = (x << 32) + std::uint64_t(d[i]);
    bool sticky = false;
    for (int i = 0; i < bottom; ++i)
        sticky = sticky || d[i] != 0;
    const int low = 32 * (base + bottom) - 1074;
    const std::uint64_t xHigh = std::uint64_t(x >> 64);
    const int length = xHigh != 0 ? 128 - __builtin_clzll(xHigh) : 64 - __builtin_clzll(std::uint64_t(x));
    // Weight of the result's lowest mantissa bit.
    int q = std::max(length + low - 53, -1074);
    const int drop = q - low;
    std::uint64_t mantissa;
    if (drop <= 0) {
        mantissa = std::uint64_t(x) << -drop;
    } else {
        const unsigned __int128 one = 1;
        mantissa = std::uint64_t(x >> drop);
        const unsigned __int128 rest = x & ((one << drop) - 1);
        const unsigned __int128 half = one << (drop - 1);
        if (rest > half || (rest == half && (sticky || (mantissa & 1))))
            ++mantissa;
        if (mantissa == std::uint64_t(1) << 53) {
            mantissa >>= 1;
            ++q;
        }
    }
    std::uint64_t bits;
    if (mantissa < std::uint64_t(1) << 52) {
        bits = mantissa; // subnormal, q is -1074
    } else {
        const int exponent = q + 1075;
        bits = exponent >= 2047
                   ? std::uint64_t(2047) << 52
                   : (std::uint64_t(exponent) << 52) | (mantissa & ((std::uint64_t(1) << 52) - 1));
    }
    return fromBits(bits | (negative ? std::uint64_t(1) << 63 : 0));
}

} // namespace

struct ExactSum::Wide {
    std::int64_t chunk[kWideChunks] = {};
    std::int64_t plusInfinity = 0;
    std::int64_t minusInfinity = 0;
    std::int64_t nan = 0;
};

ExactSum::ExactSum(const ExactSum &other)
    : m_wide(other.m_wide ? new Wide(*other.m_wide) : nullptr)
    , m_base(other.m_base)
{
    std::copy(other.m_chunk, other.m_chunk + kWindow, m_chunk);
}

ExactSum::ExactSum(ExactSum &&other) noexcept
    : m_wide(other.m_wide)
    , m_base(other.m_base)
{
    std::copy(other.m_chunk, other.m_chunk + kWindow, m_chunk);
    other.m_wide = nullptr;
    other.clear();
}

ExactSum &ExactSum::operator=(const ExactSum &other)
{
    if (this != &other) {
        Wide *wide = other.m_wide ? new Wide(*other.m_wide) : nullptr;
        delete m_wide;
        m_wide = wide;
        std::copy(other.m_chunk, other.m_chunk + kWindow, m_chunk);
        m_base = other.m_base;
    }
    return *this;
}

ExactSum &ExactSum::operator=(ExactSum &&other) noexcept
{
    if (this != &other) {
        delete m_wide;
        m_wide = other.m_wide;
        std::copy(other.m_chunk, other.m_chunk + kWindow, m_chunk);
        m_base = other.m_base;
        other.m_wide = nullptr;
        other.clear();
    }
    return *this;
}

ExactSum::~ExactSum()
{
    delete m_wide;
}

void ExactSum::clear()
{
    delete m_wide;
    m_wide = nullptr;
    std::fill(m_chunk, m_chunk + kWindow, 0);
    m_base = 0;
}

std::size_t ExactSum::bytes() const
{
    return sizeof(ExactSum) + (m_wide ? sizeof(Wide) : 0);
}

// Chunks below the top are left within +-2^31, so each can take at least 2^9 more pieces (each
// below 2^53) before it passes 2^62 again.
void ExactSum::carry()
{
    if (m_wide) {
        balance(m_wide->chunk, kWideChunks);
        return;
    }
    balance(m_chunk, kWindow);
    const std::int64_t top = m_chunk[kWindow - 1];
    if (top >= kTopLimit || top <= -kTopLimit)
        widen();
}

void ExactSum::widen()
{
    Wide *wide = new Wide;
    for (int i = 0; i < kWindow; ++i)
        wide->chunk[m_base + i] = m_chunk[i];
    std::fill(m_chunk, m_chunk + kWindow, 0);
    m_wide = wide;
    m_base = kWideBase;
}

// The chunks lo .. hi made part of this accumulator (moving the window or widening it, which keeps
// the value); returns the place of chunk lo.
std::int64_t *ExactSum::cover(int lo, int hi)
{
    if (m_wide)
        return m_wide->chunk + lo;
    if (lo >= m_base && hi < m_base + kWindow)
        return m_chunk + (lo - m_base);
    carry();
    if (m_wide)
        return m_wide->chunk + lo;
    int first = lo;
    int last = hi;
    for (int i = 0; i < kWindow; ++i) {
        if (m_chunk[i] != 0) {
            first = std::min(first, m_base + i);
            last = std::max(last, m_base + i);
        }
    }
    if (last - first + 1 > kWindow || last > kHighestWindowTop) {
        widen();
        return m_wide->chunk + lo;
    }
    // Room left over goes half below, half above.
    const int spare = kWindow - (last - first + 1);
    const int base = std::clamp(first - spare / 2, 0, kHighestWindowTop - (kWindow - 1));
    std::int64_t moved[kWindow] = {};
    for (int i = 0; i < kWindow; ++i) {
        if (m_chunk[i] != 0)
            moved[m_base + i - base] = m_chunk[i];
    }
    std::copy(moved, moved + kWindow, m_chunk);
    m_base = base;
    // The old top chunk may now be below the top, where it must be within +-2^31 again.
    carry();
    return m_wide ? m_wide->chunk + lo : m_chunk + (lo - m_base);
}

void ExactSum::addOutsideWindow(std::uint64_t bits, std::uint64_t flip)
{
    const unsigned e = unsigned(bits >> 52) & 0x7ffu;
    const std::uint64_t fraction = bits & kFraction;
    if (e == 0x7ff) {
        if (!m_wide)
            widen();
        const std::int64_t count = flip ? -1 : 1;
        if (fraction != 0)
            m_wide->nan += count;
        else if (bits >> 63)
            m_wide->minusInfinity += count;
        else
            m_wide->plusInfinity += count;
        return;
    }
    if (e == 0 && fraction == 0)
        return; // +-0 adds nothing
    // Subnormals have the exponent of the smallest normals, without the hidden bit.
    const unsigned p = e == 0 ? 0 : e - 1;
    const std::uint64_t mantissa = e == 0 ? fraction : fraction | (kFraction + 1);
    const int at = int(p >> 5);
    if (spread(cover(at, at + 2), mantissa, (bits ^ flip) >> 63, p & 31u))
        carry();
}

// The chunks as they are (not normalized) into out; base is the chunk index of out[0].
int ExactSum::digits(std::int64_t *out, int &base) const
{
    if (m_wide) {
        std::copy(m_wide->chunk, m_wide->chunk + kWideChunks, out);
        base = 0;
        return kWideChunks;
    }
    std::copy(m_chunk, m_chunk + kWindow, out);
    base = m_base;
    return kWindow;
}

void ExactSum::merge(const ExactSum &other, bool negate)
{
    if (&other == this) {
        const ExactSum copy(other);
        merge(copy, negate);
        return;
    }
    const std::int64_t sign = negate ? -1 : 1;
    if (other.m_wide && (other.m_wide->plusInfinity || other.m_wide->minusInfinity || other.m_wide->nan)) {
        if (!m_wide)
            widen();
        m_wide->plusInfinity += sign * other.m_wide->plusInfinity;
        m_wide->minusInfinity += sign * other.m_wide->minusInfinity;
        m_wide->nan += sign * other.m_wide->nan;
    }
    std::int64_t d[kWideChunks];
    int base = 0;
    const int n = other.digits(d, base);
    balance(d, n);
    int first = n;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (d[i] != 0) {
            first = std::min(first, i);
            last = i;
        }
    }
    if (last < 0)
        return;
    carry();
    std::int64_t *at = cover(base + first, base + last);
    // Each chunk here is within +-2^31 (the top one 2^61) and takes one digit (the top one below
    // 2^62), then carries.
    for (int i = first; i <= last; ++i)
        at[i - first] += sign * d[i];
    carry();
}

double ExactSum::value() const
{
    if (m_wide) {
        const Wide &w = *m_wide;
        if (w.nan != 0)
            return std::numeric_limits<double>::quiet_NaN();
        const bool up = w.plusInfinity > 0 || w.minusInfinity < 0;
        const bool down = w.plusInfinity < 0 || w.minusInfinity > 0;
        if (up && down)
            return std::numeric_limits<double>::quiet_NaN();
        if (up)
            return std::numeric_limits<double>::infinity();
        if (down)
            return -std::numeric_limits<double>::infinity();
    }
    std::int64_t d[kWideChunks];
    int base = 0;
    const int n = digits(d, base);
    return roundChunks(d, n, base);
}

bool ExactSum::empty() const
{
    if (m_wide && (m_wide->plusInfinity || m_wide->minusInfinity || m_wide->nan))
        return false;
    std::int64_t d[kWideChunks];
    int base = 0;
    const int n = digits(d, base);
    normalize(d, n);
    return std::all_of(d, d + n, [](std::int64_t x) { return x == 0; });
}

// Words: a header (the lowest chunk's index times 256, plus the number of chunks, plus 128 when
// non-finite counts follow), those three counts if any, then the balanced chunks.
void ExactSum::appendWords(std::vector<std::int64_t> &out) const
{
    std::int64_t d[kWideChunks];
    int base = 0;
    const int n = digits(d, base);
    balance(d, n);
    int first = 0;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (d[i] != 0) {
            if (last < 0)
                first = i;
            last = i;
        }
    }
    const bool special = m_wide && (m_wide->plusInfinity || m_wide->minusInfinity || m_wide->nan);
    const int count = last - first + 1;
    out.push_back((std::int64_t(count > 0 ? base + first : 0) << 8) | count | (special ? 128 : 0));
    if (special) {
        out.push_back(m_wide->plusInfinity);
        out.push_back(m_wide->minusInfinity);
        out.push_back(m_wide->nan);
    }
    out.insert(out.end(), d + first, d + first + count);
}

bool ExactSum::readWords(const std::int64_t *&at, const std::int64_t *end)
{
    clear();
    if (at == end)
        return false;
    const std::int64_t header = *at;
    const std::int64_t count = header & 127;
    const std::int64_t lowest = header >> 8;
    const bool special = header & 128;
    if (lowest < 0 || lowest + count > kWideChunks || end - at < 1 + (special ? 3 : 0) + count)
        return false;
    ExactSum read;
    read.widen();
    const std::int64_t *word = at + 1;
    if (special) {
        read.m_wide->plusInfinity = word[0];
        read.m_wide->minusInfinity = word[1];
        read.m_wide->nan = word[2];
        word += 3;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        // Balanced chunks are far below this; larger ones could overflow the carries.
        if (word[i] > kTopLimit || word[i] < -kTopLimit)
            return false;
        read.m_wide->chunk[lowest + i] = word[i];
    }
    at = word + count;
    merge(read, false);
    return true;
}
