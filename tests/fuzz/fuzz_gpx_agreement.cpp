// Fuzz harness: the quick scanner's path and the full reader give the same verdict, points,
// segment boundaries and message on every input.
#include "track/gpx.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const gpx::ReadResult a = gpx::parse(bytes, gpx::Reader::Auto);
    const gpx::ReadResult b = gpx::parse(bytes, gpx::Reader::Full);
    bool same = a.ok == b.ok && a.error == b.error && a.points.size() == b.points.size()
             && a.piece_starts == b.piece_starts;
    for (size_t i = 0; same && i < a.points.size(); ++i)
        same = a.points[i].lat == b.points[i].lat && a.points[i].lon == b.points[i].lon;
    if (!same) {
        std::fprintf(stderr, "auto ok=%d n=%zu '%s' / full ok=%d n=%zu '%s'\n", a.ok, a.points.size(),
                     qPrintable(a.error), b.ok, b.points.size(), qPrintable(b.error));
        __builtin_trap();
    }
    return 0;
}
