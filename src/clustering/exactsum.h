#pragma once

// The exact sum of a multiset of doubles, rounded once when read: the same bits whatever the
// order terms were added or removed in.
//
// A term is split by its exponent into 32-bit fixed-point chunks (weights 2^(32i - 1074)), each
// kept in a signed 64-bit integer with room for about 2^31 terms before the carries have to be
// moved up; that happens on its own every 2^30 terms, so any number of terms (up to 2^62) may go in
// between reads. A negative term or a removal adds the negated chunks, which is exact.
//
// Memory: one accumulator is 64 bytes, one cache line: a window of six chunks that holds terms
// whose exponents span up to about 64 binades (for instance 1e-9 .. 1e9 together), placed where
// the first terms fall and moved as needed. Terms that need a wider span, and any infinite or NaN
// term, move it to 560 bytes on the heap (all 2^-1074 .. 2^1024 and beyond) until clear().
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

#include <cstdint>
#include <cstring>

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

    // Bytes this accumulator holds, its heap part included.
    std::size_t bytes() const;
    // False once terms too far apart, or a non-finite one, moved it to the heap.
    bool compact() const { return m_wide == nullptr; }

    // How many terms go in between two moves of the carries (default 2^30, at most 2^31 - 2);
    // tests make it small so that carrying happens all the time. Affects every accumulator.
    static void setAddsBetweenCarries(std::int32_t adds);

private:
    static constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
    static constexpr int kWindow = 6;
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
        const unsigned e = unsigned(t >> 52) & 0x7ffu;
        // Bit position of the mantissa's lowest bit above 2^-1074 (subnormals share exponent 1).
        const unsigned p = e - (e != 0);
        const unsigned at = (p >> 5) - unsigned(m_base);
        // Three chunks from `at` and the top one kept for carries: no infinity or NaN ever gets
        // here, since the window never reaches the chunk of exponent 2047.
        if (at > unsigned(kWindow - 4)) {
            addOutsideWindow(bits, flip);
            return;
        }
        spread(m_chunk + at, t, e, p & 31u);
        if (--m_budget < 0)
            carry();
    }

    // Adds the finite term t (exponent field e, p & 31 = shift) into chunks c[0..2].
    static void spread(std::int64_t *c, std::uint64_t t, unsigned e, unsigned shift)
    {
        const std::uint64_t mantissa = (t & ((std::uint64_t(1) << 52) - 1)) | (std::uint64_t(e != 0) << 52);
        const std::uint64_t low = (mantissa << shift) & 0xffffffffu;
        const std::uint64_t rest = mantissa >> (32 - shift);
        const std::int64_t negative = -std::int64_t(t >> 63);
        c[0] += (std::int64_t(low) ^ negative) - negative;
        c[1] += (std::int64_t(rest & 0xffffffffu) ^ negative) - negative;
        c[2] += (std::int64_t(rest >> 32) ^ negative) - negative;
    }

    void addOutsideWindow(std::uint64_t bits, std::uint64_t flip);
    void merge(const ExactSum &other, bool negate);
    void carry();
    std::int64_t *cover(int lo, int hi);
    void widen();
    int digits(std::int64_t *out, int &base) const;

    std::int64_t m_chunk[kWindow] = {}; // chunk m_base + i; the top one only takes carries
    Wide *m_wide = nullptr;             // every chunk and the non-finite counts, once needed
    std::int32_t m_budget = 0;          // terms that may still go in before carrying
    std::int32_t m_base = 0;            // chunk index of m_chunk[0]; kWideBase while wide
};
