// fekm-compare: its runs against the window's, the generated points against real clicks, the
// streamed reader against memory, the JSON it prints, and every kind of bad input.
#include "testsupport.h"

#include "clustering/logtext.h"
#include "compare/comparerun.h"
#include "compare/generate.h"
#include "compare/init.h"
#include "compare/npystream.h"
#include "compare/options.h"
#include "clustering/rows.h"
#include "canvas/pointrandom.h"
#include "data/pointfile.h"
#include "data/pointtable.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGraphicsSceneMouseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// The exit code stays at -1 when the process did not start, ran out of time or crashed. No test
// expects -1, so such a run fails at the first comparison with 0 or 2.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the binary with the given folder as its working directory. The tests can therefore pass
// bare file names such as good.npy, and the expected messages quote them without a path that
// changes from run to run.
ToolRun runTool(const QStringList &arguments, const QString &folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // The tool writes its messages' numbers in the machine's locale: a plain server's here.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // LC_ALL takes precedence over LANG and the single LC_ variables, so whatever the inherited
    // environment says about the locale no longer counts.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(FEKM_COMPARE_BINARY), arguments);
    ToolRun run;
    // waitForFinished also returns false when the binary could not be started. After two minutes
    // without an end the default ToolRun goes back, and the destructor of QProcess kills what
    // still runs.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    // QProcess collects both channels in its own buffers while it waits, so reading them after the
    // end loses nothing, and a long JSON output does not block the tool on a full pipe.
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A text that does not parse gives an empty object and a warning, not a failure here. The test
// then fails where it compares sizes or fields, and the warning tells why.
QJsonObject parseJson(const QByteArray &bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "JSON:" << error.errorString() << "at" << error.offset;
    return document.object();
}

// The JSON without what differs from run to run (times) or between memory and disk (bytes).
QJsonObject withoutTimes(QJsonObject json)
{
    // Qt's JSON values are copied on reading: toObject() and toArray() return copies. Each changed
    // part has to be stored back under its key, here data, below each algorithm's part and the
    // list of runs.
    QJsonObject data = json["data"].toObject();
    data.remove("stream");
    json["data"] = data;
    QJsonArray runs;
    for (const QJsonValue &value : json["runs"].toArray()) {
        QJsonObject run = value.toObject();
        for (const char *algorithm : {"kmeans", "fekm"}) {
            QJsonObject part = run[algorithm].toObject();
            // Removing a key that is not there does nothing, so one list serves both algorithms
            // and also runs from memory that may lack the disk figures.
            for (const char *key : {"seconds", "secondsPerPass", "wallSeconds", "bytesRead"})
                part.remove(key);
            run[algorithm] = part;
        }
        runs.append(run);
    }
    json["runs"] = runs;
    return json;
}

// Keeps just the lines that begin with a centre, so a pane's headings and counters do not take
// part in the comparison with the lines built from the tool's numbers.
QStringList centreLines(const QStringList &pane)
{
    return pane.filter(QRegularExpression("^Cluster Center\\["));
}

// The tool's 2-D centres (k x 2) as the panes show them.
QStringList centreLines(const std::vector<double> &centres)
{
    QStringList lines;
    // The condition adds to i instead of subtracting from size(), which is unsigned and would wrap
    // on an empty vector. Coordinates lie flat, so i = 4 is the x of cluster 2 and i + 1 its y.
    for (size_t i = 0; i + 1 < centres.size(); i += 2)
        lines << logLine("Cluster Center[%1]: %2 , %3", int(i / 2), centres[i], centres[i + 1]);
    return lines;
}

// The Qt Test macros return from the function they stand in, so a failed write ends this helper
// and is recorded, while the caller carries on. The QFile closes on return, which flushes the
// bytes before a tool or reader opens the path.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// All test functions share one temporary folder, which is deleted with this object. Tests that
// write files use names of their own there, so they do not disturb the files that initTestCase
// lays out for badInput.
class TestCompare : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

    QString path(const QString &name) const { return folder.filePath(name); }

private slots:
    // Qt Test calls this slot once, before the first test function. Nearly every file made here
    // carries one defect that a row of badInput expects to see named, so a change in its contents
    // has to be matched by the line, row or count in that row's message.
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        writeBytes(path("bad-line.csv"), "x,y\n1,2\n3,abc\n");
        writeBytes(path("two.csv"), "x,y\n1,2\n3,4\n");
        // The name holds what QString::arg takes for a placeholder. A message that ran a further
        // arg() over text already containing the name would replace the %3.
        writeBytes(path("a%3.csv"), "x,y\n1,2\n3,4\n");
        writeBytes(path("text.npy"), "x,y\n1,2\n3,4\n");
        // Thirty bytes get past the fixed start of the format but end inside the header text, so
        // the reader cannot learn the shape.
        writeBytes(path("cut-header.npy"), npyHeader(40).left(30));
        QByteArray cutValues = npyHeader(40);
        // The header promises 40 rows of two doubles, 640 bytes. Only 39 * 16 = 624 follow, so
        // exactly the last row is missing.
        cutValues.append(QByteArray(39 * 16, '\0'));
        writeBytes(path("cut-values.npy"), cutValues);
        // A value that is not finite deep inside: the in-memory reader refuses the file at once,
        // the streamed one on its first pass.
        QByteArray nan = npyHeader(40);
        // The 80 doubles are 40 rows of two. Value 71 = 2 * 35 + 1 is the second column of row 35,
        // and that row number is what both badInput cases for this file look for.
        for (int i = 0; i < 80; ++i) {
            const double v = i == 71 ? std::numeric_limits<double>::quiet_NaN() : double(i);
            nan.append(reinterpret_cast<const char *>(&v), sizeof v);
        }
        writeBytes(path("nan.npy"), nan);
        // writePointsFile returns an error text, empty on success. These 100 points are the sound
        // file used wherever a bad option, and not the data, must be the reason for the refusal.
        QVERIFY(writePointsFile(path("good.npy"), generateClickPoints(100, 1, 700, 500)).isEmpty());
        QVERIFY(QDir(folder.path()).mkdir("a-folder"));
        writeBytes(path("three.csv"), "r,g,b\n1,2,3\n4,5,6\n7,8,9\n");
        writeBytes(path("ragged.csv"), "1,2,3\n4,5\n");
        // One value and 1,024 repeats of ",1" make 1,025 columns, one more than a table may have.
        writeBytes(path("wide.csv"), QByteArray("1").append(QByteArray(",1").repeated(1024)) + "\n");
        writeBytes(path("centres3.csv"), "x,y\n1,2\n3,4\n5,6\n");
        // Nine doubles of eight bytes: a complete 3 x 3 table, so the only thing wrong with it as
        // a set of centres is its third column against points of two.
        writeBytes(path("centres3x3.npy"), npyTableHeader(3, 3) + QByteArray(72, '\0'));
        // A single row without a header, which reads as one centre, below the smallest k of 2.
        writeBytes(path("centre1.csv"), "1,2\n");
    }

    // The generated set is what the window holds after the same presses from the same seed,
    // in its item list's order (the last click cut short: the list's newest points are missing).
    void generatedPointsAreTheWindowsClicks()
    {
        const quint32 seed = 7;
        // This makes 2,223 points: three full clicks of 700 and a fourth cut down to 123. Hence
        // four presses below, although the last click is not used up.
        const qint64 n = 3 * 700 + 123;
        std::vector<QPointF> presses;
        const std::vector<Point> generated = generateClickPoints(n, seed, 700, 1000, &presses);
        QCOMPARE(qint64(generated.size()), n);
        QCOMPARE(presses.size(), size_t(4));

        MainWindow w;
        // The seed has to be set before the first press, because the presses draw their points
        // from the window's random numbers in turn.
        w.seedRandom(seed);
        w.findChild<QComboBox *>("comboBox")->setCurrentText("700");
        w.findChild<QComboBox *>("comboBox_2")->setCurrentText("1000");
        for (const QPointF &at : presses)
            press(w, at);
        const QList<QGraphicsItem *> items = w.findChild<MyGraphicsScene *>()->items();
        // The window cannot cut a click short, so it holds 2,800 items where the generated set has
        // 2,223 points.
        QCOMPARE(items.size(), 4 * 700);
        for (qint64 i = 0; i < n; ++i) {
            // Scene items are listed topmost first, and later clicks lie on top. The 577 points
            // that the generated set lacks are therefore at the front, and generated point i is
            // item 577 + i, counted so that both lists end together.
            const MyGraphicsItem *item = point(items[items.size() - n + i]);
            QCOMPARE(item->x, generated[size_t(i)].x);
            QCOMPARE(item->y, generated[size_t(i)].y);
        }
        // A smaller set with the same seed is the end of the larger one.
        const std::vector<Point> smaller = generateClickPoints(1000, seed, 700, 1000);
        // The oldest points stand at the end, so 1,000 points, one full click and 300 of the
        // second, are the last 1,000 of the larger set. The comparison uses ==, without a
        // tolerance.
        QVERIFY(std::equal(smaller.begin(), smaller.end(), generated.end() - 1000,
                           [](const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }));
    }

    void toolRunsAreTheWindowsRuns_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("k");
        QTest::addColumn<double>("f");
        QTest::addColumn<QString>("end");
        // Each row names the end it must reach, and the test checks that first. A row meant to
        // fill the boundary list can thus not turn unnoticed into one that settles, or the other
        // way round.
        QTest::newRow("k 2, restarts") << 1u << 3000 << 2 << 2.0 << "settled";
        QTest::newRow("k 2, f 1") << 4u << 6000 << 2 << 1.0 << "settled";
        QTest::newRow("k 5, list full") << 1u << 6000 << 5 << 2.0 << "boundary list full";
        QTest::newRow("k 10, a cycle per step") << 2u << 6000 << 10 << 2.0 << "settled";
    }

    // Same points, same seeding rule, the window's capacity and stride: K-means' passes and
    // every pass's centres, FEKM's cycles, its end and the final centres as the panes show them.
    void toolRunsAreTheWindowsRuns()
    {
        QFETCH(quint32, seed);
        QFETCH(int, n);
        QFETCH(int, k);
        QFETCH(double, f);
        QFETCH(QString, end);
        const std::vector<Point> points = generateClickPoints(n, seed, 700, 500);
        // The settings are, in order, k, f, a capacity of 2000, a stride of 10 and a latency of 0.
        // The points are lent to MemoryPoints by pointer, so the vector has to outlive the call.
        const RunResult tool = compareRun(MemoryPoints(points.data(), n), RunSettings{k, f, 2000, 10, 0.0, false});
        QCOMPARE(QString(fekmEndName(tool.fekm.end)), end);

        MainWindow w;
        w.findChild<QDoubleSpinBox *>("doubleSpinBox")->setValue(f);
        const QList<QGraphicsItem *> items = addItems(w, points);
        // The means must be seeded from the same items before each algorithm. The call is repeated
        // before fekm below, so that FEKM starts from the seeding positions and not from where the
        // K-means run left the means.
        w.seedMeans(k, items);
        w.kMeans(k, items);
        QCOMPARE(w.caTableRows, tool.kmeans.passes);
        // Row p of the CA table holds the centres pass p started from: those after pass p - 1.
        for (int p = 1; p < tool.kmeans.passes; ++p) {
            // The tool keeps a pass's centres flat, with centre j at 2 * j and 2 * j + 1. For p =
            // 3 and j = 1, the table's row 3 is compared with entries 2 and 3 of passCentres[2],
            // the centres after the third pass.
            for (int j = 0; j < k; ++j) {
                QCOMPARE(w.caTable[p][j].x, tool.kmeans.passCentres[size_t(p - 1)][size_t(2 * j)]);
                QCOMPARE(w.caTable[p][j].y, tool.kmeans.passCentres[size_t(p - 1)][size_t(2 * j + 1)]);
            }
        }
        // The loop above ends with the centres the last pass started from. The final ones are
        // compared as printed text, with both sides brought to the same line format.
        QCOMPARE(centreLines(kMeansLines(w)), centreLines(tool.kmeans.centres));

        w.seedMeans(k, items);
        w.fekm(k, items);
        const QStringList pane = fekmLines(w);
        // The anchored pattern takes only whole lines that end in a number, one for each cycle, so
        // other FEKM lines with the same beginning are not counted.
        QCOMPARE(int(pane.filter(QRegularExpression("^FEKM :: İterasyon : \\d+$")).size()), tool.fekm.cycles);
        // A run that fills its list has no centres to compare. Instead the window must report the
        // error exactly once, and the tool must leave its centres empty.
        if (tool.fekm.end == FekmEnd::BoundaryListFull) {
            QCOMPARE(pane.filter("Error too much boundary points").size(), 1);
            QVERIFY(tool.fekm.centres.empty());
        } else {
            QVERIFY(pane.contains(logLine("FEKM :: Tekrar Tarama Sayısı: %1", tool.fekm.cycles)));
            QCOMPARE(centreLines(pane), centreLines(tool.fekm.centres));
        }
    }

    void unlimitedCapacityReachesAKMeansPass_data()
    {
        QTest::addColumn<int>("k");
        QTest::newRow("k 2") << 2;
        QTest::newRow("k 5") << 5;
        QTest::newRow("k 10") << 10;
    }

    // With no limit on the boundary list FEKM always finishes, on centres that K-means passed
    // through (seed 1: K-means settles within its budget for every k here).
    void unlimitedCapacityReachesAKMeansPass()
    {
        QFETCH(int, k);
        const qint64 n = 50000;
        const std::vector<Point> points = generateClickPoints(n, 1, 700, 500);
        // A capacity of 0 stands for no limit on the boundary list. The stride and the other
        // settings are those of the comparison with the window.
        const RunResult r = compareRun(MemoryPoints(points.data(), n), RunSettings{k, 2.0, 0, 10, 0.0, false});
        // Staying below the pass budget shows that K-means came to rest by itself. Had it been cut
        // off, FEKM could settle on centres that K-means had not reached yet, and no match could
        // be asked for.
        QVERIFY(r.kmeans.passes < kMaxPasses);
        QCOMPARE(r.fekm.end, FekmEnd::Settled);
        QCOMPARE(r.verdict, Verdict::Match);
        QVERIFY(r.matchesKmeansPass);
        // matchesKmeansPass counts passes from 1 and passCentres from 0. The checks above make
        // sure that the optional holds a value before it is read.
        const std::vector<double> &pass = r.kmeans.passCentres[size_t(*r.matchesKmeansPass - 1)];
        for (int i = 0; i < 2 * k; ++i)
            QVERIFY(sameCoordinate(r.fekm.centres[size_t(i)], pass[size_t(i)]));
        QVERIFY(*r.centreDistance < 1e-6);
        // Its exact steps are K-means' passes: it stops at most one pass after the match.
        QVERIFY(r.fekm.steps - *r.matchesKmeansPass <= 1);
        // The list has to outgrow 2,000 points, the capacity used in the comparison with the
        // window. Otherwise this run would not show what lifting the limit does.
        QVERIFY(r.fekm.boundaryPointsMax > 2000);
        // The tolerance is relative: an SSE of 1e9 may differ by 1. The optional is tested first,
        // since FEKM has no SSE when it does not finish.
        QVERIFY(r.fekm.sse && std::abs(*r.fekm.sse - r.kmeans.sse) <= 1e-9 * r.kmeans.sse);
    }

    // Every pass reads the file from disk, in several blocks (more points than one block holds,
    // and not a multiple of it), and the results are those of the points in memory.
    void streamedRunsEqualRunsInMemory()
    {
        const qint64 n = 300001;
        // Two values of k and two capacities make four runs, the count checked below. A capacity
        // of 2000 can stop FEKM on a full list, while 0 lets it finish, so both kinds of end can
        // be compared.
        const QStringList grid{"-k", "2,5", "--capacity", "2000,0", "--json"};
        // This run has to come first: it clusters the points straight from the generator and also
        // saves big.npy, which the next two runs read.
        const ToolRun generated =
            runTool(QStringList{"--generate", QString::number(n), "--save-generated", "big.npy"} + grid,
                    folder.path());
        QCOMPARE(generated.exitCode, 0);
        const ToolRun memory = runTool(QStringList{"big.npy"} + grid, folder.path());
        const ToolRun streamed = runTool(QStringList{"big.npy", "--stream", "--drop-cache"} + grid, folder.path());
        QCOMPARE(memory.exitCode, 0);
        QCOMPARE(streamed.exitCode, 0);
        QCOMPARE(streamed.err, QByteArray());

        const QJsonObject inMemory = parseJson(memory.out);
        const QJsonObject fromDisk = parseJson(streamed.out);
        QCOMPARE(inMemory["runs"].toArray().size(), 4);
        QCOMPARE(withoutTimes(fromDisk), withoutTimes(inMemory));
        // Here only the runs are compared, because the data part names where the points came from,
        // and that differs between generated points and a file.
        QCOMPARE(withoutTimes(inMemory)["runs"], withoutTimes(parseJson(generated.out))["runs"]);

        // A point is two doubles, 16 bytes, so one pass over 300,001 points reads 4,800,016 bytes.
        // The file's header is not part of the count.
        const double fileBytes = double(n) * 16;
        for (const QJsonValue &value : fromDisk["runs"].toArray()) {
            const QJsonObject run = value.toObject();
            const QJsonObject kmeans = run["kmeans"].toObject();
            const QJsonObject fekm = run["fekm"].toObject();
            // One full read per pass: with 20 passes, 96,000,320 bytes. A pass answered from
            // memory, or a row read twice, would break the equality.
            QCOMPARE(kmeans["bytesRead"].toDouble(), kmeans["passes"].toDouble() * fileBytes);
            if (fekm["end"] == "settled") // a pass for the sample, then one per cycle
                QCOMPARE(fekm["bytesRead"].toDouble(), (fekm["cycles"].toDouble() + 1) * fileBytes);
            QVERIFY(kmeans["wallSeconds"].isDouble() && fekm["wallSeconds"].isDouble());
        }
    }

    // Any thread count gives the runs of one thread, in memory and streamed: centres, passes,
    // reads, FEKM's cycles and boundary lists, under both rule sets, from k-means++'s centres.
    void sameRunsOnAnyThreadCount_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("stream");
        // Four thread counts, each in memory and streamed, make eight rows. The row with one
        // thread in memory repeats the reference run itself, so it shows that the output is stable
        // from one run to the next.
        for (int threads : {1, 2, 3, 8})
            for (bool stream : {false, true})
                QTest::addRow("%d threads%s", threads, stream ? ", streamed" : "") << threads << stream;
    }
    void sameRunsOnAnyThreadCount()
    {
        QFETCH(int, threads);
        QFETCH(bool, stream);
        const QStringList grid{"-k", "3,8", "--rules", "specified,unit-free", "--capacity", "2000,0",
                               "--init", "kmeans++", "--json"};
        // Whichever row runs first creates the file and the later ones reuse it. A single row can
        // therefore be picked on the command line without running the others before it.
        if (!QFile::exists(path("threads.npy")))
            QCOMPARE(runTool({"--generate", "120000", "--save-generated", "threads.npy"}, folder.path()).exitCode, 0);
        // The reference is one thread with the points in memory. withoutTimes drops the disk
        // figures as well as the times, which is why streamed rows can be held against it too.
        const ToolRun one = runTool(QStringList{"threads.npy", "--threads", "1"} + grid, folder.path());
        const ToolRun many = runTool(QStringList{"threads.npy", "--threads", QString::number(threads)} + grid +
                                         (stream ? QStringList{"--stream"} : QStringList{}),
                                     folder.path());
        QCOMPARE(one.exitCode, 0);
        QCOMPARE(many.exitCode, 0);
        QCOMPARE(many.err, QByteArray());
        QCOMPARE(withoutTimes(parseJson(many.out)), withoutTimes(parseJson(one.out)));
    }

    // Every field of the documented shape, with its type; nulls exactly where FEKM stopped on its
    // boundary list; doubles that read back to the very values of the run.
    void jsonHasEveryField()
    {
        // With these points and k = 5, a capacity of 2000 overflows and 0 does not. One call thus
        // yields a run with nulls and a finished one, in the order of the capacities given.
        const ToolRun run = runTool({"--generate", "6000", "-k", "5", "--capacity", "2000,0", "--latency", "1.5",
                                     "--json"},
                                    folder.path());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QByteArray());
        const QJsonObject json = parseJson(run.out);
        const QJsonObject data = json["data"].toObject();
        QCOMPARE(data["source"].toString(), QString("generated"));
        QCOMPARE(data["points"].toInt(), 6000);
        const QJsonArray runs = json["runs"].toArray();
        QCOMPARE(runs.size(), 2);

        // The command line names neither seed, points per click nor range. The values 1, 700 and
        // 500 must equal the tool's defaults, or the centres compared below would come from other
        // points.
        const std::vector<Point> points = generateClickPoints(6000, 1, 700, 500);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject r = runs[i].toObject();
            const bool full = i == 0;
            for (const char *key : {"k", "f", "capacity", "stride", "latencyMicros", "readRatio"})
                QVERIFY2(r[key].isDouble(), key);
            QCOMPARE(r["capacity"].toInt(), full ? 2000 : 0);
            QCOMPARE(r["latencyMicros"].toDouble(), 1.5);
            const QJsonObject kmeans = r["kmeans"].toObject();
            for (const char *key : {"passes", "reads", "seconds", "ioSeconds", "sse"})
                QVERIFY2(kmeans[key].isDouble(), key);
            // The latency is in microseconds and the result in seconds: 12,000 reads at 1.5
            // microseconds are 0.018 seconds.
            QCOMPARE(kmeans["ioSeconds"].toDouble(), kmeans["reads"].toDouble() * 1.5e-6);
            const QJsonObject fekm = r["fekm"].toObject();
            for (const char *key : {"cycles", "steps", "reads", "sampleReads", "boundaryPoints", "boundaryBytesMax",
                                    "seconds", "ioSeconds"})
                QVERIFY2(fekm[key].isDouble(), key);
            QCOMPARE(r["rules"].toString(), QString("specified"));
            QCOMPARE(fekm["end"].toString(), QString(full ? "boundary list full" : "settled"));
            // isNull() is true for a written null but false for a missing key, so a stopped run
            // has to print these fields and may not leave them out.
            QCOMPARE(fekm["centres"].isNull(), full);
            QCOMPARE(fekm["sse"].isNull(), full);
            QCOMPARE(r["matchesKmeansPass"].isNull(), full);
            QCOMPARE(r["centreDistance"].isNull(), full);
            // FEKM's sample reads count against it. With 60,000 reads by K-means against 11,400
            // and 600 sample reads by FEKM, the ratio is 60,000 / 12,000 = 5.
            QCOMPARE(r["readRatio"].toDouble(),
                     kmeans["reads"].toDouble() / (fekm["reads"].toDouble() + fekm["sampleReads"].toDouble()));

            // The same run is made in this process, and its doubles are compared with those parsed
            // from the text. This needs the same k, f, capacity, stride and latency as the command
            // line.
            const RunResult expected = compareRun(MemoryPoints(points.data(), 6000),
                                                  RunSettings{5, 2.0, full ? 2000 : 0, 10, 1.5, false});
            const QJsonArray centres = kmeans["centres"].toArray();
            QCOMPARE(centres.size(), 5);
            for (int c = 0; c < 5; ++c) {
                QCOMPARE(centres[c].toArray().size(), 2);
                QCOMPARE(centres[c].toArray()[0].toDouble(), expected.kmeans.centres[size_t(2 * c)]);
                QCOMPARE(centres[c].toArray()[1].toDouble(), expected.kmeans.centres[size_t(2 * c + 1)]);
            }
            QCOMPARE(kmeans["sse"].toDouble(), expected.kmeans.sse);
            // A stopped run has no FEKM centres and no matching pass, and the optional may be
            // dereferenced only for the run that finished.
            if (!full) {
                QCOMPARE(fekm["centres"].toArray().size(), 5);
                QCOMPARE(r["matchesKmeansPass"].toInt(), *expected.matchesKmeansPass);
            }
        }
    }

    // The rule sets are a grid axis: each at its own default f unless --f names one, in the
    // JSON, the table and the progress; a unit-free run ends on K-means' final centres.
    void rulesAreAGridAxis_data()
    {
        QTest::addColumn<QStringList>("fArguments");
        QTest::addColumn<double>("specifiedF");
        QTest::addColumn<double>("unitFreeF");
        // The unit-free default is asked of the library, so this row follows a change of it. The
        // specified default is written out as 2, so a change there shows up here.
        QTest::newRow("own defaults") << QStringList{} << 2.0 << defaultRadiusFactor(FekmRules::UnitFree);
        QTest::newRow("f given") << QStringList{"--f", "3"} << 3.0 << 3.0;
    }
    void rulesAreAGridAxis()
    {
        QFETCH(QStringList, fArguments);
        QFETCH(double, specifiedF);
        QFETCH(double, unitFreeF);
        // The rule sets are listed in the reverse of the order used in the thread test, so the
        // checks on runs[0] and runs[1] show that the output follows the order given.
        const QStringList grid = QStringList{"--generate", "20000", "-k", "5", "--capacity", "0", "--rules",
                                             "unit-free,specified"} +
                                 fArguments;
        const ToolRun json = runTool(grid + QStringList{"--json"}, folder.path());
        QCOMPARE(json.exitCode, 0);
        const QJsonArray runs = parseJson(json.out)["runs"].toArray();
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[0].toObject()["rules"].toString(), QString("unit-free"));
        QCOMPARE(runs[0].toObject()["f"].toDouble(), unitFreeF);
        QCOMPARE(runs[1].toObject()["rules"].toString(), QString("specified"));
        QCOMPARE(runs[1].toObject()["f"].toDouble(), specifiedF);
        const QJsonObject unitFree = runs[0].toObject();
        QCOMPARE(unitFree["fekm"].toObject()["end"].toString(), QString("settled"));
        QCOMPARE(unitFree["verdict"].toString(), QString("match"));
        const QJsonArray kmeansCentres = unitFree["kmeans"].toObject()["centres"].toArray();
        const QJsonArray fekmCentres = unitFree["fekm"].toObject()["centres"].toArray();
        for (int c = 0; c < 5; ++c) {
            for (int xy = 0; xy < 2; ++xy) {
                const double a = kmeansCentres[c].toArray()[xy].toDouble();
                const double b = fekmCentres[c].toArray()[xy].toDouble();
                // The allowed difference grows with the coordinate: near 500 it is 5e-7. This
                // compares with K-means' final centres, which says more than the verdict, since a
                // match may be with an earlier pass.
                QVERIFY(std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b)));
            }
        }

        const ToolRun table = runTool(grid, folder.path());
        QCOMPARE(table.exitCode, 0);
        // Skipping empty parts removes the piece after the last line end, which leaves the heading
        // and one line for each of the two rule sets.
        const QStringList lines = QString::fromUtf8(table.out).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].contains(QRegularExpression("\\brules\\b")));
        // The spaces on both sides make this a cell of its own, not part of a longer word.
        QVERIFY(lines[1].contains(" unit-free "));
        QVERIFY(lines[2].contains(" specified "));
    }

    // The new options as they reach the runs.
    void optionsParsed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("dims");
        QTest::addColumn<QString>("init");
        QTest::addColumn<QString>("initFile");
        QTest::addColumn<int>("maxPasses");
        QTest::addColumn<QList<int>>("ks");
        // The test creates none of the files named in these rows, so parsing has to accept them as
        // plain text. This row pins the defaults: two dimensions, the first rule, 50 passes and k
        // = 5.
        QTest::newRow("defaults") << QStringList{"a.csv"} << 2 << "first" << "" << 50 << QList<int>{5};
        QTest::newRow("dims, k up to 256") << QStringList{"--generate", "9", "--dims", "1024", "-k", "2,256"} << 1024 << "first" << ""
                                           << 50 << QList<int>{2, 256};
        QTest::newRow("k-means++ from a seed, max passes") << QStringList{"a.npy", "--init", "kmeans++", "--seed", "9", "--max-passes", "10000"}
                                                           << 2 << "kmeans++" << "" << 10000 << QList<int>{5};
        QTest::newRow("centres from a file") << QStringList{"a.npy", "--init", "c.csv", "-k", "7"} << 2 << "file" << "c.csv" << 50 << QList<int>{7};
        // The bare word would choose the seeding rule. Written with a folder in front, it is taken
        // as a file, and the path is kept as typed.
        QTest::newRow("a file named first: by its path") << QStringList{"a.npy", "--init", "./first"} << 2 << "file" << "./first" << 50 << QList<int>{5};
    }
    void optionsParsed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, dims);
        QFETCH(QString, init);
        QFETCH(QString, initFile);
        QFETCH(int, maxPasses);
        QFETCH(QList<int>, ks);
        CompareOptions options;
        // As in argv, the program's name comes first. The returned text is empty when the
        // arguments were accepted, and otherwise becomes the failure's message.
        const QString error = parseArguments(QStringList{"fekm-compare"} + arguments, options);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(options.dims, dims);
        QCOMPARE(QString(initWord(options.init)), init);
        QCOMPARE(options.initFile, initFile);
        QCOMPARE(options.maxPasses, maxPasses);
        QCOMPARE(QList<int>(options.ks.begin(), options.ks.end()), ks);
    }

    // Generated points in D dimensions: D 2 is today's set; every D repeats from its seed, a smaller
    // set is the tail of a larger one, and each point lies within range of its click's press.
    void generatedRows_data()
    {
        QTest::addColumn<int>("dims");
        QTest::newRow("1") << 1;
        QTest::newRow("2") << 2;
        QTest::newRow("3") << 3;
        QTest::newRow("65") << 65;
    }
    void generatedRows()
    {
        QFETCH(int, dims);
        // These are 617 rows: two full clicks of 300 and a third cut to 17.
        const qint64 n = 2 * 300 + 17;
        const std::vector<double> rows = generateClickRows(n, dims, 5, 300, 400);
        QCOMPARE(qint64(rows.size()), n * dims);
        QVERIFY(rows == generateClickRows(n, dims, 5, 300, 400));
        // A generator that ignored its seed would pass the repeat check above, so another seed
        // must give other rows.
        QVERIFY(rows != generateClickRows(n, dims, 6, 300, 400));
        const std::vector<double> smaller = generateClickRows(100, dims, 5, 300, 400);
        QVERIFY(std::equal(smaller.begin(), smaller.end(), rows.end() - 100 * dims));
        // In two dimensions the rows must equal the points of generateClickPoints to the last bit.
        // That is stricter than the range check below, so this case ends here.
        if (dims == 2) {
            const std::vector<Point> points = generateClickPoints(n, 5, 300, 400);
            for (qint64 i = 0; i < n; ++i)
                QVERIFY(rows[2 * i] == points[i].x && rows[2 * i + 1] == points[i].y);
            return;
        }
        // The presses, drawn as the generator draws them; rows newest first.
        PointRandom positions(5 ^ kPressSeedMix);
        // The coordinates of all presses come from a single sequence, click after click and,
        // within a click, dimension after dimension. Changing the order of these loops would give
        // presses the generator did not use.
        for (int click = 0; click < 3; ++click) {
            std::vector<double> press(dims);
            for (double &c : press)
                c = positions.draw() % kSceneSize;
            // For the third click this gives rows 600 to 616, because min() stops at n instead of
            // 900.
            const qint64 firstRow = click * 300, lastRow = std::min<qint64>(n, firstRow + 300);
            double farthest = 0.0;
            for (qint64 i = firstRow; i < lastRow; ++i) {
                // i counts from the oldest point, and the rows are stored newest first. So i = 0
                // is the last row, 616, and i = 616 is row 0.
                const double *row = rows.data() + (n - 1 - i) * dims;
                double d2 = 0.0;
                for (int c = 0; c < dims; ++c)
                    d2 += (row[c] - press[c]) * (row[c] - press[c]);
                farthest = std::max(farthest, std::sqrt(d2));
            }
            // The upper bound is the range of 400. The lower one shows that the points spread out
            // from the press and do not merely sit near it, and it must hold for the last click
            // too, which has only 17 points.
            QVERIFY2(farthest <= 400.0 && farthest > (dims == 65 ? 380.0 : 300.0), qPrintable(QString::number(farthest)));
        }
    }

    // k-means++ draws the second centre with probability proportional to the squared distance:
    // rows 0, 1 and 3 on a line, over 6,000 seeds, against the exact odds (the first centre uniform).
    void kmeansPlusPlusFollowsTheOdds()
    {
        const double values[] = {0, 1, 3};
        const RowArray rows(values, 3, 1);
        // The comma operator stores the value first and then makes true the result, which tells
        // the caller that the row could be read.
        const RowAt rowAt = [&](qint64 i, double *row) { return *row = values[i], true; };
        QMap<QPair<double, double>, int> seen;
        const int seeds = 6000;
        for (int seed = 0; seed < seeds; ++seed) {
            std::vector<double> centres;
            QVERIFY(kmeansPlusPlusCentres(rows, rowAt, 2, quint64(seed), centres));
            // The key is an ordered pair, first centre then second, so 0 then 3 is counted apart
            // from 3 then 0. A new key starts at zero.
            ++seen[{centres[0], centres[1]}];
        }
        // The first centre has odds of 1/3 for each row. From row 0 the squared distances are 1
        // and 9, so 0.1 and 0.9. From 1 they are 1 and 4, so 0.2 and 0.8. From 3 they are 9 and 4,
        // so 9/13 and 4/13.
        const QMap<QPair<double, double>, double> odds{{{0, 1}, 0.1 / 3}, {{0, 3}, 0.9 / 3}, {{1, 0}, 0.2 / 3},
                                                        {{1, 3}, 0.8 / 3}, {{3, 0}, 9.0 / 13 / 3}, {{3, 1}, 4.0 / 13 / 3}};
        // QMap returns its keys sorted, so the lists can be compared directly. Besides showing
        // that all six pairs occur, this rules out a pair of equal centres, whose distance of 0
        // gives it no chance.
        QCOMPARE(seen.keys(), odds.keys());
        // At odds of 0.3, the standard deviation of a share over 6,000 draws is about 0.006, so
        // 0.02 is more than three of them. The seeds are fixed, so the outcome does not vary
        // between runs.
        for (auto pair = odds.begin(); pair != odds.end(); ++pair)
            QVERIFY2(std::abs(seen[pair.key()] / double(seeds) - pair.value()) < 0.02,
                     qPrintable(QString("%1 %2: %3").arg(pair.key().first).arg(pair.key().second).arg(seen[pair.key()])));
    }

    // The same centres from the same seed, whether the rows come in one block or in many; every
    // centre a row of the data, all different while there are distinct rows enough.
    void kmeansPlusPlusRepeatsFromItsSeed_data()
    {
        QTest::addColumn<int>("dims");
        QTest::addColumn<int>("k");
        QTest::newRow("d 1, k 2") << 1 << 2;
        QTest::newRow("d 3, k 10") << 3 << 10;
        QTest::newRow("d 65, k 100") << 65 << 100;
    }
    void kmeansPlusPlusRepeatsFromItsSeed()
    {
        QFETCH(int, dims);
        QFETCH(int, k);
        const qint64 n = 1000;
        const std::vector<double> values = generateClickRows(n, dims, 3, 200, 300);
        // Blocks of 7 rows, as a streamed file hands them out.
        class Blocks : public RowSource
        {
        public:
            // The vector is kept by reference and not copied, so it has to outlive the object.
            // Here the object is a temporary within one call, and values lives to the end of the
            // test.
            Blocks(const std::vector<double> &v, qint64 n, int d) : v(v), n(n), d(d) {}
            qint64 size() const override { return n; }
            int dims() const override { return d; }
            bool forEachBlock(const Visit &visit) const override
            {
                // 1,000 rows make 142 blocks of 7 and a last one of 6. A visitor that returns
                // false ends the pass at once, and the pass then returns false as well.
                for (qint64 first = 0; first < n; first += 7)
                    if (!visit(v.data() + first * d, first, std::min<qint64>(7, n - first)))
                        return false;
                return true;
            }
            const std::vector<double> &v;
            qint64 n;
            int d;
        };
        // Besides the pass over blocks, the seeding needs single rows by their index. This reads
        // from the same values, so both views of the data agree, as they must.
        const RowAt rowAt = [&](qint64 i, double *row) {
            std::copy_n(values.begin() + i * dims, dims, row);
            return true;
        };
        std::vector<double> once, blocks, again, other;
        QVERIFY(kmeansPlusPlusCentres(RowArray(values.data(), n, dims), rowAt, k, 42, once));
        QVERIFY(kmeansPlusPlusCentres(Blocks(values, n, dims), rowAt, k, 42, blocks));
        QVERIFY(kmeansPlusPlusCentres(RowArray(values.data(), n, dims), rowAt, k, 42, again));
        QVERIFY(kmeansPlusPlusCentres(RowArray(values.data(), n, dims), rowAt, k, 43, other));
        QCOMPARE(qsizetype(once.size()), qsizetype(k) * dims);
        QVERIFY(once == blocks && once == again);
        QVERIFY(once != other);
        // Every centre is looked up among the data rows by exact equality. The set reaches k only
        // if the centres fall on k different rows. The search does not stop at the first hit, so
        // the count also relies on the generated rows having no duplicates.
        QSet<qint64> rowsChosen;
        for (int j = 0; j < k; ++j) {
            for (qint64 i = 0; i < n; ++i)
                if (std::equal(once.begin() + j * dims, once.begin() + (j + 1) * dims, values.begin() + i * dims))
                    rowsChosen.insert(i);
        }
        QCOMPARE(rowsChosen.size(), k);

        // The first rule: centre i on row i * (n / k).
        std::vector<double> first;
        // With n = 1000 and k = 10 the step is 100, so the centres are rows 0, 100 and so on up to
        // 900. For k = 100 the step is 10.
        QVERIFY(firstCentres(n, dims, k, rowAt, first));
        for (int j = 0; j < k; ++j)
            QVERIFY(std::equal(first.begin() + j * dims, first.begin() + (j + 1) * dims, values.begin() + j * (n / k) * dims));
    }

    // Fewer distinct rows than k: the centres repeat rows instead of failing.
    void kmeansPlusPlusOnFewDistinctRows()
    {
        // Four rows, but only two different ones, (1, 1) and (2, 2), for k = 4. Once both are
        // chosen, every squared distance is 0 and there are no odds left to draw by, so the last
        // two centres need another rule.
        const double values[] = {1, 1, 2, 2, 1, 1, 2, 2};
        const RowAt rowAt = [&](qint64 i, double *row) { return std::copy_n(values + 2 * i, 2, row), true; };
        std::vector<double> centres;
        QVERIFY(kmeansPlusPlusCentres(RowArray(values, 4, 2), rowAt, 4, 1, centres));
        QCOMPARE(centres.size(), size_t(8));
        QVERIFY(std::count(centres.begin(), centres.end(), 1.0) + std::count(centres.begin(), centres.end(), 2.0) == 8);
        // Two coordinates of each value mean at least one centre on each of the two distinct rows:
        // both have to be taken before any row is repeated.
        QVERIFY(std::count(centres.begin(), centres.end(), 1.0) >= 2 && std::count(centres.begin(), centres.end(), 2.0) >= 2);
    }

    // The streamed reader of tables hands out the rows the in-memory reader reads, whatever the
    // type and order, over blocks that meet; a value that is not finite stops the pass, named.
    void streamedTables_data()
    {
        QTest::addColumn<QByteArray>("descr");
        QTest::addColumn<bool>("fortran");
        QTest::addColumn<int>("dims");
        QTest::newRow("float64, C order, 3 columns") << QByteArray("<f8") << false << 3;
        QTest::newRow("float32, Fortran order, 3 columns") << QByteArray("<f4") << true << 3;
        QTest::newRow("float64, Fortran order, 1 column") << QByteArray("<f8") << true << 1;
    }
    void streamedTables()
    {
        QFETCH(QByteArray, descr);
        QFETCH(bool, fortran);
        QFETCH(int, dims);
        const qint64 n = 400'001; // more than two blocks of 3 columns
        const std::vector<double> rows = generateClickRows(n, dims, 2, 700, 500);
        QByteArray header = "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") +
                            ", 'shape': (" + QByteArray::number(n) + ", " + QByteArray::number(dims) + "), }";
        // The format wants the 10 bytes before the text, the text and its line end to fill a
        // multiple of 64. A text of 61 bytes gives 72, so 56 spaces are added and the total is
        // 128.
        header += QByteArray(64 - (10 + header.size() + 1) % 64, ' ') + '\n';
        // The length is passed as 8 because the literal contains a zero byte, at which a plain C
        // string would end. The header's size follows as two bytes, low one first.
        QByteArray bytes = QByteArray("\x93NUMPY\x01\x00", 8) + char(header.size() & 0xff) + char(header.size() >> 8) + header;
        const qsizetype valueBytes = descr == "<f4" ? 4 : 8;
        const qsizetype dataOffset = bytes.size();
        bytes.resize(dataOffset + n * dims * valueBytes);
        for (qint64 i = 0; i < n; ++i) {
            for (int c = 0; c < dims; ++c) {
                // Fortran order stores whole columns one after another, C order whole rows. With
                // three columns, row 2 of column 1 is value 400,003 in the first layout and value
                // 7 in the second.
                char *to = bytes.data() + dataOffset + (fortran ? c * n + i : i * dims + c) * valueBytes;
                const double v = rows[i * dims + c];
                const float f = float(v);
                // memcpy is used because the address is a byte position in a QByteArray, which
                // need not be treated as a float or double object. The cast gives both branches of
                // the choice a common pointer type.
                std::memcpy(to, valueBytes == 4 ? static_cast<const void *>(&f) : &v, valueBytes);
            }
        }
        writeBytes(path("table.npy"), bytes);
        PointTable table;
        // The reference is what the in-memory reader makes of the same bytes, not the generated
        // rows: stored as float32, those have been rounded and would no longer match bit for bit.
        QVERIFY(parseNpyTable(bytes, "table.npy", table).isEmpty());

        std::unique_ptr<NpyRowStream> stream;
        QVERIFY(NpyRowStream::open(path("table.npy"), false, stream).isEmpty());
        QCOMPARE(stream->size(), n);
        QCOMPARE(stream->dims(), dims);
        // The second pass shows that a stream can be read again from its start, as each K-means
        // pass needs.
        for (int pass = 0; pass < 2; ++pass) {
            qint64 next = 0, blocks = 0;
            bool same = true;
            QVERIFY(stream->forEachBlock([&](const double *block, qint64 first, qint64 count) {
                // Each block must begin where the previous one ended, and its bits must equal the
                // table's. The result goes into a flag because QVERIFY returns no value and so
                // cannot stand in a lambda that returns bool.
                same = same && first == next && std::memcmp(block, table.row(first), count * dims * sizeof(double)) == 0;
                next = first + count;
                ++blocks;
                return true;
            }));
            QVERIFY(same);
            QCOMPARE(next, n);
            QVERIFY(blocks >= (dims == 3 ? 3 : 1));
        }
        // Taken before the single row below is fetched, this covers just the two passes. For
        // float32 with three columns it is 2 * 400,001 * 3 * 4 = 9,600,024 bytes, counted as
        // stored in the file and not as widened to double.
        QCOMPARE(stream->disk().bytesRead, 2 * n * dims * valueBytes);
        std::vector<double> row(dims);
        QVERIFY(stream->rowAt(n - 2, row.data()));
        QVERIFY(std::memcmp(row.data(), table.row(n - 2), dims * sizeof(double)) == 0);

        // A NaN in the last row's last column: found on the pass, named by row and column.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // In C order and in Fortran order alike, the file's last value belongs to the last row and
        // last column. Replacing the final bytes therefore hits the same cell in every case.
        const float nanf = float(nan);
        bytes.replace(bytes.size() - valueBytes, valueBytes,
                      QByteArray(valueBytes == 4 ? reinterpret_cast<const char *>(&nanf) : reinterpret_cast<const char *>(&nan), valueBytes));
        writeBytes(path("table.npy"), bytes);
        // Opening succeeds although the file holds a NaN: values are checked when a pass reads
        // them, not before.
        QVERIFY(NpyRowStream::open(path("table.npy"), false, stream).isEmpty());
        // The visitor accepts every block, so a false result can only come from the reader.
        QVERIFY(!stream->forEachBlock([](const double *, qint64, qint64) { return true; }));
        QVERIFY2(stream->error().contains(QString("table.npy: row %1, column %2 (counting from 0) holds nan").arg(n - 1).arg(dims - 1)),
                 qPrintable(stream->error()));
    }

    // Values read in place are only checked: the largest and smallest doubles of either sign
    // pass both streamed readers unchanged, and an infinity or a NaN of either sign is named.
    void streamedValuesChecked()
    {
        const qint64 n = 1001;
        const double big = std::numeric_limits<double>::max();
        const double tiny = std::numeric_limits<double>::denorm_min();
        const double edges[] = {big, -big, tiny, -tiny, -0.0, std::numeric_limits<double>::min()};
        std::vector<double> values(size_t(2 * n), 1.0);
        // The step of 7 is odd, so the special values fall in both columns. They take turns, with
        // index 0 and again index 42 holding the largest double.
        for (size_t i = 0; i < values.size(); i += 7)
            values[i] = edges[(i / 7) % 6];
        const auto write = [&] {
            QByteArray bytes = npyHeader(n);
            bytes.append(reinterpret_cast<const char *>(values.data()),
                         qsizetype(values.size() * sizeof(double)));
            writeBytes(path("edges.npy"), bytes);
        };
        write();
        std::unique_ptr<NpyStream> points;
        std::unique_ptr<NpyRowStream> rows;
        QVERIFY(NpyStream::open(path("edges.npy"), false, points).isEmpty());
        QVERIFY(NpyRowStream::open(path("edges.npy"), false, rows).isEmpty());
        bool same = true;
        // Comparing bytes tells -0.0 from 0.0, which == would not, and shows that the tiny values
        // were not flushed to zero. Both readers share this visitor, which lets the pass run on
        // after a difference and leaves the verdict to the flag.
        const auto compare = [&](const double *block, qint64 first, qint64 count) {
            same = same &&
                   std::memcmp(block, values.data() + 2 * first, size_t(count) * 2 * sizeof(double)) == 0;
            return true;
        };
        QVERIFY(points->forEachBlock(compare));
        QVERIFY(rows->forEachBlock(compare));
        QVERIFY(same);

        const double inf = std::numeric_limits<double>::infinity();
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (const double bad : {inf, -inf, nan, -nan}) {
            // Index 1,201 is row 600, column 1. Each turn overwrites the same cell, so the file
            // holds one bad value at a time and the named position stays the same.
            values[2 * 600 + 1] = bad;
            write();
            // The file has just been written anew, so both readers are opened again on it before
            // their pass.
            QVERIFY(NpyStream::open(path("edges.npy"), false, points).isEmpty());
            QVERIFY(NpyRowStream::open(path("edges.npy"), false, rows).isEmpty());
            QVERIFY(!points->forEachBlock(compare));
            // The reader of points names the row alone, while the reader of tables below also
            // names the column. The text stops before the value, since these checks serve
            // infinities and NaNs of both signs.
            QVERIFY2(points->error().contains("edges.npy: row 600 (counting from 0) holds"),
                     qPrintable(points->error()));
            QVERIFY(!rows->forEachBlock(compare));
            QVERIFY2(rows->error().contains("edges.npy: row 600, column 1 (counting from 0) holds"),
                     qPrintable(rows->error()));
        }
    }

    void runsOnEveryShape_data()
    {
        QTest::addColumn<int>("dims");
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("maxPasses");
        QTest::addColumn<QString>("rules");
        QTest::newRow("d 1, k 7") << 1 << 7 << 50 << "unit-free";
        QTest::newRow("d 3, k 40, original rules") << 3 << 40 << 50 << "specified";
        QTest::newRow("d 8, k 120, 80 passes") << 8 << 120 << 80 << "unit-free";
        // Three passes are meant to be too few for K-means to settle, which brings in the verdict
        // that names the pass budget.
        QTest::newRow("d 8, k 12, 3 passes") << 8 << 12 << 3 << "unit-free";
        QTest::newRow("d 33, k 6") << 33 << 6 << 50 << "unit-free";
    }

    // Generated points of d coordinates, then the same points saved and streamed back: the tool's
    // K-means is the core's K-means on those rows from the seeding positions, every centre an array
    // of d numbers, and FEKM with an unlimited list ends on a K-means pass.
    void runsOnEveryShape()
    {
        QFETCH(int, dims);
        QFETCH(int, k);
        QFETCH(int, maxPasses);
        QFETCH(QString, rules);
        const qint64 n = 5000;
        // With capacity 0 the boundary list cannot stop a run, so FEKM has k centres to print in
        // each row.
        const QStringList grid{"-k", QString::number(k), "--max-passes", QString::number(maxPasses), "--rules", rules,
                               "--capacity", "0", "--json"};
        // The two rows with 8 dimensions write the same file name. That does no harm, as both
        // generate the same points from the default seed and the later run writes the file again.
        const QString saved = QString("shape%1.npy").arg(dims);
        const ToolRun generated = runTool(QStringList{"--generate", QString::number(n), "--dims", QString::number(dims),
                                                      "--save-generated", saved} + grid,
                                          folder.path());
        QCOMPARE(generated.exitCode, 0);
        const ToolRun streamed = runTool(QStringList{saved, "--stream"} + grid, folder.path());
        QCOMPARE(streamed.exitCode, 0);

        const std::vector<double> rows = generateClickRows(n, dims, 1, 700, 500);
        std::vector<double> initial;
        // The starting centres are built by the first rule, the one the tool uses when --init is
        // not given. The rows come from seed 1, 700 points per click and range 500, which must
        // stay equal to the tool's defaults.
        QVERIFY(firstCentres(n, dims, k, [&](qint64 i, double *row) {
            std::copy(rows.begin() + i * dims, rows.begin() + (i + 1) * dims, row);
            return true;
        }, initial));
        RowKMeansParams params;
        params.k = k;
        params.maxPasses = maxPasses;
        RowHooks hooks;
        const RowKMeansResult expected = runKMeansRows(RowArray(rows.data(), n, dims), initial.data(), params, hooks);

        for (const ToolRun *run : {&generated, &streamed}) {
            const QJsonObject json = parseJson(run->out);
            QCOMPARE(json["data"].toObject()["dims"].toInt(), dims);
            const QJsonObject r = json["runs"].toArray()[0].toObject();
            const QJsonObject kmeans = r["kmeans"].toObject();
            QCOMPARE(kmeans["passes"].toInt(), expected.passes);
            const QJsonArray centres = kmeans["centres"].toArray();
            QCOMPARE(centres.size(), k);
            for (int c = 0; c < k; ++c) {
                const QJsonArray centre = centres[c].toArray();
                QCOMPARE(centre.size(), dims);
                for (int i = 0; i < dims; ++i)
                    QCOMPARE(centre[i].toDouble(), expected.centres[size_t(c * dims + i)]);
            }
            const QString verdict = r["verdict"].toString();
            // The budget verdict is accepted only if the reference K-means did not settle either.
            // A run that settled must end in a match.
            QVERIFY2(verdict == "match" || (verdict == "K-means pass budget" && !expected.settled), qPrintable(verdict));
            QCOMPARE(r["fekm"].toObject()["centres"].toArray().size(), k);
        }
    }

    void badInput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // Wraps a row of the table: a name, the arguments as given on the command line, and a part
        // of the message that must appear in the error text.
        const auto row = [](const char *name, const QStringList &arguments, const char *message) {
            QTest::newRow(name) << arguments << QString(message);
        };
        row("missing file", {"nowhere.csv"}, "nowhere.csv does not exist");
        row("folder", {"a-folder"}, "a-folder is a folder");
        row("bad CSV line", {"bad-line.csv"}, "bad-line.csv, line 3, column 2: \"abc\" is not a number");
        row("npy header cut short", {"cut-header.npy"}, "cut-header.npy is truncated");
        row("npy values cut short", {"cut-values.npy"}, "cut-values.npy is truncated");
        row("npy value not finite", {"nan.npy"}, "nan.npy: row 35");
        row("not finite, found while streaming", {"nan.npy", "--stream", "--stride", "2"}, "nan.npy: row 35");
        row("stream on a CSV", {"two.csv", "--stream"}, "--stream reads .npy files only");
        // The name ends in .npy but the contents are CSV text, so the refusal has to rest on what
        // the file holds.
        row("stream on text named .npy", {"text.npy", "--stream"}, "--stream reads .npy files only");
        // No stride is given, so the default of 10 applies, and two points leave nothing to
        // sample.
        row("no sample", {"two.csv"}, "--stride 10 leaves FEKM no sample: two.csv has 2 points");
        row("k below 2", {"good.npy", "-k", "1"}, "-k: \"1\" is outside 2 to 256");
        // The first item of the list is valid. The second must still be checked, and the message
        // quotes that item and not the whole list.
        row("k above 256", {"good.npy", "-k", "2,257"}, "-k: \"257\" is outside 2 to 256");
        // The stride is lowered to 2 so that two points do not bring up the missing sample, as in
        // the row above with the default stride.
        row("k above the points", {"two.csv", "-k", "3", "--stride", "2"}, "-k: 3 is above the 2 points of two.csv");
        row("k above the smallest generated set", {"--generate", "10,1000", "-k", "11"},
            "-k: 11 is above the 10 points of the smallest generated set");
        row("dims without generate", {"good.npy", "--dims", "3"}, "--dims shapes generated points; it needs --generate");
        row("dims 0", {"--generate", "100", "--dims", "0"}, "--dims: \"0\" is outside 1 to 1024");
        row("dims above the limit", {"--generate", "100", "--dims", "1025"}, "--dims: \"1025\" is outside 1 to 1024");
        row("threads 0", {"good.npy", "--threads", "0"}, "--threads: \"0\" is outside 1 to 4096");
        row("threads not a number", {"good.npy", "--threads", "all"}, "--threads: \"all\" is not a whole number");
        row("max passes 0", {"good.npy", "--max-passes", "0"}, "--max-passes: \"0\" is outside 1 to 10000");
        row("max passes above the limit", {"good.npy", "--max-passes", "10001"}, "--max-passes: \"10001\" is outside 1 to 10000");
        row("max passes not a number", {"good.npy", "--max-passes", "many"}, "--max-passes: \"many\" is not a whole number");
        // With points read from a file and the default seeding rule nothing is drawn at random, so
        // a seed would have no effect and is refused.
        row("seed for a file without k-means++", {"good.npy", "--seed", "3"},
            "--seed shapes generated points; it needs --generate or --init kmeans++");
        row("init empty", {"good.npy", "--init", ""}, "--init: the value is empty; give first, kmeans++ or a FILE of centres");
        row("init file missing", {"good.npy", "--init", "none.csv"}, "--init: none.csv does not exist");
        row("init file of other rows than k", {"good.npy", "--init", "centres3.csv", "-k", "5"}, "--init: centres3.csv holds 3 centres, and -k is 5");
        row("init file of other columns", {"good.npy", "--init", "centres3x3.npy", "-k", "3"},
            "--init: the centres of centres3x3.npy have 3 columns, and the points 2");
        row("init file of one row", {"good.npy", "--init", "centre1.csv"}, "--init: centre1.csv holds 1 centre; k is 2 to 256");
        // A file holds one fixed number of centres, which cannot fit two values of k.
        row("init file with a list of k", {"good.npy", "--init", "centres3.csv", "-k", "3,4"},
            "--init \"centres3.csv\" gives one set of centres: give -k a single value, not \"3,4\"");
        row("init file not a table", {"good.npy", "--init", "bad-line.csv", "-k", "2"}, "--init: bad-line.csv, line 3, column 2: \"abc\" is not a number");
        row("ragged rows", {"ragged.csv"}, "ragged.csv, line 2: expected 3 values as on line 1, found 2");
        row("columns above the limit", {"wide.csv"}, "wide.csv, line 1: 1,025 values; a table has at most 1,024 columns");
        row("k not a number", {"good.npy", "-k", "five"}, "-k: \"five\" is not a whole number");
        row("empty list item", {"good.npy", "-k", "2,,5"}, "-k: \"2,,5\" is not a comma-separated list");
        row("trailing comma", {"good.npy", "--f", "2,"}, "--f: \"2,\" is not a comma-separated list");
        row("f zero", {"good.npy", "--f", "0"}, "--f: \"0\" is not above 0");
        row("f not finite", {"good.npy", "--f", "inf"}, "--f: \"inf\" is not a finite number");
        row("unknown rules", {"good.npy", "--rules", "specified,metric"},
            "--rules: \"metric\" is neither specified nor unit-free");
        row("rules twice", {"good.npy", "--rules", "unit-free,unit-free"}, "--rules: \"unit-free\" is listed twice");
        row("rules empty item", {"good.npy", "--rules", "specified,"}, "--rules: \"specified,\" is not a comma-separated list");
        row("negative capacity", {"good.npy", "--capacity", "2000,-1"}, "--capacity: \"-1\" is negative");
        row("negative latency", {"good.npy", "--latency", "-0.5"}, "--latency: \"-0.5\" is negative");
        row("latency absurd", {"good.npy", "--latency", "1e7"}, "--latency: \"1e7\" is above 1000000 microseconds");
        row("stride 1", {"good.npy", "--stride", "1"}, "--stride: \"1\" is below 2");
        row("unknown option", {"good.npy", "--colour"}, "Unknown option 'colour'");
        row("missing value", {"good.npy", "-k"}, "Missing value after '-k'");
        row("option twice", {"good.npy", "-k", "2", "-k", "3"}, "-k is given more than once");
        row("no points", {}, "no points: give a FILE or --generate N");
        row("two files", {"good.npy", "two.csv"}, "one FILE at most");
        row("file and generate", {"good.npy", "--generate", "100"}, "give a FILE or --generate, not both");
        row("generate zero", {"--generate", "0"}, "--generate: \"0\" is outside 1 to 100000000");
        row("generate absurd", {"--generate", "100000001"}, "--generate: \"100000001\" is outside 1 to 100000000");
        row("generate with stream", {"--generate", "100", "--stream"}, "--stream reads a .npy file");
        row("drop cache alone", {"good.npy", "--drop-cache"}, "--drop-cache needs --stream");
        row("plot not png", {"good.npy", "--plot", "chart.svg"}, "--plot: \"chart.svg\" does not end in .png");
        row("plot folder missing", {"good.npy", "--plot", "no/chart.png"}, "--plot: the folder of \"no/chart.png\"");
        row("save without generate", {"good.npy", "--save-generated", "x.csv"}, "--save-generated needs --generate");
        // Found while fuzzing the command line: what a message quotes stays what was given, on one line.
        row("a % in the file name", {"a%3.csv"}, "--stride 10 leaves FEKM no sample: a%3.csv has 2 points");
        // The value contains a real carriage return, and the message must show it as a backslash
        // and the letter r. Printed raw, it would break the rule of one line for each error.
        row("a line end in a value", {"good.npy", "-k", "2\r3"}, "-k: \"2\\r3\" is not a whole number");
        row("a line end in the file name", {"bad\nname.csv"}, "bad\\nname.csv does not exist");
        // Builds the list "1,2,...,n" as text, long enough to reach the limit on runs without
        // writing the numbers out.
        const auto numbers = [](int n) {
            QStringList list;
            for (int i = 1; i <= n; ++i)
                list << QString::number(i);
            return list.join(',');
        };
        // 2 * 1 * 100 * 60 = 12,000 runs, above the limit of 10,000. The message must show the
        // factors, so that the user sees which list to shorten.
        row("too many runs", {"--generate", "100,200", "--f", numbers(100), "--capacity", numbers(60)},
            "the lists ask for more than 10000 runs: 2 sizes x 1 k x 100 f x 60 capacities");
    }

    // One line on standard error naming what is wrong, nothing on standard output, exit code 2.
    void badInput()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        const ToolRun run = runTool(arguments, folder.path());
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QByteArray());
        const QString err = QString::fromUtf8(run.err);
        // One line end in the whole text, and that at its end, means exactly one line. Checking
        // both also catches a message without a line end.
        QVERIFY2(err.startsWith("fekm-compare: ") && err.endsWith('\n') && err.count('\n') == 1, qPrintable(err));
        // Only a part of the message is asked for, so the tool may add words around it without
        // touching the table.
        QVERIFY2(err.contains(message), qPrintable(err));
    }
};

// The macro supplies main() with the application object that the MainWindow tests need. The class
// with Q_OBJECT is defined in this .cpp file, so moc's output for it has to be included after the
// class, as the last line does.
QTEST_MAIN(TestCompare)
#include "tst_compare.moc"
