#pragma once

// The exact sum of a multiset of doubles, rounded once when read: the same bits whatever the
// order terms were added or removed in.
//
// A term is split by its exponent into 32-bit fixed-point chunks (weights 2^(32i - 1074)), each
// kept in a signed 64-bit integer: the mantissa's bits below the next chunk edge go into one chunk,
// the rest (up to 53 bits) into the next. A chunk that passes 2^62 in size has its carries moved up
// (so at least 2^9 terms go in between two carryings, and any number of terms between reads). A
// negative term or a removal adds the negated pieces, which is exact.
//
// Memory: one accumulator is 64 bytes, one cache line: a window of six chunks that holds terms
// whose exponents span up to about 128 binades (for instance 1e-15 .. 1e20 together), placed where
// the first terms fall and moved as needed. Terms that need a wider span, and any infinite or NaN
// term, move it to 624 bytes (560 of them on the heap: all of 2^-1074 .. 2^1024 and beyond) until
// clear().
//
// Reading:
// - value() is the exact sum rounded to the nearest double, ties to even; a sum beyond the double
//   range reads +-infinity. A sum that is exactly zero reads +0.0, never -0.0 (so -0.0 alone, or
//   x then -x, reads +0.0).
// - Infinite and NaN terms are counted by kind with signed counts: add(v) counts +1 and
//   subtract(v) counts -1 for v's kind (+inf, -inf or NaN, whatever the NaN's sign or payload), so
//   adding and later subtracting the same one cancels. A NaN count other than 0 reads NaN; an
//   infinity counted in both directions (+inf with a count > 0 or -inf with one < 0, together
//   with the opposite) reads NaN; otherwise the one infinity reads (a negative count of +inf is
//   -inf); otherwise the finite sum.
//
// Copying copies the heap part, if any; moving takes it. All-zero bytes are the empty state, so a
// block of accumulators that hold no heap part (never widened, or cleared) may be reset with
// memset; it is not trivially copyable. const members do not modify the object, so several
// threads may read one accumulator at once; anything that adds needs it alone.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

class alignas(64) ExactSum
{
public:
    ExactSum() = default;
    ExactSum(const ExactSum &other);
    ExactSum(ExactSum &&other) noexcept;
    ExactSum &operator=(const ExactSum &other);
    ExactSum &operator=(ExactSum &&other) noexcept;
    ~ExactSum();

    void add(double v) { addTerm(bitsOf(v), 0); }                // exact
    void subtract(double v) { addTerm(bitsOf(v), kSignBit); }    // exact: removes v (adds -v)
    void add(const ExactSum &other) { merge(other, false); }     // exact: every term of other
    void subtract(const ExactSum &other) { merge(other, true); } // exact: removes every term of other
    double value() const; // the exact sum rounded to the nearest double, ties to even
    void clear();
    bool empty() const; // true when the exact sum is 0 and no non-finite term is in

    // Asks for this accumulator's cache line ahead of an add: adds spread over many accumulators
    // wait on memory, not on the arithmetic, so a loop does well to call this some 16 adds ahead.
    void prefetch() const
    {
#if defined(__GNUC__)
        __builtin_prefetch(this, 1);
#endif
    }

    // The exact state as 64-bit words appended to out (a few words: the chunks in use and, when
    // non-finite terms are in, their counts), and read back: a sum read from its words merges,
    // compares and reads as the one written. readWords replaces this accumulator's state; it
    // returns false, and leaves the accumulator empty, when the words at `at` are not a sum's.
    void appendWords(std::vector<std::int64_t> &out) const;
    bool readWords(const std::int64_t *&at, const std::int64_t *end);

    // Bytes this accumulator holds, its heap part included.
    std::size_t bytes() const;
    // False once terms too far apart, or a non-finite one, moved it to the heap.
    bool compact() const
    {
        return m_wide == nullptr;
    }

private:
    static constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
    static constexpr int kWindow = 6;
    static constexpr std::uint64_t kCarryAt = std::uint64_t(1) << 62;
    static constexpr std::uint64_t kFraction = (std::uint64_t(1) << 52) - 1;
    // While wide, no chunk index falls in the window, so every add takes the slow way.
    static constexpr std::int32_t kWideBase = 1 << 20;
    struct Wide;

    static std::uint64_t bitsOf(double v)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    }

    // Adds the term of `bits` (flip: the sign bit to negate it with, for a removal).
    void addTerm(std::uint64_t bits, std::uint64_t flip)
    {
        const std::uint64_t t = bits ^ flip;
        // Bit position of the mantissa's lowest bit above 2^-1074. Zeros and subnormals (exponent
        // field 0) wrap around to a huge one and take the slow way, and so do infinities and NaNs
        // (field 2047): the window never reaches their chunk.
        const unsigned p = (unsigned(t >> 52) & 0x7ffu) - 1;
        const unsigned at = (p >> 5) - unsigned(m_base);
        // Two chunks from `at`, below the top one that takes carries only.
        if (at > unsigned(kWindow - 3)) {
            addOutsideWindow(bits, flip);
            return;
        }
        if (spread(m_chunk + at, (t & kFraction) | (kFraction + 1), t >> 63, p & 31u))
            carry();
    }

    // Adds mantissa * 2^shift, negated when `negative` is 1, into chunks c[0] (the bits below 2^32,
    // always 0 or more) and c[1] (the rest, rounded down); true when one of them has passed 2^62
    // in size and carries must be moved.
    static bool spread(std::int64_t *c, std::uint64_t mantissa, std::uint64_t negative, unsigned shift)
    {
        const std::int64_t sign = -std::int64_t(negative);
        const std::int64_t m = (std::int64_t(mantissa) ^ sign) - sign;
        const std::int64_t c0 = c[0] + std::int64_t((std::uint64_t(m) << shift) & 0xffffffffu);
        const std::int64_t c1 = c[1] + (m >> (32 - shift));
        c[0] = c0;
        c[1] = c1;
        return ((std::uint64_t(c0) + kCarryAt) | (std::uint64_t(c1) + kCarryAt)) >> 63;
    }

    void addOutsideWindow(std::uint64_t bits, std::uint64_t flip);
    void merge(const ExactSum &other, bool negate);
    void carry();
    std::int64_t *cover(int lo, int hi);
    void widen();
    int digits(std::int64_t *out, int &base) const;

    std::int64_t m_chunk[kWindow] = {}; // chunk m_base + i; the top one only takes carries
    Wide *m_wide = nullptr;             // every chunk and the non-finite counts, once needed
    std::int32_t m_base = 0;            // chunk index of m_chunk[0]; kWideBase while wide
};
