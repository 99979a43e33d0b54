// The CSV readers on any bytes, as the window and the tool read a file named *.csv: the table of
// any number of columns, and the window's points, which must agree with it.
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const QString name = QStringLiteral("fuzz.csv");
    checkWindowAgrees(bytes, name, checkTable(bytes, name), checkRead(bytes, name));
    return 0;
}
