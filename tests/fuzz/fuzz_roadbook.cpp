// Fuzz harness: the roadbook reader and, for what opens, the writer: no crash, and a document
// that opens can always be written again.
#include "notes/metrics.h"
#include "notes/roadbook_file.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Json doc;
    try {
        doc = roadbook::parse_text(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    } catch (const roadbook::FileError &) {
        return 0;
    }
    const roadbook::OpenedRoadbook rb = roadbook::read_document(doc, QStringLiteral("/fuzz/rb.json"),
                                                                [](const QString &) { return QString(); });
    (void)roadbook::to_text(doc);  // what was read can be dumped: no value too deep, none infinite
    if (rb.store.empty())
        return 0;
    try {
        (void)roadbook::to_text(roadbook::build_document(rb.store, metrics::compute_waypoint_metrics(rb.store), rb.title));
    } catch (const roadbook::FileError &) {
        __builtin_trap();  // what opened must save
    }
    return 0;
}
