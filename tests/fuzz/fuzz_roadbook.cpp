// Fuzz harness: the roadbook reader and, for what opens, the writer: no crash, a document that
// opens can always be written again, and the program's reader (its track read from the text)
// opens or refuses exactly what the reading of the whole document as JSON values does.
#include "notes/metrics.h"
#include "notes/roadbook_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

// Every point's fields and the counts, or the refusal.
static std::string outcome(const std::function<roadbook::OpenedRoadbook()> &read)
{
    try {
        const roadbook::OpenedRoadbook rb = read();
        std::string s = rb.title.toStdString() + ' ' + std::to_string(rb.out_of_range) + ' '
                        + std::to_string(rb.notes_dropped);
        for (const auto &p : rb.store) {
            std::uint64_t b[2];
            std::memcpy(&b[0], &p->lat_trackpoint, 8);
            std::memcpy(&b[1], &p->lon_trackpoint, 8);
            s += '\n' + std::to_string(b[0]) + ' ' + std::to_string(b[1]) + ' ' + p->debug_text().toStdString();
        }
        return s;
    } catch (const roadbook::FileError &e) {
        return std::string("refused: ") + e.what();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const auto no_icons = [](const QString &) { return QString(); };
    const QString path = QStringLiteral("/fuzz/rb.json");
    if (outcome([&] { return roadbook::read_text(bytes, path, no_icons); })
        != outcome([&] { return roadbook::read_document(roadbook::parse_text(bytes), path, no_icons); }))
        __builtin_trap();  // the two readings disagree

    Json doc;
    try {
        doc = roadbook::parse_text(bytes);
    } catch (const roadbook::FileError &) {
        return 0;
    }
    const roadbook::OpenedRoadbook rb = roadbook::read_document(doc, path, no_icons);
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
