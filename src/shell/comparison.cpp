#include "shell/comparison.h"

#include "clustering/nearest.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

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
    hash = (hash << 27 | hash >> 37) * 0xBF58476D1CE4E5B9ull;
    return hash;
}

bool close(double a, double b)
{
    return std::abs(a - b) <= 1e-9 * std::max({1.0, std::abs(a), std::abs(b)});
}

bool sameCentres(const Point *a, const Point *b, int k)
{
    return std::equal(a, a + k, b, [](const Point &p, const Point &q) { return p.x == q.x && p.y == q.y; });
}

QString number(qint64 n)
{
    return QLocale().toString(qlonglong(n));
}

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

// K-means ran into its pass budget while its centres still moved.
bool stoppedAtBudget(const KMeansSummary &kMeans)
{
    if (kMeans.passes < kMaxPasses)
        return false;
    const Point *last = kMeans.passCentres.data() + size_t(kMeans.passes - 1) * size_t(kMeans.k);
    const Point *before = kMeans.passes > 1 ? last - kMeans.k : kMeans.start;
    return !sameCentres(last, before, kMeans.k);
}

} // namespace

PointsFingerprint fingerprintOf(const Point *points, qsizetype n)
{
    quint64 hash = 0x243F6A8885A308D3ull;
    for (qsizetype i = 0; i < n; ++i)
        hash = mix(mix(hash, bitsOf(points[i].x)), bitsOf(points[i].y));
    return {n, mix(hash, quint64(n))};
}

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

std::optional<qint64> loggedDuration(const QString &line, const char *format)
{
    const QString pattern = QCoreApplication::translate("MainWindow", format);
    const qsizetype at = pattern.indexOf(QLatin1String("%1"));
    if (at < 0)
        return {};
    const QStringView prefix = QStringView(pattern).left(at);
    const QStringView suffix = QStringView(pattern).mid(at + 2);
    if (line.size() <= prefix.size() + suffix.size() || !line.startsWith(prefix) || !line.endsWith(suffix))
        return {};
    bool ok = false;
    const qint64 ms = QStringView(line).mid(at, line.size() - at - suffix.size()).toLongLong(&ok);
    return ok ? std::optional<qint64>(ms) : std::nullopt;
}

bool FekmSummary::finished() const
{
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
    const int k = kMeans.k;
    const auto equalAt = [&](int pass) {
        const Point *centres = kMeans.passCentres.data() + size_t(pass - 1) * size_t(k);
        for (int c = 0; c < k; ++c) {
            if (!close(centres[c].x, fekm.result.centres[c].x) ||
                !close(centres[c].y, fekm.result.centres[c].y))
                return false;
        }
        return true;
    };
    const int steps = fekm.result.steps;
    if (steps >= 1 && steps <= kMeans.passes && equalAt(steps))
        return steps;
    for (int pass = 1; pass <= kMeans.passes; ++pass) {
        if (equalAt(pass))
            return pass;
    }
    return 0;
}

double Comparison::centreDistance(const KMeansSummary &kMeans, const FekmSummary &fekm)
{
    double largest = 0.0;
    for (int c = 0; c < kMeans.k; ++c) {
        const Point &a = kMeans.centres[c];
        const Point &b = fekm.result.centres[c];
        const double d = distance(a.x, a.y, b.x, b.y);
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
    const qint64 reads = qint64(kMeans->points.count) * kMeans->passes;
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
    text += (r.cycles == 1 ? tr("%1 scan, %2 + %3 sample reads") : tr("%1 scans, %2 + %3 sample reads"))
                .arg(number(r.cycles), number(r.reads), number(r.sampleReads));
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
    const double kMeansReads = double(kMeans->points.count) * kMeans->passes;
    const double fekmReads = double(fekm->result.reads + fekm->result.sampleReads);
    if (!(kMeansReads > 0.0 && fekmReads > 0.0))
        return tr("read ratio cannot be computed");
    const QString one = QLocale().toString(1.0, 'f', 1);
    const bool fewer = kMeansReads >= fekmReads;
    const QString times =
        QLocale().toString(fewer ? kMeansReads / fekmReads : fekmReads / kMeansReads, 'f', 1);
    if (times == one)
        return tr("FEKM read about as many points as K-means");
    return fewer ? tr("FEKM read %1x fewer points").arg(times) : tr("FEKM read %1x more points").arg(times);
}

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
    if (const int pass = matchingPass(*kMeans, *fekm))
        return tr("FEKM = K-means pass %1, %2").arg(number(pass), apart);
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
    default:
        return QString();
    }
}
