// Point files: every kind of bad file refused with its message and nothing changed, the variants
// that spreadsheets, scripts and NumPy write accepted, coordinates surviving a save bit for bit,
// and a failed save leaving the old file as it was.
#include "data/pointfile.h"
#include "data/pointtable.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointF>
#include <QTemporaryDir>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// What badInputs() puts at the path before reading: a file with the row's bytes, a folder, nothing
// at all, or a file whose permissions are then all taken away.
enum class Make { File, Folder, Nothing, Unreadable };

} // namespace

// Lets Make travel through the test table's columns. The macro specialises a template and so has
// to stand at global scope, which is why the unnamed namespace is closed before it and opened
// again after it.
Q_DECLARE_METATYPE(Make)

namespace {

// An .npy file as NumPy lays it out: magic, version, header length, header, values.
QByteArray npy(const QByteArray &header, const QList<double> &values = {}, int major = 1)
{
    QByteArray bytes("\x93NUMPY", 6);
    bytes += char(major);
    bytes += '\0';
    // The header's length goes in little-endian, in two bytes for version 1 and in four for later
    // versions. The values therefore begin at byte 10 + n or 12 + n. Nothing is padded here, so a
    // caller that wants NumPy's alignment adds the spaces itself.
    const qsizetype n = header.size();
    bytes += char(n & 0xff);
    bytes += char((n >> 8) & 0xff);
    if (major > 1) {
        bytes += char((n >> 16) & 0xff);
        bytes += char((n >> 24) & 0xff);
    }
    bytes += header;
    for (double v : values)
        bytes.append(reinterpret_cast<const char *>(&v), sizeof v); // the test machine is little-endian
    return bytes;
}

// Values as float32, little-endian.
QByteArray floats(const QList<float> &values)
{
    // npy() writes only doubles, so a float32 file is built as npy() with no values followed by
    // these bytes.
    QByteArray bytes;
    for (float v : values)
        bytes.append(reinterpret_cast<const char *>(&v), sizeof v);
    return bytes;
}

// The order is the Python word True or False and the shape a Python tuple, both pasted in
// unchecked, so a test can also ask for a header that is wrong.
QByteArray npyDict(const QByteArray &descr, const QByteArray &order, const QByteArray &shape)
{
    return "{'descr': '" + descr + "', 'fortran_order': " + order + ", 'shape': " + shape + ", }\n";
}

// Compares bytes because == would take -0.0 and 0.0 for equal. It relies on Point having no
// padding, and the test for empty vectors keeps a null data() away from memcmp.
bool sameBits(const std::vector<Point> &a, const std::vector<Point> &b)
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
}

// A file that cannot be opened gives a marker text, so that it does not compare equal to an empty
// file.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

// Qt Test runs initTestCase() first, and before each test the slot of the same name ending in
// _data, which fills the table that QFETCH reads. The tests share only the folder below; those
// that check what a save leaves behind make a folder of their own.
class TestData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void badInputs_data();
    void badInputs();
    void acceptedVariants_data();
    void acceptedVariants();
    void roundTrip_data();
    void roundTrip();
    void npyHeaderAsNumpyWritesIt();
    void npyLayoutForStreaming();
    void failedSaves_data();
    void failedSaves();
    void fileChangedWhileRead_data();
    void fileChangedWhileRead();
    void tables_data();
    void tables();
    void tableRefusals_data();
    void tableRefusals();
    void tableRoundTrip_data();
    void tableRoundTrip();
    void columnNamesSaved_data();
    void columnNamesSaved();
    void npyTableLayoutForStreaming();

private:
    // Deleted with everything in it when the test object goes, which also clears away what single
    // rows leave behind.
    QTemporaryDir dir;
};

// A failure here makes Qt Test skip all the other tests, so they can take the folder and the file
// named plain for granted.
void TestData::initTestCase()
{
    QVERIFY(dir.isValid());
    // An ordinary file that badInputs() uses as if it were a folder, in plain/two.csv.
    QFile plain(dir.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    // The expected messages write numbers with commas, as in 10,000,000. Fixing the default locale
    // keeps the machine's own settings out of anything formatted through it.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Each row gives a piece of the message, not all of it; badInputs() looks for it with contains().
void TestData::badInputs_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Make>("make");
    QTest::addColumn<QString>("expected");

    // For the rows that need an ordinary file. The bytes are a QByteArray, so that they can hold
    // zeros.
    const auto text = [](const char *row, const char *name, const QByteArray &bytes, const char *expected) {
        QTest::newRow(row) << QString(name) << bytes << Make::File << QString(expected);
    };
    // A file of another number of columns is refused by its first row, naming the tool that reads it.
    text("one column", "one.csv", "x,y\n1\n", "one.csv has one column (line 2); the window reads points of two columns, x and y. fekm-compare reads any number of columns.");
    text("three columns", "three.csv", "1,2,3\n4,5,6\n", "three.csv has 3 columns (line 1); the window reads points of two columns, x and y. fekm-compare");
    // In the first row a bad value is reported ahead of the number of columns: three fields would
    // be refused anyway, but the message names the empty one.
    text("three fields, one empty", "double.csv", "1,,2\n", "double.csv, line 1: a value is empty");
    text("three fields, one a word", "word3.csv", "1,a,2\n", "line 1: \"a\" is not a number");
    // The separator at the end opens a third, empty field. In a row after the first the count is
    // what gets reported, not the empty value.
    text("trailing separator", "trail.csv", "1,2\n3,4,\n", "line 2: expected two values (x and y), found 3");
    text("ragged after two columns", "ragged.csv", "1,2\n3,4\n5,6,7\n", "line 3: expected two values (x and y), found 3");
    // Comma and semicolon both separate, so 1,5;2,5 falls into the four fields 1, 5, 2 and 5. The
    // message therefore adds a hint about decimal commas.
    text("decimal commas", "comma.csv", "1,5;2,5\n", "has 4 columns (line 1); the window reads points of two columns, x and y. fekm-compare reads any number of columns. (a decimal comma is not read");
    text("empty value", "empty.csv", "x;y\n;2\n", "line 2: a value is empty");
    text("word", "word.csv", "1,2\n3,abc\n", "line 2: \"abc\" is not a number");
    text("header not first", "late.csv", "1,2\nx,y\n", "line 2: \"x\" is not a number");
    text("plus minus", "sign.csv", "+-1,2\n", "line 1: \"+-1\" is not a number");
    text("hex", "hex.csv", "0x10,2\n", "line 1: \"0x10\" is not a number");
    text("cut exponent", "exp.csv", "1e,2\n", "line 1: \"1e\" is not a number");
    // Each control byte is shown as one U+FFFD, so the message stays printable.
    text("control bytes", "ctl.csv", QByteArray("1,2\n\x01\x02,3\n", 10), "line 2: \"\uFFFD\uFFFD\" is not a number");
    text("nan", "nan.csv", "1,nan\n", "line 1: \"nan\" is not a finite number");
    text("inf", "inf.csv", "x,y\n-inf,1\n", "line 2: \"-inf\" is not a finite number");
    // Well formed, but too large for a double, so the complaint is that it is not finite, not that
    // it is no number.
    text("1e400", "big.csv", "1,2\r\n3,1e400\r\n", "line 2: \"1e400\" is not a finite number");
    // The largest double is about 1.7976931348623157e308; this literal lies far enough above it to
    // round to infinity.
    text("above the largest double", "max.csv", "1.7976931348623159e308,0\n", "is not a finite number");
    text("line numbers count comments, blanks and the header", "lines.csv", "# c\r\n\r\nx;y\r\n1;2\r\n3;\r\n",
         "line 5: a value is empty");
    text("header only", "header.csv", "x,y\n", "header.csv holds no points");
    text("comments only", "comments.csv", "# nothing\n\n   \n", "comments.csv holds no points");
    text("empty file", "nothing.csv", "", "nothing.csv is empty");
    // 2 + 5000 + 1 = 5003 bytes, although only two short values stand in them.
    text("long line", "long.csv", "x,y\n1," + QByteArray(5000, ' ') + "2\n",
         "line 2: the line is longer than 4096 bytes");
    // No line end follows, so the limit must also hold for a last line that is ended by the end of
    // the file.
    text("long last line", "longlast.csv", "1,2\n" + QByteArray(10000, '7'), "line 2: the line is longer than 4096 bytes");
    // The mark FF FE, then four characters of two bytes each: 2 + 4 * 2 = 10. The length is given
    // because the text holds zeros, at the first of which the array would otherwise end.
    text("UTF-16", "utf16.csv", QByteArray("\xFF\xFEx\0,\0y\0\n\0", 10), "utf16.csv is UTF-16 text");
    // 10,000,001 lines of four bytes, about 40 MB; the refusal comes at the first line past the
    // limit.
    text("more than the limit", "huge.csv", QByteArray("0 0\n").repeated(kMaxFilePoints + 1),
         "line 10000001: more than 10,000,000 points");

    // A correct header for one row of two doubles, for the rows below that spoil something other
    // than the header's contents.
    const QByteArray good = npyDict("<f8", "False", "(1, 2)");
    text("npy int64", "i8.npy", npy(npyDict("<i8", "False", "(1, 2)"), {1, 2}), "holds values of type \"<i8\"; float64 ('<f8') and float32 ('<f4') are read");
    text("npy big-endian", "be.npy", npy(npyDict(">f8", "False", "(1, 2)"), {1, 2}), "holds values of type \">f8\"");
    // For records NumPy writes a list in 'descr' where other types have a string.
    text("npy records", "rec.npy", npy("{'descr': [('x', '<f8'), ('y', '<f8')], 'fortran_order': False, 'shape': (1,), }\n", {1, 2}),
         "it holds records of several fields");
    text("npy one dimension", "flat.npy", npy(npyDict("<f8", "False", "(2,)"), {1, 2}), "flat.npy has one column (shape \"(2,)\"); the window reads points of two columns");
    text("npy three columns", "cols.npy", npy(npyDict("<f8", "False", "(1, 3)"), {1, 2, 3}), "cols.npy has 3 columns (shape \"(1, 3)\"); the window reads points of two columns, x and y. fekm-compare reads any number of columns.");
    // Three doubles are 24 bytes, as many as the six float32 values of shape (2, 3) take. The size
    // is thus right, and only the column count is left to refuse.
    text("npy float32 of three columns", "cols4.npy", npy(npyDict("<f4", "False", "(2, 3)"), {1, 2, 3}), "cols4.npy has 3 columns");
    text("npy three dimensions", "cube.npy", npy(npyDict("<f8", "False", "(1, 2, 1)"), {1, 2}), "has shape \"(1, 2, 1)\"");
    text("npy no rows", "none.npy", npy(npyDict("<f8", "False", "(0, 2)")), "none.npy holds no points");
    // 10^12 rows * 2 values * 8 bytes = 16 * 10^12 bytes, against six doubles of 48 bytes. The
    // claim must be checked before any memory is taken for it.
    text("npy claims 10^12 rows, holds 48 bytes", "claim.npy", npy(npyDict("<f8", "False", "(1000000000000, 2)"), {1, 2, 3, 4, 5, 6}),
         "claim.npy is truncated: its header claims 1,000,000,000,000 rows (16,000,000,000,000 bytes) but 48 bytes follow it");
    // About 10^20, more than 64 bits hold, so the number has to be caught while its digits are
    // read and not after it has wrapped round.
    text("npy claims more rows than a size", "huge.npy", npy(npyDict("<f8", "False", "(99999999999999999999, 2)"), {1, 2}),
         "'shape' holds a number too large to be a size");
    // Two rows need 2 * 2 * 8 = 32 bytes; three doubles less four bytes leave 20, so the cut falls
    // inside a value.
    text("npy cut in its values", "cut.npy", npy(npyDict("<f8", "False", "(2, 2)"), {1, 2, 3}).chopped(4),
         "cut.npy is truncated: its header claims 2 rows (32 bytes) but 20 bytes follow it");
    text("npy bytes after the values", "tail.npy", npy(good, {1, 2}) + "x", "tail.npy has 1 bytes after its 1 rows");
    // The first 10 bytes are magic, version and length, so 30 bytes are left of a header that says
    // it has 60.
    text("npy cut in its header", "head.npy", npy(good).left(40), "head.npy is truncated: it ends inside its .npy header");
    text("npy cut in its magic", "magic.npy", "\x93NUM", "magic.npy is truncated");
    text("npy version 4", "v4.npy", npy(good, {1, 2}, 4), "is a .npy file of version 4.0");
    // Were the name put into the message before the other arguments, QString::arg() would take its
    // %2 for a placeholder.
    text("npy version 4, a % in its name", "v%2.npy", npy(good, {1, 2}, 4), "v%2.npy is a .npy file of version 4.0");
    // The 20,000 spaces are harmless as such, since the dictionary ends before them; it is the
    // stated length that is refused.
    text("npy header too long", "long.npy", npy(good + QByteArray(20000, ' '), {1, 2}, 2),
         "bytes; at most 10,000 are read");
    text("npy header lacks a key", "lack.npy", npy("{'descr': '<f8', 'shape': (1, 2), }\n", {1, 2}),
         "lacks one of 'descr', 'fortran_order' and 'shape'");
    text("npy unknown key", "key.npy", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1, 2), 'x': 1}\n", {1, 2}),
         "unexpected key \"x\"");
    text("npy key twice", "twice.npy", npy("{'descr': '<f8', 'descr': '<f8', 'fortran_order': False, 'shape': (1, 2)}", {1, 2}),
         "the key \"descr\" appears twice");
    text("npy no colon", "colon.npy", npy("{'descr' '<f8'}", {1, 2}), "its .npy header cannot be read: no ':' after \"descr\"");
    text("npy not a dictionary", "dict.npy", npy("descr", {1, 2}), "it does not begin with '{'");
    // Only the x is at fault: the line end that npyDict() puts after the closing brace is allowed.
    text("npy bytes after the dictionary", "after.npy", npy(npyDict("<f8", "False", "(1, 2)") + "x", {1, 2}),
         "bytes follow its closing '}'");
    // Rows are counted from 0 as in NumPy: the values 3 and NaN make up row 1.
    text("npy nan", "nan.npy", npy(npyDict("<f8", "False", "(2, 2)"), {1, 2, 3, NAN}), "nan.npy: row 1 (counting from 0) holds nan");
    text("npy inf", "inf.npy", npy(npyDict("<f8", "False", "(1, 2)"), {-INFINITY, 0}), "row 0 (counting from 0) holds -inf");
    // The suffix promises an .npy file, so the content is not tried as text, though it would be a
    // good CSV row.
    text("npy name without the magic", "text.npy", "1,2\n", "text.npy is not a .npy file: it does not begin with NumPy's magic string");

    QTest::newRow("folder") << "folder.csv" << QByteArray() << Make::Folder << "folder.csv is a folder";
    QTest::newRow("missing") << "missing.csv" << QByteArray() << Make::Nothing << "missing.csv does not exist";
    // Part of the path is the file made in initTestCase(), so the system cannot even look for
    // two.csv. The message is the same as for a file that is just missing.
    QTest::newRow("below a regular file") << "plain/two.csv" << QByteArray() << Make::Nothing << "two.csv does not exist";
    // Root reads whatever its permissions say.
    if (geteuid() != 0)
        QTest::newRow("unreadable") << "locked.csv" << QByteArray("1,2\n") << Make::Unreadable << "locked.csv cannot be read";
}

// Puts the row's file or folder in place, reads it and checks three things: the expected words,
// the file's name in the message, and an output vector that has not changed.
void TestData::badInputs()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(Make, make);
    QFETCH(QString, expected);

    const QString path = dir.filePath(name);
    if (make == Make::File || make == Make::Unreadable) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();
        if (make == Make::Unreadable)
            QVERIFY(file.setPermissions({}));
    } else if (make == Make::Folder) {
        QVERIFY(QDir(dir.path()).mkpath(name));
    }

    // Something must be there already, or a reader that clears the vector before failing would go
    // unnoticed. The -0.0 shows even a change of sign.
    const std::vector<Point> before{{1.5, -2.5}, {-0.0, 1e300}};
    std::vector<Point> out = before;
    const QString message = readPointsFile(path, out);
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY2(message.contains(QFileInfo(path).fileName()), qPrintable(message));
    QVERIFY(sameBits(out, before));
    // Keeps large files such as huge.csv from piling up. A folder is not removed by this and stays
    // until the shared one goes.
    QFile::remove(path);
}

void TestData::acceptedVariants_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QList<QPointF>>("expected");

    const QList<QPointF> two{{1, 2}, {3, 4}};
    QTest::newRow("commas") << "a.csv" << QByteArray("1,2\n3,4\n") << two;
    QTest::newRow("header") << "a.csv" << QByteArray("x,y\n1,2\n3,4\n") << two;
    QTest::newRow("quoted header") << "a.csv" << QByteArray("\"x\",\"y\"\n1,2\n3,4\n") << two;
    // A header need not have as many names as there are columns: one word above two columns is
    // skipped like any other header.
    QTest::newRow("one-field header") << "a.csv" << QByteArray("points\n1,2\n3,4\n") << two;
    QTest::newRow("semicolons") << "a.csv" << QByteArray("x;y\n1;2\n3;4\n") << two;
    // Two tabs in a row count as one separator, unlike two commas, between which badInputs_data()
    // expects an empty value.
    QTest::newRow("tabs") << "a.csv" << QByteArray("x\ty\n1\t2\n3\t\t4\n") << two;
    QTest::newRow("runs of spaces") << "a.csv" << QByteArray("  1    2  \n3 4\n") << two;
    // White space around a comma or semicolon belongs to that separator, so a tab, a semicolon and
    // two spaces still give two fields.
    QTest::newRow("separator with spaces") << "a.csv" << QByteArray("1 , 2\n3\t;  4\n") << two;
    QTest::newRow("no final line end") << "a.csv" << QByteArray("1,2\n3,4") << two;
    // The line with only a tab counts as blank, and a comment may be indented. The byte order mark
    // must not become part of the first name.
    QTest::newRow("CRLF, BOM, comments, blank lines")
        << "a.csv" << QByteArray("\xEF\xBB\xBFx,y\r\n# by hand\r\n\r\n1,2\r\n  # indented\r\n\t\r\n3,4\r\n") << two;
    QTest::newRow("comment before the header") << "a.csv" << QByteArray("# points\nx y\n1 2\n3 4\n") << two;
    // Too small for a double is no error: 1e-400 becomes 0, and -1e-400 becomes -0.0, keeping its
    // sign. A value too large is refused, as 1e400 is above.
    QTest::newRow("number forms") << "a.csv" << QByteArray("+1.5,-.25e-1\n5.,1E+3\n0.1,1e-400\n-1e-400,-0\n")
                                  << QList<QPointF>{{1.5, -0.025}, {5, 1000}, {0.1, 0}, {-0.0, -0.0}};
    // 2 + (kMaxLineBytes - 3) + 1 is exactly kMaxLineBytes. The line passes only if neither the
    // carriage return nor the line feed is counted.
    QTest::newRow("line at the limit") << "a.csv" << "1," + QByteArray(kMaxLineBytes - 3, ' ') + "2\r\n" << QList<QPointF>{{1, 2}};

    const QList<double> values{1, 2, 3, 4};
    // The dictionary has 59 characters, so with 58 spaces and the line end the header is 118 bytes
    // long and the values begin at byte 128, a multiple of 64.
    QTest::newRow("npy 1.0 as NumPy writes it")
        << "a.npy" << npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2, 2), }" + QByteArray(58, ' ') + "\n", values) << two;
    QTest::newRow("npy 2.0") << "a.npy" << npy(npyDict("<f8", "False", "(2, 2)"), values, 2) << two;
    QTest::newRow("npy 3.0") << "a.npy" << npy(npyDict("<f8", "False", "(2, 2)"), values, 3) << two;
    // Double quotes, no blanks, no comma at the end and no line end: the header is read as a
    // dictionary and not compared with NumPy's exact text.
    QTest::newRow("npy native order, keys in any order")
        << "a.npy" << npy("{\"shape\":(2,2),\"fortran_order\":False,\"descr\":\"=f8\"}", values) << two;
    QTest::newRow("npy f8, Python 2 longs") << "a.npy" << npy(npyDict("f8", "False", "(2L, 2L)"), values) << two;
    // The magic string decides and not the suffix, so an .npy file under a .csv name is still read
    // as one.
    QTest::newRow("npy as a .csv") << "a.csv" << npy(npyDict("<f8", "False", "(2, 2)"), values) << two;
    QTest::newRow("npy float32") << "a.npy" << npy(npyDict("<f4", "False", "(2, 2)"), {}) + floats({1, 2, 3, 4}) << two;
    // Fortran order stores the x values 1, 3 first and then the y values 2, 4; the reader has to
    // pair them up again as (1, 2) and (3, 4).
    QTest::newRow("npy Fortran order") << "a.npy" << npy(npyDict("<f8", "True", "(2, 2)"), {1, 3, 2, 4}) << two;
    QTest::newRow("npy float32, Fortran order") << "a.npy" << npy(npyDict("f4", "True", "(2, 2)"), {}) + floats({1, 3, 2, 4}) << two;
}

void TestData::acceptedVariants()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QList<QPointF>, expected);

    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing writes out what QFile still buffers; before that the reader could find a shorter
    // file.
    file.close();

    // A point from before, which a successful read must replace and not add to.
    std::vector<Point> out{{9, 9}};
    const QString message = readPointsFile(path, out);
    QVERIFY2(message.isEmpty(), qPrintable(message));
    std::vector<Point> want;
    for (const QPointF &p : expected)
        want.push_back({p.x(), p.y()});
    QVERIFY(sameBits(out, want));
}

void TestData::roundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("csv") << "points.csv";
    QTest::newRow("npy") << "points.npy";
    // A suffix in capitals has to mean the same to the writer, the reader and formatForName().
    QTest::newRow("NPY") << "points.NPY";
}

// Any finite double, subnormals and negative zero included, comes back with the same bits and in
// the same order.
void TestData::roundTrip()
{
    QFETCH(QString, name);

    // Cases that are easily lost: the smallest and the largest subnormal, both zeros, the ends of
    // the normal range, and 9007199254740993, which is 2^53 + 1 and is already rounded to 2^53
    // when compiled.
    std::vector<Point> points{{0.1, 1.0 / 3}, {-0.0, 0.0}, {5e-324, -5e-324}, {DBL_MIN, -DBL_MAX},
                              {1e300, -1e300}, {1234.5678901234567, 9007199254740993.0}, {2.2250738585072009e-308, 1e-310}};
    // The seed is fixed, so every run saves the same points and a failure can be repeated.
    std::mt19937_64 random(7);
    while (points.size() < 20000) {
        double v[2];
        for (double &d : v) {
            do {
                // Any 64 bits make a double, so this draws from all magnitudes alike; infinities
                // and NaN are drawn again because a save refuses them.
                const quint64 bits = random();
                std::memcpy(&d, &bits, sizeof d);
            } while (!std::isfinite(d));
        }
        points.push_back({v[0], v[1]});
        // Random bits seldom give numbers of everyday size. These are 53-bit integers scaled down
        // exactly, below 2^13 = 8192 for x and below 4096 for y, with all their digits in use.
        points.push_back({std::ldexp(double(random() >> 11), -40), std::ldexp(double(random() >> 11), -41)});
    }

    QTemporaryDir saves;
    const QString path = saves.filePath(name);
    for (int save = 0; save < 2; ++save) { // the second save replaces the first
        const QString written = writePointsFile(path, points);
        QVERIFY2(written.isEmpty(), qPrintable(written));
    }
    std::vector<Point> back;
    const QString read = readPointsFile(path, back);
    QVERIFY2(read.isEmpty(), qPrintable(read));
    QVERIFY(sameBits(back, points));

    const QByteArray bytes = contents(path);
    // The file must hold these bytes and nothing else, so a rest of the first save would show.
    QCOMPARE(bytes, pointsBytes(points, formatForName(name)));
    // Each number is written with the fewest digits that read back the same: 0.1 and not
    // 0.10000000000000001. The sign of -0 is kept.
    if (formatForName(name) == PointFormat::Csv)
        QVERIFY(bytes.startsWith("x,y\n0.1,0.3333333333333333\n-0,0\n5e-324,-5e-324\n"));
    // The folder was empty before, so a temporary file left by either save would appear in this
    // list.
    QCOMPARE(QDir(saves.path()).entryList(QDir::Files), QStringList{name});
}

void TestData::npyHeaderAsNumpyWritesIt()
{
    // numpy.save(f, numpy.zeros((3, 2))) writes exactly these 128 bytes before the values.
    const QByteArray numpy = QByteArray("\x93NUMPY\x01\x00\x76\x00", 10)
        + "{'descr': '<f8', 'fortran_order': False, 'shape': (3, 2), }" + QByteArray(58, ' ') + "\n";
    QCOMPARE(npyHeader(3), numpy);
    // Eleven digits for the rows take room from the padding, and the values must still begin at a
    // multiple of 64.
    QCOMPARE(npyHeader(10'000'000'000).size() % 64, 0);
}

// The streaming reader's view of an .npy: the layout from the header and the file's size, with
// nothing allocated from what the header claims.
void TestData::npyLayoutForStreaming()
{
    const std::vector<Point> points{{1, 2}, {3, 4}, {5, 6}};
    const QString path = dir.filePath("stream.npy");
    QVERIFY(writePointsFile(path, points).isEmpty());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    NpyLayout layout;
    QVERIFY(readNpyLayout(file, file.size(), "stream.npy", layout).isEmpty());
    QCOMPARE(layout.dataOffset, 128);
    QCOMPARE(layout.rows, 3);
    // The header has been read and nothing more, so the next read() starts with row 0.
    QCOMPARE(file.pos(), 128);
    // A row is two doubles, 16 bytes, so this is a block of the first two rows.
    const QByteArray block = file.read(2 * 16);
    Point decoded[2];
    // The 0 is the number in the file of the block's first row; it matters only for messages.
    QVERIFY(decodeNpyRows(block, 0, "stream.npy", decoded).isEmpty());
    QCOMPARE(decoded[1].y, 4.0);

    // A header and the size of a file of 10^8 rows: no limit for a reader that streams.
    QByteArray header = npyHeader(100'000'000);
    QBuffer buffer(&header);
    buffer.open(QIODevice::ReadOnly);
    // 10^8 rows * 16 bytes = 1.6 * 10^9. The buffer holds only the header, so this passes only if
    // the size is taken from the argument and no value is read.
    QVERIFY(readNpyLayout(buffer, header.size() + 1'600'000'000, "big.npy", layout).isEmpty());
    QCOMPARE(layout.rows, 100'000'000);

    // The same header with fewer bytes behind it: refused at once.
    buffer.seek(0);
    // Filled beforehand to show that a refusal leaves the caller's layout as it was.
    NpyLayout untouched{1, 1};
    QVERIFY(readNpyLayout(buffer, header.size() + 48, "big.npy", untouched).contains("is truncated"));
    QCOMPARE(untouched.rows, 1);

    // An in-memory read stops at the limit before it decodes a value.
    QByteArray tooMany = npyHeader(kMaxFilePoints + 1);
    // Adds 10,000,001 * 16 bytes without setting them. Their content does not matter as long as
    // the limit is checked before the values are looked at.
    tooMany.resize(tooMany.size() + (kMaxFilePoints + 1) * 16);
    std::vector<Point> out;
    QVERIFY(parseNpy(tooMany, "many.npy", out).contains("many.npy holds 10,000,001 points; the limit is 10,000,000"));

    // Bytes after a NaN: decodeNpyRows names the file's row.
    const double bad[2] = {NAN, 1};
    // The block begins at row 41 of the file and the NaN is in its first row, so the message says
    // 41 and not 0.
    QVERIFY(decodeNpyRows(QByteArrayView(reinterpret_cast<const char *>(bad), 16), 41, "x.npy", decoded)
                .contains("row 41 (counting from 0) holds nan"));
}

void TestData::failedSaves_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("fileSizeLimit"); // bytes; -1: none
    QTest::addColumn<bool>("finite");
    QTest::addColumn<QString>("expected");

    // Names that begin with kept get an old file first, which must survive; the other rows fail on
    // the path itself.
    QTest::newRow("into a regular file") << "plain/points.csv" << qint64(-1) << true << "points.csv cannot be saved";
    QTest::newRow("onto a folder") << "folder" << qint64(-1) << true << "folder is a folder";
    QTest::newRow("csv: the disk fills up while writing") << "kept.csv" << qint64(1000) << true << "kept.csv cannot be";
    QTest::newRow("npy: the disk fills up while writing") << "kept.npy" << qint64(1000) << true << "kept.npy cannot be";
    // The bad point has index 2; this message counts from 1.
    QTest::newRow("a point that is not finite") << "kept.csv" << qint64(-1) << false << "point 3 is not finite";
}

// Root may write anywhere, so the failures are made without permissions: a path below a regular
// file, and a limit on file size that makes the write itself fail half-way.
void TestData::failedSaves()
{
    QFETCH(QString, name);
    QFETCH(qint64, fileSizeLimit);
    QFETCH(bool, finite);
    QFETCH(QString, expected);

    QTemporaryDir saves;
    QFile plain(saves.filePath("plain"));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(saves.path()).mkdir("folder"));
    const QString path = saves.filePath(name);
    const QByteArray old("x,y\n1,2\n");
    // Only for these names is there something to lose. The old text is short enough to fit under
    // the limit set below.
    if (QFileInfo(path).fileName().startsWith("kept")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(old);
    }
    // Taken before the save and compared after it, so that a temporary file left by a failed save
    // shows up.
    const QStringList filesBefore = QDir(saves.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    std::vector<Point> points(20000, Point{1234.5678901234567, 0.1});
    if (!finite)
        points[2].y = NAN;

    // The limit holds for the whole process, so the old one is kept and put back.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // By default this signal ends the process; when it is ignored, a write past the limit returns
    // an error that the writer can report.
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN); // a failed write instead of a signal
    rlimit limited = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. It may not
    // exceed the hard one, hence the minimum.
    if (fileSizeLimit >= 0)
        limited.rlim_cur = std::min(rlim_t(fileSizeLimit), saved.rlim_max);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    const QString message = writePointsFile(path, points);
    // Put back before anything is checked: a failing QVERIFY leaves the function at once, and the
    // low limit would then stay in force for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldSignal);

    QVERIFY2(message.contains(expected), qPrintable(message));
    if (QFileInfo(path).fileName().startsWith("kept"))
        QCOMPARE(contents(path), old);
    QCOMPARE(QDir(saves.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), filesBefore);
}

// Makes a QCoreApplication, so these tests run without a display. The slots defined further down
// are declared in the class above, which is all that is needed here.
QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"

void TestData::fileChangedWhileRead_data()
{
    // The word that progress() in the test below compares to choose what it does to the file.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cut short") << "truncate" << "became shorter";
    QTest::newRow("lengthened") << "append" << "grew";
    QTest::newRow("rewritten in place, same size") << "rewrite" << "rewritten";
    QTest::newRow("replaced by another file") << "replace" << "another file took its place";
    QTest::newRow("cancelled") << "cancel" << "cancelled";
}

// Another program changes the file after its first block has been read (a mapped file cut short
// there would have ended the reader with SIGBUS): a message, and nothing given back.
void TestData::fileChangedWhileRead()
{
    QFETCH(QString, change);
    QFETCH(QString, expected);
    const QString path = dir.filePath("changing.csv");
    QByteArray bytes;
    for (int i = 0; i < 1'500'000; ++i)
        bytes += "1,2\n"; // 6 MB: more than one block
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
        // An old time, so that a rewrite within the same clock tick still shows.
        QVERIFY(file.setFileTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QFileDevice::FileModificationTime));
    }

    bool changed = false;
    // Called by the reader between blocks with the bytes done and the size of the whole; returning
    // false stops the read. It acts once, at the first call that is neither at the start nor at
    // the end, so part of the old content has been read by then.
    const auto progress = [&](qint64 done, qint64 all) {
        if (done == 0 || done == all || changed)
            return true;
        changed = true;
        if (change == "cancel")
            return false;
        // The new file has the same bytes and the same length, so comparing sizes cannot tell it
        // from the old one.
        if (change == "replace") {
            QFile other(path + ".new");
            other.open(QIODevice::WriteOnly);
            other.write(bytes);
            other.close();
            return QFile::remove(path) && QFile::rename(path + ".new", path);
        }
        QFile file(path);
        // Leaves 3,000,000 of the 6,000,000 bytes.
        if (change == "truncate")
            return file.resize(bytes.size() / 2);
        // ReadWrite does not empty the file and starts at its first byte, so four bytes are
        // overwritten and the size stays; Append adds four at the end.
        if (!file.open(change == "append" ? QIODevice::Append : QIODevice::ReadWrite))
            return false;
        // If the change itself goes wrong, false cancels the read and the row fails on its
        // message. The QFile closes on return, so the change is in the file before the reader goes
        // on.
        return file.write(change == "append" ? QByteArray("3,4\n") : QByteArray("5,6\n")) == 4;
    };
    const std::vector<Point> before{{1.5, -2.5}};
    std::vector<Point> out = before;
    const QString message = readPointsFile(path, out, progress);
    // Fails if the reader took the whole file in one go, in which case the test would have shown
    // nothing.
    QVERIFY(changed);
    QVERIFY2(message.contains(expected) && message.contains("changing.csv"), qPrintable(message));
    QVERIFY(sameBits(out, before));

    // Read again once it stands still: it is read as it now is.
    QVERIFY2(readPointsFile(path, out).isEmpty(), "the file cannot be read after the change");
}

void TestData::tables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("dims");
    QTest::addColumn<QList<double>>("values"); // row-major
    QTest::addColumn<QStringList>("names");

    const QList<double> three{1, 2, 3, 4, 5, 6};
    const QStringList rgb{"red", "green", "blue"};
    QTest::newRow("csv of three columns, header") << "a.csv" << QByteArray("red,green,blue\n1,2,3\n4,5,6\n") << 3 << three << rgb;
    // Each line may have its own separators: commas in the header, blanks in one row and
    // semicolons in the next. A blank inside quotes belongs to the name.
    QTest::newRow("csv header of quoted names with spaces")
        << "a.csv" << QByteArray("\"Longitude (deg)\", \"Latitude (deg)\",h\n1 2 3\n4;5;6\n") << 3 << three
        << QStringList{"Longitude (deg)", "Latitude (deg)", "h"};
    // Two names cannot be matched to three columns, so they are dropped and the values are still
    // read.
    QTest::newRow("csv header of another count: no names")
        << "a.csv" << QByteArray("x,y\n1,2,3\n4,5,6\n") << 3 << three << QStringList{};
    QTest::newRow("csv of one column") << "a.csv" << QByteArray("# one\nvalue\n1\n-2.5\n") << 1 << QList<double>{1, -2.5}
                                       << QStringList{"value"};
    QTest::newRow("csv of two columns") << "a.csv" << QByteArray("x;y\n1;2\n") << 2 << QList<double>{1, 2} << QStringList{"x", "y"};

    QTest::newRow("npy float64 (2, 3)") << "a.npy" << npy(npyDict("<f8", "False", "(2, 3)"), three) << 3 << three << QStringList{};
    // The same table column by column: 1, 4, then 2, 5, then 3, 6.
    QTest::newRow("npy float64 (2, 3), Fortran order")
        << "a.npy" << npy(npyDict("<f8", "True", "(2, 3)"), {1, 4, 2, 5, 3, 6}) << 3 << three << QStringList{};
    // Each float32 as the double it equals, never the decimal it was written from.
    const QList<double> asDoubles{double(0.1f), double(-3.4028235e38f), double(1e-45f), 7, 8, 9};
    QTest::newRow("npy float32 (2, 3)") << "a.npy" << npy(npyDict("<f4", "False", "(2, 3)")) + floats({0.1f, -3.4028235e38f, 1e-45f, 7, 8, 9})
                                        << 3 << asDoubles << QStringList{};
    // The columns are {0.1f, 7}, {-3.4028235e38f, 8} and {1e-45f, 9}, so the result equals that of
    // the row before.
    QTest::newRow("npy float32 (2, 3), Fortran order")
        << "a.npy" << npy(npyDict("=f4", "True", "(2, 3)")) + floats({0.1f, 7, -3.4028235e38f, 8, 1e-45f, 9}) << 3 << asDoubles << QStringList{};
    QTest::newRow("npy (n,): one column") << "a.npy" << npy(npyDict("<f8", "False", "(3,)"), {1, 2, 3}, 2) << 1
                                          << QList<double>{1, 2, 3} << QStringList{};
    QTest::newRow("npy (n, 1) in Fortran order") << "a.npy" << npy(npyDict("<f8", "True", "(3, 1)"), {1, 2, 3}, 3) << 1
                                                  << QList<double>{1, 2, 3} << QStringList{};

    // The most columns a table has, in both formats, and a 5-row Fortran-order file of them.
    QList<double> wide;
    QByteArray wideCsv, fortran;
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < kMaxColumns; ++c) {
            // The value tells its own place: row 2, column 7 is 20007.5. A swap of rows and
            // columns therefore cannot pass.
            wide << r * 10000.0 + c + 0.5;
            wideCsv += QByteArray::number(r * 10000.0 + c + 0.5, 'g', 17) + (c + 1 == kMaxColumns ? "\n" : ",");
        }
    }
    // Column on the outside, row on the inside: wide is stored by rows, so row r of column c is at
    // r * kMaxColumns + c.
    for (int c = 0; c < kMaxColumns; ++c)
        for (int r = 0; r < 5; ++r)
            fortran.append(reinterpret_cast<const char *>(&wide[r * kMaxColumns + c]), sizeof(double));
    QTest::newRow("csv of 1,024 columns") << "a.csv" << wideCsv << kMaxColumns << wide << QStringList{};
    QTest::newRow("npy of 1,024 columns, Fortran order")
        << "a.npy" << npy(npyDict("<f8", "True", "(5, 1024)")) + fortran << kMaxColumns << wide << QStringList{};
}

void TestData::tables()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, dims);
    QFETCH(QList<double>, values);
    QFETCH(QStringList, names);

    const QString path = dir.filePath(name);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();

    PointTable table;
    const QString message = readTableFile(path, table);
    QVERIFY2(message.isEmpty(), qPrintable(message));
    QCOMPARE(table.dims, dims);
    QCOMPARE(table.rows, values.size() / dims);
    // Has to come before the memcmp below, which reads as many values from the table as are
    // expected.
    QCOMPARE(qsizetype(table.values.size()), values.size());
    QVERIFY(std::memcmp(table.values.data(), values.data(), values.size() * sizeof(double)) == 0);
    QCOMPARE(table.columnNames, names);
}

void TestData::tableRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QByteArray tooWide;
    // The loop includes kMaxColumns, so it writes one value more than a table may have.
    for (int c = 0; c <= kMaxColumns; ++c)
        tooWide += c ? ",1" : "1";
    QTest::newRow("ragged row") << "r.csv" << QByteArray("a b c\n1 2 3\n\n4 5 6\n7 8\n") << "r.csv, line 5: expected 3 values as on line 2, found 2";
    QTest::newRow("ragged row, decimal commas") << "r.csv" << QByteArray("1;2;3\n1,5;2;3\n") << "line 2: expected 3 values as on line 1, found 4 (a decimal comma";
    QTest::newRow("csv of 1,025 columns") << "w.csv" << tooWide + "\n" << "w.csv, line 1: 1,025 values; a table has at most 1,024 columns";
    QTest::newRow("csv NaN, its column named") << "n.csv" << QByteArray("1,2,3\n4,5,nan\n") << "n.csv, line 2, column 3: \"nan\" is not a finite number";
    QTest::newRow("csv word in one column") << "o.csv" << QByteArray("v\n1\nx\n") << "o.csv, line 3: \"x\" is not a number";
    QTest::newRow("csv header only") << "h.csv" << QByteArray("a,b,c\n") << "h.csv holds no points";
    // No values follow the header, and still the message is about the columns: their number is
    // checked before the file's size.
    QTest::newRow("npy of 1,025 columns") << "w.npy" << npy(npyDict("<f8", "False", "(1, 1025)")) << "w.npy has 1,025 columns; a table has at most 1,024";
    // Three rows of nothing need 0 bytes, so the size is right and the shape needs a refusal of
    // its own.
    QTest::newRow("npy rows of no values") << "z.npy" << npy(npyDict("<f8", "False", "(3, 0)")) << "z.npy has shape \"(3, 0)\": its rows have no values";
    QTest::newRow("npy three dimensions") << "c.npy" << npy(npyDict("<f8", "False", "(1, 2, 1)"), {1, 2}) << "c.npy has shape \"(1, 2, 1)\"; a table of shape (n, d), or (n,) for one column, is read";
    QTest::newRow("npy float16") << "h.npy" << npy(npyDict("<f2", "False", "(1, 2)")) + QByteArray(4, 0) << "h.npy holds values of type \"<f2\"";
    QTest::newRow("npy float32 truncated") << "t.npy" << npy(npyDict("<f4", "False", "(2, 3)")) + floats({1, 2, 3, 4, 5})
                                           << "t.npy is truncated: its header claims 2 rows (24 bytes) but 20 bytes follow it";
    // The NaN is value 4 in row order: 4 / 3 gives row 1 and the remainder column 1.
    QTest::newRow("npy float64 NaN") << "n.npy" << npy(npyDict("<f8", "False", "(2, 3)"), {1, 2, 3, 4, NAN, 6})
                                     << "n.npy: row 1, column 1 (counting from 0) holds nan";
    // In Fortran order value 5 lies in column 5 / 2 = 2 and, by the remainder, in row 1.
    QTest::newRow("npy float32 infinity, Fortran order") << "i.npy" << npy(npyDict("<f4", "True", "(2, 3)")) + floats({1, 2, 3, 4, 5, -INFINITY})
                                                         << "i.npy: row 1, column 2 (counting from 0) holds -inf";
}

void TestData::tableRefusals()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);

    // A small table that is already filled, so that a refusal which had touched it would show.
    PointTable table;
    table.rows = 1;
    table.dims = 1;
    table.values = {42};
    const QString message = parseTable(bytes, name, table);
    QVERIFY2(message.contains(expected), qPrintable(message));
    QCOMPARE(table.rows, 1);
    QCOMPARE(table.values, std::vector<double>{42});
}

void TestData::tableRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("namesBack");
    // Blanks and semicolons inside a name survive, although both separate values in a row.
    QTest::newRow("csv with names") << "t.csv" << QStringList{"a", "b c", "d;e"} << QStringList{"a", "b c", "d;e"};
    QTest::newRow("csv without names") << "t.csv" << QStringList{} << QStringList{"x1", "x2", "x3"};
    // One name that would not read back the same is enough for all of them to be replaced by x1,
    // x2, x3.
    QTest::newRow("csv, a name with a comma: defaults") << "t.csv" << QStringList{"a", "b,c", "d"} << QStringList{"x1", "x2", "x3"};
    QTest::newRow("csv, a name that is a number: defaults") << "t.csv" << QStringList{"a", "2", "d"} << QStringList{"x1", "x2", "x3"};
    // The .npy format has no place for column names, so none come back.
    QTest::newRow("npy") << "t.npy" << QStringList{"a", "b", "c"} << QStringList{};
}

// Any finite double comes back with the same bits, in the same place.
void TestData::tableRoundTrip()
{
    QFETCH(QString, name);
    QFETCH(QStringList, names);
    QFETCH(QStringList, namesBack);

    PointTable table;
    table.dims = 3;
    table.rows = 1000;
    table.columnNames = names;
    std::mt19937_64 random(11);
    for (qint64 i = 0; i < table.rows * table.dims; ++i) {
        double d;
        do {
            const quint64 bits = random();
            std::memcpy(&d, &bits, sizeof d);
        } while (!std::isfinite(d));
        // Random bits would practically never give -0.0, so every fifth value is set to it.
        table.values.push_back(i % 5 == 0 ? -0.0 : d);
    }
    QTemporaryDir saves;
    const QString path = saves.filePath(name);
    QVERIFY(writeTableFile(path, table).isEmpty());
    PointTable back;
    const QString read = readTableFile(path, back);
    QVERIFY2(read.isEmpty(), qPrintable(read));
    QCOMPARE(back.dims, 3);
    QCOMPARE(back.rows, table.rows);
    QVERIFY(std::memcmp(back.values.data(), table.values.data(), table.values.size() * sizeof(double)) == 0);
    QCOMPARE(back.columnNames, namesBack);
}

void TestData::columnNamesSaved_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("saved");
    QTest::newRow("header names") << QByteArray("red,blue\n1,2\n") << QByteArray("red,blue\n1,2\n");
    QTest::newRow("quoted names with spaces") << QByteArray("\"left side\";\"right side\"\n1;2\n") << QByteArray("left side,right side\n1,2\n");
    QTest::newRow("no header") << QByteArray("1 2\n") << QByteArray("x,y\n1,2\n");
    // Without its quotes the name would begin the line with #, and the header would be skipped as
    // a comment when read back.
    QTest::newRow("a name that would start a comment") << QByteArray("\"#a\",b\n1,2\n") << QByteArray("x,y\n1,2\n");
    QTest::newRow("names of another count") << QByteArray("a b c\n1 2\n") << QByteArray("x,y\n1,2\n");
}

// The window's points keep a file's column names through Save Points, where they read back the same.
void TestData::columnNamesSaved()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, saved);

    std::vector<Point> points;
    // An entry from before, which must not find its way into the saved header.
    QStringList names{"stale"};
    QVERIFY(parsePoints(file, "a.csv", points, &names).isEmpty());
    QCOMPARE(pointsBytes(points, PointFormat::Csv, names), saved);
}

// The layout a streaming reader gets of a table, checked against the file's size, and its values
// decoded a block of rows (C order) or a column (Fortran order) at a time.
void TestData::npyTableLayoutForStreaming()
{
    // Stored by columns: column 0 is 1, 2, 3 and column 1 is 4, 5, NaN.
    QByteArray bytes = npy(npyDict("<f4", "True", "(3, 2)")) + floats({1, 2, 3, 4, 5, NAN});
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    NpyTableLayout layout;
    QVERIFY(readNpyTableLayout(buffer, bytes.size(), "f.npy", layout).isEmpty());
    QCOMPARE(layout.rows, 3);
    QCOMPARE(layout.dims, 2);
    QCOMPARE(layout.valueBytes, 4);
    QVERIFY(layout.fortranOrder);
    QCOMPARE(buffer.pos(), layout.dataOffset);
    // Column 1 starts after the three values of column 0, and row 1 is one further: (3 + 1) * 4 =
    // 16 bytes.
    QCOMPARE(layout.offsetOf(1, 1), layout.dataOffset + 16);

    double out[4] = {};
    // Two values of column 0 from row 1 on, which are 2 and 3. They are written a whole row apart,
    // to out[0] and out[2], and the places between are left for column 1.
    QVERIFY(decodeNpyColumn(bytes.sliced(layout.offsetOf(1, 0), 8), layout, 1, 0, "f.npy", out).isEmpty());
    QCOMPARE(out[0], 2.0);
    QCOMPARE(out[2], 3.0);
    // out + 1 is where column 1 begins in the first row. The block starts at row 1, so the NaN,
    // its second value, is reported as row 2.
    QVERIFY(decodeNpyColumn(bytes.sliced(layout.offsetOf(1, 1), 8), layout, 1, 1, "f.npy", out + 1)
                .contains("f.npy: row 2, column 1 (counting from 0) holds nan"));

    // C order: a block of rows; a NaN named by its row and column in the file.
    const double rows[4] = {1, 2, 3, INFINITY};
    // Ten rows of two doubles in C order. The block starts at row 7 and the infinity is the last
    // of its four values, hence row 8, column 1.
    NpyTableLayout c{0, 10, 2, 8, false};
    QVERIFY(decodeNpyRows(QByteArrayView(reinterpret_cast<const char *>(rows), 32), c, 7, "c.npy", out)
                .contains("row 8, column 1 (counting from 0) holds inf"));

    // A claim of 10^8 rows of 1,024 float32 values with 48 bytes behind it: refused at once.
    QByteArray claim = npy(npyDict("<f4", "False", "(100000000, 1024)"));
    QBuffer claimBuffer(&claim);
    claimBuffer.open(QIODevice::ReadOnly);
    QVERIFY(readNpyTableLayout(claimBuffer, claim.size() + 48, "big.npy", layout)
                .contains("big.npy is truncated: its header claims 100,000,000 rows (409,600,000,000 bytes) but 48 bytes follow it"));
}
