#pragma once

#include "clustering/fekm.h"
#include "clustering/rows.h"
#include "compare/init.h"

#include <QString>
#include <QStringList>

#include <vector>

// What one invocation of fekm-compare asks for: where the points come from, the grid of runs and
// the outputs. Every field is checked by parseArguments; the defaults are the documented ones.
struct CompareOptions {
    QString file;                                      // points from a CSV or .npy file, in file order, or
    std::vector<qint64> generateSizes;                 // generated click-like sets of these sizes
    int dims = 2;                                      // --dims: of the generated points
    quint32 seed = 1;                                  // --seed: the generator's, and k-means++'s
    int perClick = 700;                                // --per-click
    int range = 500;                                   // --range
    QString saveGenerated;                             // --save-generated: CSV or .npy, by the name's ending
    std::vector<int> ks{5};                            // -k
    bool kGiven = false;                               // -k was given (else --init FILE sets k)
    InitRule init = InitRule::First;                   // --init first|kmeans++|FILE
    QString initFile;                                  // the FILE of --init FILE
    int maxPasses = kMaxPasses;                        // --max-passes: of K-means and of FEKM's sample runs
    std::vector<double> fs;                            // --f; empty: each rule set's own default
    std::vector<FekmRules> rules{FekmRules::Original}; // --rules
    std::vector<qint64> capacities{2000};              // --capacity; 0: no limit
    int stride = 10;                                   // --stride: the sample is every stride-th point
    double latencyMicros = 0.0;                        // --latency: microseconds per point read
    bool sleep = false;                                // --sleep: wait the latency instead of adding it up
    bool json = false;                                 // --json instead of the table
    QString plot;                                      // --plot FILE.png
    bool stream = false;                               // --stream: read the .npy from disk on every pass
    bool dropCache = false; // --drop-cache: evict the file's pages before each pass
    int threads = 0;        // --threads; 0: OpenMP's count (all cores, or OMP_NUM_THREADS)
    bool help = false;      // --help: print the usage and run nothing
};

constexpr int kMinK = 2;
constexpr int kMaxK = kMaxRunClusters;              // and at most the points, checked once they are read
constexpr int kMaxPassBudget = 10'000;              // --max-passes; a CA row per pass
constexpr qint64 kMaxGeneratedPoints = 100'000'000; // 1.6 GB of coordinates in memory
constexpr double kMaxLatencyMicros = 1e6;           // a second per point: a wait still fits a clock
constexpr int kMaxThreads = 4096;                    // --threads
constexpr qint64 kMaxRuns = 10'000; // sizes x k x f x capacity x rules; each run keeps its passes' centres

// Parses the arguments (the first one is the program's name) into options. Empty string on
// success; otherwise the one line a user sees, naming the option and the value that is wrong.
// Nothing is read or run; options is only complete on success.
QString parseArguments(const QStringList &arguments, CompareOptions &options);

// A message as one line on a terminal: every control character (a line end, a tab, an escape)
// and every line or paragraph separator of the arguments or file names it quotes is shown as \n,
// \r, \t or \xNN instead. Every message the tool prints goes through it.
QString messageLine(const QString &message);

// The usage text that --help prints.
QString usageText();
