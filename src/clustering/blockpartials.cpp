/*
 * Packs what one block of rows gives to a K-means pass or a scan into a flat run of 64-bit words,
 * and merges such runs into totals. Each run opens with a tag and the shape it was made for, then
 * holds counts, exact sums and, for a scan, the boundary list. The reading side takes the words in
 * the very order the writing side appends them, so the two must change together. K-means blocks
 * can be merged in any order, but scan blocks must come in row order because the list and its
 * capacity depend on it.
 */
#include "clustering/blockpartials.h"

#include "clustering/rowkernels.h"

#include <algorithm>
#include <cstring>

namespace {

// The first word of a run, so that each merge refuses the other kind's words.
constexpr std::int64_t kKMeansBlock = 0x6b6d65616e73; // "kmeans"
constexpr std::int64_t kScanBlock = 0x7363616e;       // "scan"

// Copies the bits rather than converting the value, so that fractions, -0.0 and NaN come back
// exactly as sent.
std::int64_t wordOf(double v)
{
    std::int64_t w;
    std::memcpy(&w, &v, sizeof w);
    return w;
}

double doubleOf(std::int64_t w)
{
    double v;
    std::memcpy(&v, &w, sizeof v);
    return v;
}

// Reads words in order, refusing to run past the end.
struct WordReader {
    const std::int64_t *at;
    const std::int64_t *end;
    bool ok = true;
    std::int64_t next()
    {
        if (at == end) {
            ok = false;
            return 0;
        }
        return *at++;
    }
    // Decodes into a sum of its own first, so that words that cannot be read leave the total
    // untouched. Once ok is false, nothing more is read.
    bool addSum(ExactSum &into)
    {
        ExactSum part;
        ok = ok && part.readWords(at, end);
        if (ok)
            into.add(part);
        return ok;
    }
    bool has(qint64 count) const { return count >= 0 && end - at >= count; }
};

// Rows one at a time, noting the place of every row the boundary list takes.
class RowByRow final : public RowSource
{
public:
    RowByRow(const double *rows, qint64 m, int d, const BoundaryRowList &list, std::vector<qint64> &places)
        : rows(rows)
        , m(m)
        , d(d)
        , list(list)
        , places(places)
    {}
    qint64 size() const override { return m; }
    int dims() const override { return d; }
    bool forEachBlock(const Visit &visit) const override
    {
        for (qint64 i = 0; i < m; ++i) {
            const qint64 before = list.size();
            const bool more = visit(rows + i * d, i, 1);
            // Checked before the stop below, so that a row that was listed keeps its place even if
            // the scan ends on it.
            if (list.size() > before)
                places.push_back(i);
            if (!more)
                return false;
        }
        return true;
    }

private:
    const double *rows;
    qint64 m;
    int d;
    const BoundaryRowList &list;
    std::vector<qint64> &places;
};

} // namespace

BlockWords kMeansBlockWords(const double *rows, qint64 m, int d, const double *centres, int k)
{
    ExactClusterSums sums;
    sums.reset(k, d);
    ExactSum inertia;
    constexpr qint64 kChunk = 2048;
    // One chunk's buffers serve the whole block: 5000 rows go through as 2048, 2048 and 904.
    std::vector<int> index(size_t(std::min(m, kChunk)));
    std::vector<double> distance(index.size());
    for (qint64 start = 0; start < m; start += kChunk) {
        const qint64 size = std::min(kChunk, m - start);
        const double *block = rows + start * d;
        assignNearestRows(block, size, d, centres, k, index.data(), distance.data());
        sums.add(block, size, index.data());
        // Each term depends on its row and centre alone and the sum is exact, so the chunk size
        // does not show in the result.
        for (qint64 i = 0; i < size; ++i)
            inertia.add(squaredRowDistance(block + i * d, centres + qsizetype(index[size_t(i)]) * d, d));
    }
    BlockWords words{kKMeansBlock, k, d};
    words.insert(words.end(), sums.counts.begin(), sums.counts.end());
    for (const ExactSum &sum : sums.sums)
        sum.appendWords(words);
    inertia.appendWords(words);
    return words;
}

bool addKMeansBlockWords(const std::int64_t *words, qint64 size, KMeansPassSums &sums)
{
    WordReader in{words, words + size};
    const int k = sums.clusters.k, d = sums.clusters.d;
    // Room for all k counts is checked here because the loop below does not look at ok.
    if (in.next() != kKMeansBlock || in.next() != k || in.next() != d || !in.has(k))
        return false;
    for (int c = 0; c < k; ++c)
        sums.clusters.counts[size_t(c)] += in.next();
    for (ExactSum &sum : sums.clusters.sums)
        if (!in.addSum(sum))
            return false;
    // Words left over also mean a block of another shape. After a false return, sums may already
    // hold part of the block.
    return in.addSum(sums.inertia) && in.at == in.end;
}

BlockWords scanBlockWords(const double *rows, qint64 m, const RowCaTable &ca, qint64 capacity)
{
    const int d = ca.d;
    const CaView view{ca.values.data(), ca.rows, ca.k, d, qsizetype(ca.k) * (d + 1)};
    ExactRowSums sums;
    BoundaryRowList list;
    std::vector<qint64> places;
    // Only a limited scan goes row by row, since the merge may then need the place of a listed
    // point. Without a limit the rows go in as one array and places stays empty.
    const qint64 read = capacity > 0 ? exactScan(RowByRow(rows, m, d, list, places), view, sums, list, nullptr, capacity)
                                     : exactScan(RowArray(rows, m, d), view, sums, list, nullptr, 0);
    const qint64 listed = list.size();
    BlockWords words{kScanBlock, ca.rows, ca.k, d, m, read, listed, qint64(places.size())};
    words.insert(words.end(), sums.counts.begin(), sums.counts.end());
    for (const ExactSum &sum : sums.sums)
        sum.appendWords(words);
    for (const double v : list.points)
        words.push_back(wordOf(v));
    for (const quint64 bits : list.rowBits)
        words.push_back(std::int64_t(bits));
    words.insert(words.end(), places.begin(), places.end());
    return words;
}

void MergedScan::start(const RowCaTable &ca, qint64 capacity)
{
    sums.reset(ca.rows, ca.k, ca.d);
    list.reset(ca.d, ca.rows);
    m_capacity = capacity;
    m_read = 0;
    m_full = false;
}

// Takes its shape from sums, so start must come first. After a false return part of the block may
// be merged, and only start gives a clean state again.
bool MergedScan::add(const std::int64_t *words, qint64 size)
{
    WordReader in{words, words + size};
    const int rows = sums.rows, k = sums.k, d = sums.d;
    if (in.next() != kScanBlock || in.next() != rows || in.next() != k || in.next() != d)
        return false;
    const qint64 m = in.next(), read = in.next(), listed = in.next(), placed = in.next();
    const qint64 entries = qint64(rows) * k;
    // Places come for every listed point or for none.
    if (!in.ok || m < 0 || read < 0 || read > m || listed < 0 || (placed != 0 && placed != listed) ||
        !in.has(entries))
        return false;
    // Past the point where the list was found full, a scan of all rows reads nothing more.
    const bool skip = m_full;
    // Skipped words are still read, which keeps the reader in step and the block checked to its
    // end.
    for (qint64 i = 0; i < entries; ++i) {
        const std::int64_t count = in.next();
        if (!skip)
            sums.counts[size_t(i)] += count;
    }
    for (ExactSum &sum : sums.sums) {
        ExactSum part;
        if (!part.readWords(in.at, in.end))
            return false;
        if (!skip)
            sum.add(part);
    }
    // Checked before the pointers below are formed. With d = 2, one bit word per point and 3
    // points with places, this asks for 3 * 3 + 3 = 12 words: 6 coordinates, 3 bit words, 3
    // places.
    if (!in.has(listed * (d + list.words) + placed))
        return false;
    const std::int64_t *points = in.at;
    const std::int64_t *bits = points + listed * d;
    const std::int64_t *places = bits + listed * list.words;
    in.at = places + placed;
    if (skip)
        return in.at == in.end;

    // The list takes as many as it has room for; where it had none, a scan of all rows stopped
    // at the point that found it full, which it read.
    qint64 take = listed;
    // With capacity 10, 7 points held and 5 listed, take is 3 and places[3] is the point that
    // found the list full; if that is row 40 of the block, 41 rows count as read. A list filled
    // exactly to capacity is not yet full: the next listed point makes it so, with take 0.
    if (m_capacity > 0 && list.size() + listed > m_capacity) {
        take = m_capacity - list.size();
        // Without places there is no telling where the scan would have stopped.
        if (placed == 0)
            return false;
        m_read += places[take] + 1;
        m_full = true;
    } else if (read < m) {
        // The block's own scan stopped early, yet all it listed fits, so its own count of rows
        // read stands.
        m_read += read;
        m_full = true;
    } else {
        m_read += m;
    }
    for (qint64 b = 0; b < take; ++b) {
        for (int j = 0; j < d; ++j)
            list.points.push_back(doubleOf(points[b * d + j]));
        list.rowBits.insert(list.rowBits.end(), bits + b * list.words, bits + (b + 1) * list.words);
    }
    return in.at == in.end;
}
