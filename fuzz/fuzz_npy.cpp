// The .npy readers on any bytes, as the window and the tool read a file named *.npy (a table of
// any shape, type and order, and the window's points of two columns, which must agree), and the
// streaming readers' layouts of the same bytes, which must agree with them: the table's layout
// with every table that is read, the layout of float64 (n, 2) in C order with the table's where
// the table is of that kind.
#include "fuzzcheck.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const std::vector<Point> points = checkRead(bytes, QStringLiteral("fuzz.npy"));
    const PointTable table = checkTable(bytes, QStringLiteral("fuzz.npy"));
    checkWindowAgrees(bytes, QStringLiteral("fuzz.npy"), table, points);

    QByteArray copy = bytes.toByteArray();
    QBuffer tableDevice(&copy);
    tableDevice.open(QIODevice::ReadOnly);
    NpyTableLayout tableLayout;
    const QString tableMessage =
        readNpyTableLayout(tableDevice, copy.size(), QStringLiteral("fuzz.npy"), tableLayout);
    if (table.rows > 0) {
        if (!tableMessage.isEmpty())
            fail("the table layout refused a table that was read:", tableMessage);
        if (tableLayout.rows != table.rows || tableLayout.dims != table.dims ||
            tableLayout.dataOffset + tableLayout.rows * tableLayout.rowBytes() != copy.size() ||
            tableDevice.pos() != tableLayout.dataOffset)
            fail("the table layout disagrees with the table that was read");
    } else if (tableMessage.isEmpty() &&
               (tableLayout.rows <= 0 || tableLayout.dims < 1 || tableLayout.dims > kMaxColumns ||
                tableLayout.dataOffset + tableLayout.rows * tableLayout.rowBytes() != copy.size())) {
        fail("the table layout accepted a file it does not fit");
    }

    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    NpyLayout layout;
    const QString message = readNpyLayout(device, copy.size(), QStringLiteral("fuzz.npy"), layout);
    const bool plain = tableMessage.isEmpty() && tableLayout.dims == 2 && tableLayout.valueBytes == 8 &&
                       !tableLayout.fortranOrder;
    if (message.isEmpty() != plain)
        fail("the layouts of points and of tables disagree:", message + " / " + tableMessage);
    if (message.isEmpty() &&
        (layout.rows != tableLayout.rows || layout.dataOffset != tableLayout.dataOffset ||
         device.pos() != layout.dataOffset))
        fail("the layout of points disagrees with the table's");
    if (!points.empty() && plain && layout.rows != qint64(points.size()))
        fail("the layout disagrees with the points that were read");
    return 0;
}
