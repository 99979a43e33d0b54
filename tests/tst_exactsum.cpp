// The exact sum: checked against an independent reference (floating-point expansions, rounded
// once at the end), against hand-worked ties, subnormals and overflows, and for giving the same
// bits whatever the order, however terms are removed again, merged, or carried.
#include "clustering/exactsum.h"

#include <QTest>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

using Terms = QList<double>;

constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

quint64 bitsOf(double v)
{
    quint64 b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Same bits, except that any NaN matches any NaN.
bool same(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b);
}

QByteArray show(double v)
{
    return QByteArray::number(v, 'g', 17) + " (0x" + QByteArray::number(bitsOf(v), 16) + ")";
}

#define COMPARE_BITS(actual, expected)                                                                        \
    do {                                                                                                      \
        const double a_ = (actual), e_ = (expected);                                                          \
        QVERIFY2(same(a_, e_), "got " + show(a_) + ", expected " + show(e_));                                 \
    } while (false)

// The reference: Shewchuk's expansion of the terms (non-overlapping partials, growing in size),
// kept exact by two-sum, then rounded once from the top with the half-way correction. Finite terms
// whose partial sums stay below the double range only.
class Expansion
{
public:
    void add(double x)
    {
        std::size_t kept = 0;
        for (double y : partials) {
            if (std::fabs(x) < std::fabs(y))
                std::swap(x, y);
            const double hi = x + y;
            const double lo = y - (hi - x);
            if (lo != 0)
                partials[kept++] = lo;
            x = hi;
        }
        partials.resize(kept);
        partials.push_back(x);
    }

    double rounded() const
    {
        std::size_t n = partials.size();
        if (n == 0)
            return 0.0;
        double hi = partials[--n];
        double lo = 0;
        while (n > 0) {
            const double x = hi;
            const double y = partials[--n];
            hi = x + y;
            lo = y - (hi - x);
            if (lo != 0)
                break;
        }
        // hi + lo is exact; when lo is half an ulp of hi and more of the same sign lies below, the
        // tie is not a tie: round away.
        if (n > 0 && ((lo < 0 && partials[n - 1] < 0) || (lo > 0 && partials[n - 1] > 0))) {
            const double y = lo * 2;
            const double x = hi + y;
            if (y == x - hi)
                hi = x;
        }
        return hi == 0 ? 0.0 : hi;
    }

private:
    std::vector<double> partials;
};

double reference(const Terms &terms)
{
    Expansion e;
    for (double t : terms)
        e.add(t);
    return e.rounded();
}

double exactSum(const Terms &terms)
{
    ExactSum s;
    for (double t : terms)
        s.add(t);
    return s.value();
}

// A double with a random full mantissa, sign and the given binary exponent (normal range).
double randomDouble(std::mt19937_64 &random, int exponent, bool bothSigns)
{
    const double mantissa = 1.0 + double(random() >> 11) * 0x1p-53;
    const double v = std::ldexp(mantissa, exponent);
    return bothSigns && (random() & 1) ? -v : v;
}

Terms clickLike(std::mt19937_64 &random, int n)
{
    std::uniform_real_distribution<double> coordinate(0.0, 5000.0);
    Terms t;
    for (int i = 0; i < n; ++i)
        t.append(coordinate(random));
    return t;
}

Terms spanning(std::mt19937_64 &random, int n, bool bothSigns)
{
    std::uniform_real_distribution<double> decade(-6.0, 9.0);
    Terms t;
    for (int i = 0; i < n; ++i) {
        const double v = std::pow(10.0, decade(random));
        t.append(bothSigns && (random() & 1) ? -v : v);
    }
    return t;
}

// Every binade from the subnormals up to 2^1000, both signs.
Terms allBinades(std::mt19937_64 &random, int n)
{
    std::uniform_int_distribution<int> exponent(-1074, 1000);
    Terms t;
    for (int i = 0; i < n; ++i) {
        const int e = exponent(random);
        t.append(e < -1022 ? std::ldexp(double(random() % 1024), e) : randomDouble(random, e, true));
    }
    return t;
}

// Pairs x, -x of huge values (up to 2^top) around small ones: the small ones are all that is left.
Terms cancelling(std::mt19937_64 &random, int n, int top = 1000)
{
    Terms t;
    for (int i = 0; i < n; ++i) {
        const double big = randomDouble(random, top - 1 - int(random() % 100), true);
        t.append(big);
        t.append(randomDouble(random, -20 + int(random() % 40), true));
        t.append(-big);
    }
    std::shuffle(t.begin(), t.end(), random);
    return t;
}

Terms subnormals(std::mt19937_64 &random, int n)
{
    Terms t;
    for (int i = 0; i < n; ++i) {
        const double tiny = std::ldexp(double(random() >> 12), -1074);
        t.append(random() & 1 ? -tiny : tiny);
        if (i % 8 == 0)
            t.append(randomDouble(random, -1022 + int(random() % 4), true));
    }
    return t;
}

// Full mantissas whose lowest bit sits at every offset above a 32-bit chunk edge (weights
// 2^(32i - 1074)), mostly at the top one, 31, where a term puts 2^52 into the chunk above: with
// one sign, a chunk passes 2^62 and carries every few hundred terms. Terms 1 chunk apart stay
// within one window; 2 apart do not.
Terms chunkEdges(std::mt19937_64 &random, int n, bool bothSigns, int apart = 1)
{
    const int offsets[] = {0, 1, 11, 12, 20, 21, 30, 31, 31, 31};
    Terms t;
    for (int i = 0; i < n; ++i) {
        const int chunk = 31 + apart * int(random() % 3);
        const int lowestBit = 32 * chunk + offsets[random() % std::size(offsets)] - 1074;
        const double v = std::ldexp(0x1.fffffffffffffp52, lowestBit);
        t.append(bothSigns && (random() & 1) ? -v : v);
    }
    return t;
}

using Words = std::vector<std::int64_t>;

// The generated data sets each test runs over.
void addDataSets()
{
    QTest::addColumn<Terms>("terms");
    std::mt19937_64 random(20261216);
    QTest::newRow("click-like coordinates") << clickLike(random, 3000);
    QTest::newRow("1e-6 .. 1e9") << spanning(random, 3000, false);
    QTest::newRow("1e-6 .. 1e9, both signs") << spanning(random, 3000, true);
    QTest::newRow("every binade, both signs") << allBinades(random, 3000);
    QTest::newRow("huge pairs cancelling") << cancelling(random, 500);
    QTest::newRow("subnormals") << subnormals(random, 2000);
    QTest::newRow("chunk edges") << chunkEdges(random, 3000, false);
    QTest::newRow("chunk edges, both signs") << chunkEdges(random, 3000, true);
    QTest::newRow("chunk edges far apart") << chunkEdges(random, 3000, true, 2);
    QTest::newRow("one term") << Terms{-3.25};
    QTest::newRow("1e300 and 1e-300") << Terms{1e300, 1e-300, -1e300, 1e-300};
}

} // namespace

class TestExactSum : public QObject
{
    Q_OBJECT

private slots:
    void roundsOnce_data();
    void roundsOnce();
    void matchesReference_data() { addDataSets(); }
    void matchesReference();
    void orderFree_data() { addDataSets(); }
    void orderFree();
    void removingEveryTermGivesPlusZero_data() { addDataSets(); }
    void removingEveryTermGivesPlusZero();
    void mergesEqualTheirTerms_data() { addDataSets(); }
    void mergesEqualTheirTerms();
    void scales_data();
    void scales();
    void nonFinite_data();
    void nonFinite();
    void carries_data();
    void carries();
    void manyTermsBetweenReads_data();
    void manyTermsBetweenReads();
    void copiesAndMoves();
    void zeroBytesAreEmpty();
    void wordsGiveTheSameSum_data() { addDataSets(); }
    void wordsGiveTheSameSum();
    void damagedWordsAreRefused_data();
    void damagedWordsAreRefused();
};

// Worked examples: cancellation, ties at the rounding point, subnormals, overflow.
void TestExactSum::roundsOnce_data()
{
    QTest::addColumn<Terms>("terms");
    QTest::addColumn<double>("expected");
    const double ulp1 = 0x1p-52;
    const double tiny = 0x1p-1074;
    QTest::newRow("0.1 ten times") << Terms(10, 0.1) << 1.0;
    QTest::newRow("1e300 + 1 - 1e300") << Terms{1e300, 1.0, -1e300} << 1.0;
    QTest::newRow("large of both signs") << Terms{1e308, 1.0, -1e308, -1e300, 3.0, 1e300, 0.5} << 4.5;
    QTest::newRow("tie to even, down") << Terms{1.0, ulp1 / 2} << 1.0;
    QTest::newRow("tie to even, up") << Terms{1.0 + ulp1, ulp1 / 2} << 1.0 + 2 * ulp1;
    QTest::newRow("tie, negative") << Terms{-1.0, -ulp1 / 2} << -1.0;
    QTest::newRow("tie with sticky far below, up") << Terms{1.0, ulp1 / 2, tiny} << 1.0 + ulp1;
    QTest::newRow("tie with sticky far below, down") << Terms{1.0, ulp1 / 2, -tiny} << 1.0;
    QTest::newRow("tie one chunk up, sticky at 2^-1000") << Terms{0x1p60, 0x1p7, 0x1p-1000} << 0x1p60 + 0x1p8;
    QTest::newRow("tie split over two terms") << Terms{0x1p80, 0x1p26, 0x1p26} << 0x1p80;
    QTest::newRow("subnormal pair") << Terms{tiny, tiny} << 2 * tiny;
    QTest::newRow("largest subnormal") << Terms{DBL_MIN, -tiny} << std::nextafter(DBL_MIN, 0.0);
    QTest::newRow("subnormals up to normal") << Terms{DBL_MIN / 2, DBL_MIN / 4, DBL_MIN / 4} << DBL_MIN;
    QTest::newRow("overflow") << Terms{DBL_MAX, DBL_MAX} << kInf;
    QTest::newRow("overflow, negative") << Terms{-DBL_MAX, -DBL_MAX / 2} << -kInf;
    QTest::newRow("half an ulp past the largest: tie to even is infinity") << Terms{DBL_MAX, 0x1p970} << kInf;
    QTest::newRow("just under half an ulp past the largest")
        << Terms{DBL_MAX, 0x1p970, -tiny} << DBL_MAX;
    QTest::newRow("overflow and back") << Terms{DBL_MAX, DBL_MAX, -DBL_MAX, tiny} << DBL_MAX;
    QTest::newRow("no terms") << Terms{} << 0.0;
    QTest::newRow("minus zero") << Terms{-0.0} << 0.0;
    QTest::newRow("x and -x") << Terms{-2.5, 2.5} << 0.0;
}

void TestExactSum::roundsOnce()
{
    QFETCH(Terms, terms);
    QFETCH(double, expected);
    COMPARE_BITS(exactSum(terms), expected);
    Terms reversed(terms.rbegin(), terms.rend());
    COMPARE_BITS(exactSum(reversed), expected);
    // The reference agrees wherever it can work (no partial sum past the double range).
    if (std::all_of(terms.begin(), terms.end(), [](double t) { return std::fabs(t) < 0x1p1000; }))
        COMPARE_BITS(reference(terms), expected);
}

void TestExactSum::matchesReference()
{
    QFETCH(Terms, terms);
    COMPARE_BITS(exactSum(terms), reference(terms));
}

// Shuffled, and with extra terms that come and go in between: the same bits.
void TestExactSum::orderFree()
{
    QFETCH(Terms, terms);
    const double expected = exactSum(terms);
    std::mt19937_64 random(7);
    for (int round = 0; round < 10; ++round) {
        Terms shuffled = terms;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        COMPARE_BITS(exactSum(shuffled), expected);

        Terms extra = round % 2 ? allBinades(random, 200) : spanning(random, 200, true);
        ExactSum s;
        qsizetype added = 0;
        qsizetype removed = 0;
        qsizetype next = 0;
        while (next < shuffled.size() || removed < extra.size()) {
            const auto pick = random() % 3;
            if (pick == 0 && added < extra.size())
                s.add(extra[added++]);
            else if (pick == 1 && removed < added)
                s.subtract(extra[removed++]);
            else if (next < shuffled.size())
                s.add(shuffled[next++]);
            else if (added < extra.size())
                s.add(extra[added++]);
            else
                s.subtract(extra[removed++]);
        }
        COMPARE_BITS(s.value(), expected);
    }
}

void TestExactSum::removingEveryTermGivesPlusZero()
{
    QFETCH(Terms, terms);
    ExactSum s;
    for (double t : terms)
        s.add(t);
    Terms shuffled = terms;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(3));
    for (double t : shuffled)
        s.subtract(t);
    COMPARE_BITS(s.value(), 0.0);
    QVERIFY(s.empty());
}

// Terms in parts, the parts merged or removed as wholes: the same as the terms one by one.
void TestExactSum::mergesEqualTheirTerms()
{
    QFETCH(Terms, terms);
    const double expected = exactSum(terms);
    std::mt19937_64 random(11);
    std::vector<ExactSum> parts(5);
    for (double t : terms)
        parts[random() % parts.size()].add(t);

    ExactSum merged;
    for (const ExactSum &p : parts)
        merged.add(p);
    COMPARE_BITS(merged.value(), expected);

    // Remove the first part as a whole and its terms one by one from a copy of the total.
    ExactSum withoutWhole = merged;
    withoutWhole.subtract(parts[0]);
    ExactSum withoutTerms;
    for (const ExactSum &p : parts) {
        if (&p != &parts[0])
            withoutTerms.add(p);
    }
    COMPARE_BITS(withoutWhole.value(), withoutTerms.value());

    for (const ExactSum &p : parts)
        merged.subtract(p);
    COMPARE_BITS(merged.value(), 0.0);
    QVERIFY(merged.empty());

    // Merging a sum with itself doubles it.
    ExactSum twice;
    for (double t : terms)
        twice.add(t);
    twice.add(twice);
    Terms doubled = terms + terms;
    COMPARE_BITS(twice.value(), exactSum(doubled));
}

void TestExactSum::scales_data()
{
    QTest::addColumn<Terms>("terms");
    std::mt19937_64 random(5);
    QTest::newRow("click-like coordinates") << clickLike(random, 1000);
    QTest::newRow("1e-6 .. 1e9, both signs") << spanning(random, 1000, true);
    QTest::newRow("huge pairs cancelling") << cancelling(random, 200, 990);
}

// Scaling every term by 2^k scales the exact sum, so the rounded sum scales too.
void TestExactSum::scales()
{
    QFETCH(Terms, terms);
    const double expected = exactSum(terms);
    for (int k = -30; k <= 30; ++k) {
        ExactSum s;
        for (double t : terms)
            s.add(std::ldexp(t, k));
        COMPARE_BITS(s.value(), std::ldexp(expected, k));
    }
}

void TestExactSum::nonFinite_data()
{
    QTest::addColumn<Terms>("added");
    QTest::addColumn<Terms>("removed");
    QTest::addColumn<double>("expected");
    QTest::addColumn<bool>("empty");
    QTest::newRow("inf") << Terms{1.0, kInf} << Terms{} << kInf << false;
    QTest::newRow("-inf beside the largest") << Terms{-kInf, DBL_MAX, DBL_MAX} << Terms{} << -kInf << false;
    QTest::newRow("inf added then removed") << Terms{kInf, 2.0} << Terms{kInf} << 2.0 << false;
    QTest::newRow("inf and -inf") << Terms{kInf, 1.0, -kInf} << Terms{} << kNaN << false;
    QTest::newRow("inf twice, once removed") << Terms{kInf, kInf} << Terms{kInf} << kInf << false;
    QTest::newRow("inf removed without being in") << Terms{1.0} << Terms{kInf} << -kInf << false;
    QTest::newRow("-inf removed without being in") << Terms{1.0} << Terms{-kInf} << kInf << false;
    QTest::newRow("NaN") << Terms{1.0, kNaN} << Terms{} << kNaN << false;
    QTest::newRow("NaN with inf") << Terms{kInf, kNaN} << Terms{} << kNaN << false;
    QTest::newRow("NaN added then removed") << Terms{kNaN, 1.5} << Terms{kNaN} << 1.5 << false;
    QTest::newRow("NaN of the other sign removed") << Terms{kNaN, 1.5} << Terms{-kNaN} << 1.5 << false;
    QTest::newRow("every kind added and removed")
        << Terms{kNaN, kInf, -kInf, 4.0} << Terms{-kInf, kNaN, kInf, 4.0} << 0.0 << true;
    QTest::newRow("-0 only") << Terms{-0.0, -0.0} << Terms{} << 0.0 << true;
    QTest::newRow("-0 removed") << Terms{} << Terms{-0.0} << 0.0 << true;
}

void TestExactSum::nonFinite()
{
    QFETCH(Terms, added);
    QFETCH(Terms, removed);
    QFETCH(double, expected);
    QFETCH(bool, empty);
    ExactSum s;
    for (double t : added)
        s.add(t);
    for (double t : removed)
        s.subtract(t);
    COMPARE_BITS(s.value(), expected);
    QCOMPARE(s.empty(), empty);

    // The same through merges: the terms in one sum, the removals in another.
    ExactSum in;
    ExactSum out;
    for (double t : added)
        in.add(t);
    for (double t : removed)
        out.add(t);
    ExactSum merged;
    merged.add(in);
    merged.subtract(out);
    COMPARE_BITS(merged.value(), expected);
    QCOMPARE(merged.empty(), empty);
}

void TestExactSum::carries_data()
{
    QTest::addColumn<Terms>("terms");
    std::mt19937_64 random(13);
    QTest::newRow("chunk edges, one sign") << chunkEdges(random, 100000, false);
    QTest::newRow("chunk edges, one sign, far apart") << chunkEdges(random, 100000, false, 2);
    QTest::newRow("chunk edges, both signs") << chunkEdges(random, 100000, true);
    Terms negative = chunkEdges(random, 100000, false);
    for (double &t : negative)
        t = -t;
    QTest::newRow("chunk edges, all negative") << negative;
}

// Many terms at the top of their chunks: chunks pass 2^62 and carry again and again, in the
// window and in the wide form, and the sums stay exact and still cancel to +0.
void TestExactSum::carries()
{
    QFETCH(Terms, terms);
    COMPARE_BITS(exactSum(terms), reference(terms));
    ExactSum s;
    for (double t : terms) {
        s.add(t);
        s.add(t);
        s.add(t);
        s.subtract(-t);
    }
    for (int i = 0; i < 4; ++i) {
        for (double t : terms)
            s.subtract(t);
    }
    COMPARE_BITS(s.value(), 0.0);
    QVERIFY(s.empty());
}

void TestExactSum::manyTermsBetweenReads_data()
{
    QTest::addColumn<Terms>("terms");
    std::mt19937_64 random(17);
    QTest::newRow("click-like coordinates") << clickLike(random, 100);
    QTest::newRow("chunk edges, one sign") << chunkEdges(random, 100, false);
    // The second term lands in the window's highest place: its top chunk outgrows the window.
    QTest::newRow("a window's highest terms") << Terms{0x1.fffffffffffffp-30, 0x1.fffffffffffffp95};
    QTest::newRow("largest double") << Terms{DBL_MAX};
    QTest::newRow("1e300 and 1e-300") << Terms{1e300, 1e-300};
}

// 2^48 copies of the terms, by merging a sum with itself 48 times: the top chunk grows far past
// 32 bits, and the sum still reads right and cancels to the bit.
void TestExactSum::manyTermsBetweenReads()
{
    QFETCH(Terms, terms);
    constexpr int doublings = 48;
    ExactSum many;
    for (double t : terms)
        many.add(t);
    const double once = many.value();
    for (int i = 0; i < doublings; ++i)
        many.add(many);
    COMPARE_BITS(many.value(), std::ldexp(once, doublings));

    ExactSum all = many;
    all.add(0.75);
    all.subtract(many);
    COMPARE_BITS(all.value(), 0.75);

    // Remove all copies but one.
    for (int i = doublings - 1; i >= 0; --i) {
        ExactSum part;
        for (double t : terms)
            part.add(t);
        for (int j = 0; j < i; ++j)
            part.add(part);
        many.subtract(part);
    }
    COMPARE_BITS(many.value(), once);
}

// Copies and moves keep every sum, compact or widened; a moved-from sum is empty and reusable.
void TestExactSum::copiesAndMoves()
{
    const Terms compact{1234.5, 0.001, -7.25};
    const Terms wide{1e300, 1e-300, -3.0};
    const Terms nonFinite{kInf, 2.0};
    std::vector<ExactSum> sums;
    std::vector<double> expected;
    for (int i = 0; i < 40; ++i) {
        const Terms &terms = i % 3 == 0 ? compact : i % 3 == 1 ? wide : nonFinite;
        ExactSum s;
        for (double t : terms)
            s.add(t * (i + 1));
        expected.push_back(s.value());
        sums.push_back(s); // copies, and moves all of them on each growth
    }
    for (size_t i = 0; i < sums.size(); ++i)
        COMPARE_BITS(sums[i].value(), expected[i]);

    ExactSum target;
    target.add(5.0);
    target = sums[1]; // a wide one over a compact one
    COMPARE_BITS(target.value(), expected[1]);
    target = sums[0]; // and back
    COMPARE_BITS(target.value(), expected[0]);
    ExactSum &alias = target;
    target = alias;
    COMPARE_BITS(target.value(), expected[0]);

    ExactSum taken(std::move(sums[1]));
    COMPARE_BITS(taken.value(), expected[1]);
    QVERIFY(sums[1].empty());
    sums[1].add(0.5);
    COMPARE_BITS(sums[1].value(), 0.5);
    sums[4] = std::move(sums[2]);
    COMPARE_BITS(sums[4].value(), expected[2]);
    QVERIFY(sums[2].empty());
}

// A block of accumulators may be reset to empty with memset.
void TestExactSum::zeroBytesAreEmpty()
{
    ExactSum s;
    s.add(1234.5);
    s.add(0.001);
    std::memset(static_cast<void *>(&s), 0, sizeof s);
    QVERIFY(s.empty());
    COMPARE_BITS(s.value(), 0.0);
    s.add(1e-9);
    s.add(1234.5);
    COMPARE_BITS(s.value(), 1234.5 + 1e-9);
}


// Parts written as words, read back and merged: the sum of all terms, also with non-finite terms
// in; a part read twice is a part merged twice.
void TestExactSum::wordsGiveTheSameSum()
{
    QFETCH(Terms, terms);
    std::mt19937_64 random(17);
    std::vector<ExactSum> parts(4);
    for (double t : terms)
        parts[random() % parts.size()].add(t);
    Words words;
    for (const ExactSum &p : parts)
        p.appendWords(words);

    ExactSum merged;
    const std::int64_t *at = words.data();
    const std::int64_t *end = at + words.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        ExactSum read;
        QVERIFY(read.readWords(at, end));
        merged.add(read);
    }
    QCOMPARE(at, end);
    COMPARE_BITS(merged.value(), exactSum(terms));

    for (const double special : {kInf, -kInf, kNaN}) {
        ExactSum withSpecial = parts[0];
        withSpecial.add(special);
        words.clear();
        withSpecial.appendWords(words);
        ExactSum read;
        at = words.data();
        QVERIFY(read.readWords(at, words.data() + words.size()));
        COMPARE_BITS(read.value(), withSpecial.value());
        read.subtract(special);
        COMPARE_BITS(read.value(), parts[0].value());
    }
}

void TestExactSum::damagedWordsAreRefused_data()
{
    QTest::addColumn<Words>("words");
    Words good;
    ExactSum s;
    s.add(1e300);
    s.add(1e-300);
    s.appendWords(good);
    QVERIFY(good.size() > 3);
    QTest::newRow("nothing") << Words{};
    QTest::newRow("cut short") << Words(good.begin(), good.end() - 1);
    QTest::newRow("chunks past the top") << Words{(std::int64_t(66) << 8) | 2, 1, 1};
    QTest::newRow("a chunk below the first") << Words{-256 + 1, 1}; // chunk -1, one of them
    QTest::newRow("a chunk too large to carry") << Words{(std::int64_t(3) << 8) | 1, INT64_MAX};
    QTest::newRow("counts of non-finite terms cut short") << Words{128, 1};
}

void TestExactSum::damagedWordsAreRefused()
{
    QFETCH(Words, words);
    ExactSum s;
    s.add(5.0);
    const std::int64_t *at = words.data();
    QVERIFY(!s.readWords(at, words.data() + words.size()));
    QCOMPARE(at, words.data());
    QVERIFY(s.empty());
}

QTEST_APPLESS_MAIN(TestExactSum)
#include "tst_exactsum.moc"
