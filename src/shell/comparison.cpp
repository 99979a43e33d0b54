/*
 * Puts the outcome of a K-means run and a FEKM run into words: a status line, table rows and a
 * closing sentence. Either summary may be absent; text(), rows() and sentence() check for that,
 * while the helpers that compare the runs dereference both and need both set. Runs are compared
 * only if they had the same points, k and starting centres, and then FEKM's final centres are
 * looked up among the centres recorded after each K-means pass. A run stopped by the user gets its
 * figures but no verdict.
 */
#include "shell/comparison.h"

#include "clustering/nearest.h"
#include "compare/matchingpass.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Copies the bytes, as reading a double through an integer pointer would be undefined behaviour.
// 0.0 and -0.0 have different bits, so they hash differently although they compare equal.
quint64 bitsOf(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// One word into the hash: order matters, and every input bit reaches every output bit.
quint64 mix(quint64 hash, quint64 word)
{
    hash ^= word * 0x9E3779B97F4A7C15ull;
    // A multiplication carries bits only upwards; the rotation brings the top 27 bits down to the
    // low end so that they take part in the next one.
    hash = (hash << 27 | hash >> 37) * 0xBF58476D1CE4E5B9ull;
    return hash;
}

// Exact equality with no tolerance, centre by centre in index order: the same centres in another
// order differ, and a NaN coordinate equals nothing, not even itself.
bool sameCentres(const Point *a, const Point *b, int k)
{
    return std::equal(a, a + k, b, [](const Point &p, const Point &q) { return p.x == q.x && p.y == q.y; });
}

QString number(qint64 n)
{
    return QLocale().toString(qlonglong(n));
}

// Three significant digits. The empty string stands for an infinite or NaN sum; the text parts
// turn it into "cannot be computed" and the table leaves its cell blank.
QString sseText(double sse)
{
    return std::isfinite(sse) ? QLocale().toString(sse, 'g', 3) : QString();
}

QString distanceText(double d)
{
    if (d == 0.0)
        return QLocale().toString(0);
    return d < 0.01 ? QLocale().toString(d, 'g', 2) : QLocale().toString(d, 'f', 2);
}

// The largest move of a centre in K-means' last pass (0 when it settled).
double lastMove(const KMeansSummary &kMeans)
{
    // passCentres holds k centres for each pass, one pass after another. A shorter array gives 0
    // here instead of a read past its end.
    if (kMeans.passes < 1 || kMeans.passCentres.size() < size_t(kMeans.passes) * size_t(kMeans.k))
        return 0.0;
    const Point *last = kMeans.passCentres.data() + size_t(kMeans.passes - 1) * size_t(kMeans.k);
    // The centres the last pass started from: the block before it, or the starting centres after a
    // single pass. With k = 3 and 5 passes, last begins at index 12 and before at index 9.
    const Point *before = kMeans.passes > 1 ? last - kMeans.k : kMeans.start;
    double largest = 0.0;
    for (int c = 0; c < kMeans.k; ++c)
        largest = std::max(largest, distance(last[c].x, last[c].y, before[c].x, before[c].y));
    return largest;
}

// K-means ran into its pass budget while its centres still moved.
// The scans a FEKM run read to their end: a run stopped before its cycle's scan was read has
// one fewer than its cycles.
int scansRead(const FekmSummary &fekm)
{
    const FekmResult &r = fekm.result;
    // Each full scan reads every point once. With 1,000 points, a run stopped in cycle 3 after
    // 2,400 reads is short of 3,000 and counts 2 scans; at 3,000 reads it counts 3. With no cycle
    // begun the limit is 0, so the result stays 0 and never becomes -1.
    const bool scanCut = r.end == FekmEnd::Stopped && r.reads < qint64(r.cycles) * fekm.points.count;
    return scanCut ? r.cycles - 1 : r.cycles;
}

bool stoppedAtBudget(const KMeansSummary &kMeans)
{
    if (kMeans.passes < kMaxPasses)
        return false;
    const Point *last = kMeans.passCentres.data() + size_t(kMeans.passes - 1) * size_t(kMeans.k);
    const Point *before = kMeans.passes > 1 ? last - kMeans.k : kMeans.start;
    // Reaching the budget is not enough: a run whose very last allowed pass left the centres as
    // they were has settled and does not count.
    return !sameCentres(last, before, kMeans.k);
}

qint64 readsOf(const KMeansSummary &kMeans)
{
    // A negative count means that none was recorded; every pass is then taken to have read every
    // point, so 1,000 points and 7 passes give 7,000.
    return kMeans.reads >= 0 ? kMeans.reads : qint64(kMeans.points.count) * kMeans.passes;
}

QString milliseconds(qint64 ms)
{
    return Comparison::tr("%1 ms").arg(number(ms));
}

} // namespace

// Each hash step builds on the one before, x then y, so the same points in another order give
// another fingerprint. The count goes into the hash as well as beside it.
PointsFingerprint fingerprintOf(const Point *points, qsizetype n)
{
    quint64 hash = 0x243F6A8885A308D3ull;
    for (qsizetype i = 0; i < n; ++i)
        hash = mix(mix(hash, bitsOf(points[i].x)), bitsOf(points[i].y));
    return {n, mix(hash, quint64(n))};
}

// Works in chunks so that the buffers fit on the stack whatever n is: 5,000 points go as 2,048,
// 2,048 and 904. Only the indices from assignNearest are used. The squares are added one point at
// a time in input order, so the chunk size has no effect on the rounding of the sum.
double sumOfSquaredDistances(const Point *points, qsizetype n, const Point *centres, int k)
{
    constexpr qsizetype kChunk = 2048;
    int index[kChunk];
    double ignored[kChunk];
    double sum = 0.0;
    for (qsizetype start = 0; start < n; start += kChunk) {
        const qsizetype m = std::min(kChunk, n - start);
        const Point *p = points + start;
        assignNearest(p, m, centres, k, index, ignored);
        for (qsizetype i = 0; i < m; ++i) {
            const Point &c = centres[index[i]];
            const double dx = p[i].x - c.x;
            const double dy = p[i].y - c.y;
            sum += dx * dx + dy * dy;
        }
    }
    return sum;
}

// Reads the number back out of a line made from a translated format. The translation in force must
// be the one the line was written with, or the text around the number will not match. For "Took %1
// ms" and the line "Took 35 ms", the prefix has 5 characters and the suffix 3, which leaves the 2
// characters "35".
std::optional<qint64> loggedDuration(const QString &line, const char *format)
{
    const QString pattern = QCoreApplication::translate("MainWindow", format);
    const qsizetype at = pattern.indexOf(QLatin1String("%1"));
    if (at < 0)
        return {};
    const QStringView prefix = QStringView(pattern).left(at);
    const QStringView suffix = QStringView(pattern).mid(at + 2);
    // The length test refuses a line with nothing between prefix and suffix, and one so short that
    // the two would overlap.
    if (line.size() <= prefix.size() + suffix.size() || !line.startsWith(prefix) || !line.endsWith(suffix))
        return {};
    bool ok = false;
    // This conversion takes no group separators: "1,234" fails and gives no duration.
    const qint64 ms = QStringView(line).mid(at, line.size() - at - suffix.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(ms) : std::nullopt;
}

bool FekmSummary::finished() const
{
    // A run that ended at its cycle budget counts as finished, so its times, SSE and read ratio
    // are shown, although the verdict names the budget and does not compare its centres.
    return result.end == FekmEnd::Settled || result.end == FekmEnd::StepBudget ||
           result.end == FekmEnd::CycleBudget;
}

void Comparison::clear()
{
    kMeans.reset();
    fekm.reset();
}

int Comparison::matchingPass(const KMeansSummary &kMeans, const FekmSummary &fekm)
{
    // Searches no further than the blocks really stored, whatever passes says; the max keeps k = 0
    // from dividing by zero. Callers take a result of 0 as no match.
    const int passes =
        std::min<int>(kMeans.passes, int(kMeans.passCentres.size() / size_t(std::max(kMeans.k, 1))));
    return firstMatchingPass(kMeans.passCentres.data(), passes, kMeans.k, fekm.result.centres);
}

// Compares centre c with centre c, not with the nearest one, so both runs must number their
// centres alike and FEKM must have at least K-means' k.
double Comparison::centreDistance(const KMeansSummary &kMeans, const FekmSummary &fekm)
{
    double largest = 0.0;
    for (int c = 0; c < kMeans.k; ++c) {
        const Point &a = kMeans.centres[c];
        const Point &b = fekm.result.centres[c];
        const double d = distance(a.x, a.y, b.x, b.y);
        // std::max(largest, NaN) returns largest, so without this test a NaN distance would vanish
        // and the centres would seem closer than is known.
        if (!std::isfinite(d))
            return std::nan("");
        largest = std::max(largest, d);
    }
    return largest;
}

QString Comparison::text() const
{
    QStringList parts;
    if (kMeans)
        parts << kMeansPart();
    if (fekm)
        parts << fekmPart();
    if (stoppedByUser())
        return parts.join(QStringLiteral(" \u00B7 ")); // no verdict on a run cut short
    if (kMeans && fekm) {
        if (fekm->finished())
            parts << readRatio();
        parts << verdict();
    } else if (fekm && fekm->result.end != FekmEnd::Settled && fekm->result.end != FekmEnd::StepBudget) {
        parts << stopReason(fekm->result.end);
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

bool Comparison::stoppedByUser() const
{
    return (kMeans && kMeans->stopped) || (fekm && fekm->result.end == FekmEnd::Stopped);
}

QString Comparison::durationsText(qint64 ms, const RunDurations &d)
{
    return tr("%1 ms (%2 computing, %3 reading, %4 drawing)")
        .arg(number(ms), number(d.computing), number(d.reading), number(d.drawing));
}

QString Comparison::kMeansPart() const
{
    const qint64 reads = readsOf(*kMeans);
    QString text =
        kMeans->passes == 1 ? tr("K-means: %1 pass, %2 reads, %3") : tr("K-means: %1 passes, %2 reads, %3");
    text = text.arg(number(kMeans->passes), number(reads), durationsText(kMeans->ms, kMeans->durations));
    const QString sse = sseText(kMeans->sse);
    text += sse.isEmpty() ? tr(", SSE cannot be computed") : tr(", SSE %1").arg(sse);
    if (kMeans->stopped)
        text += tr(", stopped by the user at pass %1").arg(number(kMeans->passes));
    return text;
}

QString Comparison::fekmPart() const
{
    const FekmResult &r = fekm->result;
    QString text =
        fekm->rules == FekmRules::UnitFree ? tr("FEKM (unit-free rules): ") : tr("FEKM (original rules): ");
    const int scans = scansRead(*fekm);
    text += (scans == 1 ? tr("%1 scan, %2 + %3 sample reads") : tr("%1 scans, %2 + %3 sample reads"))
                .arg(number(scans), number(r.reads), number(r.sampleReads));
    // The stopped cases come first because finished() is false for them too; further down they
    // would be reported as having no final centres and lose their times.
    if (r.end == FekmEnd::Stopped && !fekm->scanned)
        return text + tr(", stopped by the user in the sample run, before the first scan") +
               QStringLiteral(", ") + durationsText(fekm->ms, fekm->durations);
    if (r.end == FekmEnd::Stopped)
        return text +
               tr(", stopped by the user at cycle %1, step %2").arg(number(r.cycles), number(r.steps)) +
               QStringLiteral(", ") + durationsText(fekm->ms, fekm->durations);
    if (!fekm->finished())
        return text + tr(", no final centres");
    const QString sse = sseText(fekm->sse);
    return text + QStringLiteral(", ") + durationsText(fekm->ms, fekm->durations) +
           (sse.isEmpty() ? tr(", SSE cannot be computed") : tr(", SSE %1").arg(sse));
}

QString Comparison::readRatio() const
{
    const double kMeansReads = double(readsOf(*kMeans));
    const double fekmReads = double(fekm->result.reads + fekm->result.sampleReads);
    // Both counts must be positive, since either may become the divisor below.
    if (!(kMeansReads > 0.0 && fekmReads > 0.0))
        return tr("read ratio cannot be computed");
    const QString one = QLocale().toString(1.0, 'f', 1);
    const bool fewer = kMeansReads >= fekmReads;
    // The larger count is divided by the smaller, so the factor is never below 1 and the wording
    // gives the direction: 7,000 reads against 2,000 is "3.5x fewer".
    const QString times =
        QLocale().toString(fewer ? kMeansReads / fekmReads : fekmReads / kMeansReads, 'f', 1);
    // Compares the rounded texts, not the numbers: 1,000 reads against 960 is 1.04, shown as 1.0,
    // and "1.0x fewer" would say nothing.
    if (times == one)
        return tr("FEKM read about as many points as K-means");
    return fewer ? tr("FEKM read %1x fewer points").arg(times) : tr("FEKM read %1x more points").arg(times);
}

// The order of the tests matters: each one rules out a reason for the centres to differ, and the
// last message is right only once all of them have passed. k is compared before the starting
// centres because sameCentres reads k entries from both arrays.
QString Comparison::verdict() const
{
    if (kMeans->points != fekm->points)
        return tr("different points");
    if (kMeans->k != fekm->k || !sameCentres(kMeans->start, fekm->start, kMeans->k))
        return tr("different starting centres");
    if (fekm->result.end != FekmEnd::Settled && fekm->result.end != FekmEnd::StepBudget)
        return stopReason(fekm->result.end);

    const double d = centreDistance(*kMeans, *fekm);
    const QString apart = std::isfinite(d) ? tr("final centres %1 apart").arg(distanceText(d))
                                           : tr("the distance of the final centres cannot be computed");
    // The matching pass need not be K-means' last one, so the distance between the final centres
    // is given along with it and may be above zero.
    if (const int pass = matchingPass(*kMeans, *fekm))
        return tr("FEKM = K-means pass %1, %2").arg(number(pass), apart);
    // FEKM took more steps than K-means was allowed passes, so there is no recorded pass to set
    // its last step against. That is no fault.
    if (stoppedAtBudget(*kMeans) && fekm->result.steps > kMeans->passes)
        return tr("K-means stopped at its %1-pass budget; FEKM went on to step %2, %3")
            .arg(number(kMeans->passes), number(fekm->result.steps), apart);
    return tr("FAULT: FEKM's final centres equal no K-means pass; %1").arg(apart);
}

QString Comparison::stopReason(FekmEnd end)
{
    switch (end) {
    case FekmEnd::BoundaryListFull:
        return tr("FEKM stopped: boundary list full");
    case FekmEnd::CycleBudget:
        return tr("FEKM stopped by its cycle budget");
    // The other ends need no explanation here; callers get an empty string, which sentence()
    // drops.
    default:
        return QString();
    }
}

std::vector<ComparisonRow> Comparison::rows() const
{
    std::vector<ComparisonRow> rows;
    if (kMeans) {
        ComparisonRow row;
        row.name = tr("K-means");
        row.steps = kMeans->passes == 1 ? tr("%1 pass").arg(number(kMeans->passes))
                                        : tr("%1 passes").arg(number(kMeans->passes));
        if (kMeans->stopped)
            row.steps += tr(", stopped");
        else if (stoppedAtBudget(*kMeans))
            row.steps += tr(", at its limit");
        row.reads = number(readsOf(*kMeans));
        row.computing = milliseconds(kMeans->durations.computing);
        row.reading = milliseconds(kMeans->durations.reading);
        row.drawing = milliseconds(kMeans->durations.drawing);
        row.total = milliseconds(kMeans->ms);
        row.sse = sseText(kMeans->sse);
        rows.push_back(row);
    }
    if (fekm) {
        const FekmResult &r = fekm->result;
        ComparisonRow row;
        row.name = fekm->rules == FekmRules::UnitFree ? tr("FEKM (unit-free)") : tr("FEKM (original)");
        if (r.end == FekmEnd::Stopped && !fekm->scanned)
            row.steps = tr("stopped in its sample run");
        else
            row.steps = scansRead(*fekm) == 1 ? tr("%1 scan").arg(number(scansRead(*fekm)))
                                              : tr("%1 scans").arg(number(scansRead(*fekm)));
        // A stop in the sample run is already named by the steps text above, so the suffix is
        // added only once a scan has begun.
        if (r.end == FekmEnd::Stopped && fekm->scanned)
            row.steps += tr(", stopped");
        else if (r.end == FekmEnd::BoundaryListFull)
            row.steps += tr(", boundary list full");
        else if (r.end == FekmEnd::CycleBudget)
            row.steps += tr(", at its cycle limit");
        row.reads = tr("%1 + %2 sample").arg(number(r.reads), number(r.sampleReads));
        // A run that ended on a full boundary list keeps these cells empty. A stopped run shows
        // its times but, as the next test asks for a finished run, no SSE.
        if (fekm->finished() || r.end == FekmEnd::Stopped) {
            row.computing = milliseconds(fekm->durations.computing);
            row.reading = milliseconds(fekm->durations.reading);
            row.drawing = milliseconds(fekm->durations.drawing);
            row.total = milliseconds(fekm->ms);
        }
        if (fekm->finished())
            row.sse = sseText(fekm->sse);
        rows.push_back(row);
    }
    return rows;
}

QString Comparison::timeComparison() const
{
    const qint64 a = kMeans->ms;
    const qint64 b = fekm->ms;
    if (a == b)
        return tr("both took %1").arg(milliseconds(a));
    const bool kMeansSooner = a < b;
    const qint64 sooner = std::min(a, b);
    const qint64 later = std::max(a, b);
    // A time of 0 ms allows no ratio, so the factor is left out and only the two times are given.
    // Otherwise 250 ms against 1,000 ms gives "4.0x sooner".
    const QString times = sooner > 0 ? QLocale().toString(double(later) / double(sooner), 'f', 1) : QString();
    if (times.isEmpty())
        return kMeansSooner
                   ? tr("K-means finished sooner (%1 against %2)").arg(milliseconds(a), milliseconds(b))
                   : tr("FEKM finished sooner (%1 against %2)").arg(milliseconds(b), milliseconds(a));
    return kMeansSooner
               ? tr("K-means finished %1x sooner (%2 against %3)")
                     .arg(times, milliseconds(a), milliseconds(b))
               : tr("FEKM finished %1x sooner (%2 against %3)").arg(times, milliseconds(b), milliseconds(a));
}

// Whether FEKM ended where K-means did, in words; the line's verdict for anything else.
QString Comparison::centresVerdict() const
{
    const bool comparable = kMeans->k == fekm->k && sameCentres(kMeans->start, fekm->start, kMeans->k) &&
                            (fekm->result.end == FekmEnd::Settled || fekm->result.end == FekmEnd::StepBudget);
    // The pass is looked up only when k, start and FEKM's end allow a comparison. For anything
    // else 0 leads to verdict(), which finds the reason.
    const int pass = comparable ? matchingPass(*kMeans, *fekm) : 0;
    if (pass == 0) {
        if (comparable && stoppedAtBudget(*kMeans) && fekm->result.steps > kMeans->passes)
            return tr("FEKM went on to step %1, %2 from K-means' last centres")
                .arg(number(fekm->result.steps), distanceText(centreDistance(*kMeans, *fekm)));
        return verdict();
    }
    const double d = centreDistance(*kMeans, *fekm);
    // K-means' last pass may only confirm the centres of the one before: the first pass with
    // its final centres is where they were reached.
    const int finalPass =
        firstMatchingPass(kMeans->passCentres.data(), kMeans->passes, kMeans->k, kMeans->centres);
    // If K-means took 12 passes and the 12th only confirmed the 11th, finalPass is 11. FEKM
    // matching pass 11 has then reached the final centres, though 11 is not the last pass; a match
    // with pass 9 whose centres differ falls through to the wording below.
    if (pass == finalPass || pass == kMeans->passes || d == 0.0)
        return tr("FEKM ended on K-means' final centres (pass %1)").arg(number(pass));
    return tr("FEKM ended on the centres of K-means' pass %1, %2 from its final ones")
        .arg(number(pass), std::isfinite(d) ? distanceText(d) : QStringLiteral("?"));
}

QString Comparison::passLimit() const
{
    // Says that K-means was still moving, so it may be called only after stoppedAtBudget() has
    // returned true.
    return tr("K-means stopped at its %1-pass limit still moving (its last pass moved a centre %2)")
        .arg(number(kMaxPasses), distanceText(lastMove(*kMeans)));
}

QString Comparison::sentence() const
{
    QStringList parts;
    if (kMeans && kMeans->stopped)
        parts << tr("K-means was stopped at pass %1").arg(number(kMeans->passes));
    if (fekm && fekm->result.end == FekmEnd::Stopped)
        parts << (fekm->result.cycles == 0
                      ? tr("FEKM was stopped in its sample run, before its first scan")
                      : tr("FEKM was stopped in cycle %1").arg(number(fekm->result.cycles)));
    // A stop by the user ends the sentence here, before the times and reads of a partial run could
    // be compared.
    if (!parts.isEmpty())
        return parts.join(QStringLiteral("; ")) + tr(": nothing to compare.");
    if (kMeans && fekm) {
        if (kMeans->points != fekm->points)
            return tr("The runs read different points: nothing to compare.");
        if (fekm->finished()) {
            parts << timeComparison();
            parts << readRatio();
        }
        parts << centresVerdict();
        // Added after the verdict on the centres, since a K-means run cut off at its limit has
        // final centres that it would still have moved.
        if (stoppedAtBudget(*kMeans))
            parts << passLimit();
    } else if (kMeans && stoppedAtBudget(*kMeans)) {
        parts << passLimit();
    } else if (fekm) {
        parts << stopReason(fekm->result.end);
    }
    // stopReason() is empty for a FEKM run that settled. Removing such parts avoids stray
    // separators and a sentence that is only a full stop; a settled run on its own gives no
    // sentence at all.
    parts.removeAll(QString());
    if (parts.isEmpty())
        return {};
    QString text = parts.join(QStringLiteral("; ")) + QLatin1Char('.');
    // The parts are written to be joined, some beginning in lower case. There is a first character
    // to change because empty parts were removed above.
    text[0] = text[0].toUpper();
    // The hint is given only under the original rules; a run that already used the unit-free ones
    // has nothing to switch to.
    if (fekm && fekm->result.end == FekmEnd::BoundaryListFull && fekm->rules == FekmRules::Original)
        text += QLatin1Char(' ') + tr("The unit-free rules (FEKM rules menu) keep every boundary point.");
    return text;
}
