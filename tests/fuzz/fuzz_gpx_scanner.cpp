// Fuzz harness: the quick GPX scanner alone, on any bytes the reader would hand it.
#include "track/gpx.h"
#include "track/gpx_fast.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The scanner is only ever given valid UTF-8; the full reader's check decides that.
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    if (QString::fromUtf8(bytes).toUtf8() != bytes)
        return 0;
    std::vector<gpx::LatLon> points;
    if (gpx::fast::scan(bytes.constData(), bytes.constData() + bytes.size(), points))
        for (const gpx::LatLon &p : points)
            if (!(p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0))
                __builtin_trap();
    return 0;
}
