// The CSV reader on any bytes, as the window and the tool read a file named *.csv.
#include "fuzzcheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkRead(QByteArrayView(data, qsizetype(size)), QStringLiteral("fuzz.csv"));
    return 0;
}
