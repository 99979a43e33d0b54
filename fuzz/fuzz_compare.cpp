// fekm-compare's command line and the loading of what it names, as its main() does them before
// the first run (prepareCompare), on arguments and a file made from the bytes:
//
//     ARGUMENT \n ARGUMENT \n ... [ \0 FILE BYTES ]
//
// The arguments are the lines before the first NUL (a last line end starts no argument), after
// the program's name; a real command line cannot hold a NUL either. The bytes after the NUL
// become the file named by the first argument that ends in .csv or .npy (any case) and holds no
// '/'. Each input runs in a folder of this process's own under the temp folder, as its working
// directory, which also holds an empty folder "a-folder"; an input whose arguments would lead out
// of it (an absolute path, "..") is not run.
//
// What must hold: prepareCompare succeeds, or it fails with a message that is one line and not
// empty. On success the sets are those the options ask for, within the tool's limit of runs, and
// --stream has read nothing of the values yet (only the header, to check the layout); the centres
// of --init FILE are k rows of the points' columns.
//
// --generate is made here only up to kMaxFuzzGenerated points, and only parsed above: the tool's
// own limit (10^8 points, 1.6 GB, the size of a streamed study file) is for a person asking for
// it; making such a set costs its memory and time whatever the bytes, and a small set runs
// through every line of the generator.
#include "compare/input.h"

#include <QByteArrayView>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 kMaxFuzzGenerated = 10'000;

QString folder; // the working directory of every input
int home = -1;  // the directory the fuzzer was started in, to return to

[[noreturn]] void fail(const char *what, const QString &message = {})
{
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qPrintable(message));
    std::abort();
}

void checkMessage(const QString &message)
{
    if (message.isEmpty())
        fail("a failure without a message");
    for (const QChar c : message) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            fail("a message of more than one line:", message);
    }
}

bool endsInPointSuffix(const QString &argument)
{
    return argument.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) ||
           argument.endsWith(QLatin1String(".npy"), Qt::CaseInsensitive);
}

bool leadsOut(const QString &argument)
{
    return argument.startsWith(QLatin1Char('/')) || argument.contains(QLatin1String("=/")) ||
           argument.contains(QLatin1String(".."));
}

// Runs in the folder for the length of one input. A crash report, written meanwhile, goes where
// scripts/fuzz.sh says: it passes an absolute artifact prefix.
class InFolder
{
public:
    InFolder()
    {
        if (::chdir(QFile::encodeName(folder).constData()) != 0)
            fail("cannot enter the fuzzing folder", folder);
    }
    ~InFolder()
    {
        if (::fchdir(home) != 0)
            fail("cannot return to the starting folder");
    }
};

void removeFolder()
{
    QDir(folder).removeRecursively();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    folder = QDir::tempPath() + QStringLiteral("/fekm-fuzz-compare-%1").arg(::getpid());
    QDir(folder).removeRecursively(); // left by an earlier process of the same id
    if (home < 0 || !QDir().mkpath(folder + QStringLiteral("/a-folder")))
        fail("cannot make the fuzzing folder", folder);
    std::atexit(removeFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const qsizetype nul = bytes.indexOf('\0');
    QByteArrayView argumentBytes = nul < 0 ? bytes : bytes.first(nul);
    if (argumentBytes.endsWith('\n'))
        argumentBytes.chop(1);

    QStringList arguments{QStringLiteral("fekm-compare")};
    QString fileName;
    if (!argumentBytes.isEmpty()) {
        for (const QByteArray &line : argumentBytes.toByteArray().split('\n')) {
            const QString argument = QString::fromLocal8Bit(line);
            if (leadsOut(argument))
                return 0;
            if (fileName.isEmpty() && !argument.startsWith(QLatin1Char('-')) && endsInPointSuffix(argument) &&
                !argument.contains(QLatin1Char('/')))
                fileName = argument;
            arguments << argument;
        }
    }

    InFolder in;
    QFile file(fileName);
    const bool written = nul >= 0 && !fileName.isEmpty() && file.open(QIODevice::WriteOnly);
    if (written) {
        const QByteArrayView content = bytes.sliced(nul + 1);
        if (file.write(content.data(), content.size()) != content.size())
            fail("cannot write the input's file", fileName);
        file.close();
    }
    struct Cleanup {
        QFile &file;
        bool written;
        ~Cleanup()
        {
            if (written)
                file.remove();
        }
    } cleanup{file, written};

    CompareOptions parsed;
    const QString parseError = parseArguments(arguments, parsed);
    if (!parseError.isEmpty()) {
        checkMessage(parseError);
        return 0;
    }
    if (parsed.help) {
        if (usageText().isEmpty())
            fail("an empty usage text");
        return 0;
    }
    if (!parsed.generateSizes.empty() &&
        *std::max_element(parsed.generateSizes.begin(), parsed.generateSizes.end()) * parsed.dims >
            2 * kMaxFuzzGenerated)
        return 0;

    CompareOptions options;
    CompareInput input;
    const QString error = prepareCompare(arguments, options, input);
    if (!error.isEmpty()) {
        checkMessage(error);
        if (!input.sets.empty() || input.stream || input.rowStream || !input.points.empty() ||
            !input.table.values.empty())
            fail("a failed load left points behind:", error);
        return 0;
    }

    const DataDescription &d = input.description;
    if (input.sets.size() != d.sizes.size() || d.sizes.empty())
        fail("the sets are not the sizes asked for");
    if (double(d.sizes.size()) * double(options.ks.size()) * double(options.fs.size()) *
            double(options.capacities.size()) >
        double(kMaxRuns))
        fail("more runs than the tool's limit were accepted");
    for (size_t i = 0; i < d.sizes.size(); ++i) {
        if (qint64(input.sets[i]->size()) != d.sizes[i] || d.sizes[i] / options.stride < 1)
            fail("a set does not have its size, or leaves no sample");
    }
    if (options.stream) {
        // Two float64 columns in C order stream as points, any other .npy as rows.
        const RunPoints *streamed = input.stream ? static_cast<const RunPoints *>(input.stream.get())
                                                 : input.rowStream.get();
        if (!streamed || !input.points.empty() || !input.table.values.empty() || streamed->disk().bytesRead != 0)
            fail("--stream read values before the first pass");
    } else if (d.dims == 2) {
        if (qint64(input.points.size()) != *std::max_element(d.sizes.begin(), d.sizes.end()))
            fail("the points in memory are not the largest set");
        for (const Point &p : input.points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                fail("a point that is not finite was loaded");
        }
    } else {
        if (input.table.dims != d.dims ||
            qint64(input.table.values.size()) != *std::max_element(d.sizes.begin(), d.sizes.end()) * d.dims)
            fail("the rows in memory are not the largest set");
        for (double v : input.table.values) {
            if (!std::isfinite(v))
                fail("a value that is not finite was loaded");
        }
    }
    if (input.ks.empty() || (options.init == InitRule::File &&
                             qint64(input.initCentres.size()) != qint64(input.ks.front()) * d.dims))
        fail("the centres of --init FILE are not k rows of the points' columns");
    return 0;
}
