// Fuzz harness: the OpenRally reader: no crash, nothing beyond its limits, and a document it
// accepts opens as a roadbook (or is refused as a file) and can always be saved.
#include "notes/metrics.h"
#include "notes/openrally_import.h"
#include "notes/roadbook_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const openrally::ImportResult r =
        openrally::import_gpx(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    if (!r.ok()) {
        if (!r.document.is_null())
            __builtin_trap();  // a refusal leaves nothing half read
        return 0;
    }
    roadbook::OpenedRoadbook rb;
    try {
        rb = roadbook::read_document(r.document, QStringLiteral("/fuzz/in.gpx"), [](const QString &) { return QString(); });
    } catch (const roadbook::FileError &) {
        return 0;  // a record of our own made wrong by hand
    }
    if (rb.store.empty())
        __builtin_trap();  // an accepted file always has a track
    try {
        (void)roadbook::to_text(roadbook::build_document(rb.store, metrics::compute_waypoint_metrics(rb.store), rb.title));
    } catch (const roadbook::FileError &) {
        __builtin_trap();  // what was imported must save
    }
    return 0;
}
