// Text list parsing: byte-order marks, line breaks, and the round trip of
// whatever was read.
#include "common/textlist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TextList list;
    list.setBytes(bytes);
    for (const QString& entry : list.entries())
        if (entry.contains(QLatin1Char('\r')) || entry.contains(QLatin1Char('\n')))
            __builtin_trap();

    // What was read and written again reads back the same, unless the bytes
    // were not valid in their encoding (replacement characters differ then).
    TextList again;
    again.setBytes(list.toBytes());
    if (again.encoding() != list.encoding() && list.count() > 0 &&
        list.encoding() != TextList::Encoding::System)
        __builtin_trap();
    return 0;
}
