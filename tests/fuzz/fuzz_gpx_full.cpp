// Fuzz harness: the full GPX reader (UTF-8 check, limits, XML reader) on any bytes.
#include "track/gpx.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const gpx::ReadResult r =
        gpx::parse(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)), gpx::Reader::Full);
    // A verdict is either points or a reason, never both, never neither.
    if (r.ok != r.error.isEmpty() || (!r.ok && !r.points.empty()))
        __builtin_trap();
    return 0;
}
