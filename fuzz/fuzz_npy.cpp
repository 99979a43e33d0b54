// The .npy reader on any bytes, as the window and the tool read a file named *.npy, and the
// streaming reader's layout of the same bytes, which must agree with it.
#include "fuzzcheck.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const std::vector<Point> points = checkRead(bytes, QStringLiteral("fuzz.npy"));

    QByteArray copy = bytes.toByteArray();
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    NpyLayout layout;
    const QString message = readNpyLayout(device, copy.size(), QStringLiteral("fuzz.npy"), layout);
    if (!points.empty()) {
        if (!message.isEmpty())
            fail("the layout refused a file that was read:", message);
        if (layout.rows != qint64(points.size()) || layout.dataOffset + 16 * layout.rows != copy.size() ||
            device.pos() != layout.dataOffset)
            fail("the layout disagrees with the file that was read");
    } else if (message.isEmpty() &&
               (layout.rows <= 0 || layout.dataOffset + 16 * layout.rows != copy.size())) {
        fail("the layout accepted a file it does not fit");
    }
    return 0;
}
