// Benchmark: the heap one undo step keeps, for W, an inserted point and a deleted point.
//
// On 100,000 points (or as many as the third argument says) carrying 500 notes (or as many as
// the first argument says), each kind of command is pushed `count` times (second argument,
// default 200) on a document of its own (with "file" as the fourth argument, the roadbook is
// saved and read back first, so that its numbers have the kinds a file gives them), after
// two commands of the same kind that let the store's and the copy's arrays grow first (the heap
// the first of them kept is shown as well: on a roadbook read from a file it is the one that
// writes every number and road type in the program's own kinds). The heap
// in use (glibc's count of allocated bytes, large blocks included) is read before and
// after; the difference over the count is the cost of one step, the inserted records included.
//   build/bench/bench_undo_memory [notes] [count] [points] [file]
#include "bench/bench_support.h"
#include "document/roadbook_document.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "track/edits.h"
#include "track/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <malloc.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace benchsupport;

namespace {

// Allocated bytes, in the heap and in blocks of their own (large arrays).
size_t heap_in_use()
{
    malloc_trim(0);
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

struct Figure {
    double first_step_bytes;
    double bytes_per_step;
    double ms_per_step;
    double undo_ms_per_step;
};

// `step(d, k)` makes the k-th command of its kind.
Figure measure(int points, int notes, bool from_file, int count, const std::function<void(RoadbookDocument &, int)> &step)
{
    RoadbookDocument d;
    {
        TrackStore db = long_roadbook(points, notes);
        if (from_file) {
            const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Lungo"));
            const std::string text = roadbook::to_text(doc, "\n");
            db = roadbook::read_document(roadbook::parse_text(QByteArray::fromStdString(text)), QString(), {}).store;
        }
        const int n = store::count_waypoints(db);
        d.start_new(std::move(db), QStringLiteral("lungo"), QStringLiteral("Lungo"), n);
    }
    const size_t at_start = heap_in_use();
    step(d, -2);
    const size_t after_first = heap_in_use();
    step(d, -1);
    const size_t before = heap_in_use();
    QElapsedTimer t;
    t.start();
    for (int k = 1; k <= count; ++k)
        step(d, k);
    const double ms = t.nsecsElapsed() / 1e6;
    const size_t after = heap_in_use();
    t.restart();
    while (d.undo_stack().canUndo())
        d.undo();
    const double undo_ms = t.nsecsElapsed() / 1e6;
    return {double(after_first) - double(at_start), (double(after) - double(before)) / count, ms / count,
            undo_ms / (count + 1)};
}

// A plain point at about `fraction` of the track, moved on by k so that every step finds another.
int plain_point(const RoadbookDocument &d, double fraction, int k)
{
    int i = static_cast<int>(fraction * double(d.database_traccia().size())) + 3 * (k + 2);
    while (d.database_traccia()[size_t(i)]->is_waypoint())
        ++i;
    return i;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int notes = int_arg(argc, argv, 1, 500, 3);
    const int count = int_arg(argc, argv, 2, 200, 1);
    const int points = int_arg(argc, argv, 3, 100000, 3);
    const bool from_file = argc > 4 && QString::fromLocal8Bit(argv[4]) == QLatin1String("file");

    const Figure w = measure(points, notes, from_file, count, [](RoadbookDocument &d, int k) {
        d.add_waypoint(plain_point(d, 0.5, k), QStringLiteral("W"));
    });
    const Figure ins = measure(points, notes, from_file, count, [](RoadbookDocument &d, int k) {
        const int i = plain_point(d, 0.5, k);
        const TrackPoint &a = *d.database_traccia()[size_t(i)], &b = *d.database_traccia()[size_t(i) + 1];
        d.insert_point(i + 1, edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2,
                                                         (a.lon_trackpoint + b.lon_trackpoint) / 2),
                       QStringLiteral("A"));
    });
    const Figure del = measure(points, notes, from_file, count, [](RoadbookDocument &d, int k) {
        d.delete_point(plain_point(d, 0.5, k), QStringLiteral("Del"));
    });

    std::printf("undo steps on %d points, %d notes%s, %d steps each (heap kept per step; ms per step)\n",
                points, notes, from_file ? " read from a file" : "", count);
    const auto line = [](const char *what, const Figure &f) {
        std::printf("  %-10s %10.0f bytes   edit %6.2f ms   undo %6.2f ms   (first step %8.0f bytes)\n", what,
                    f.bytes_per_step, f.ms_per_step, f.undo_ms_per_step, f.first_step_bytes);
    };
    line("W", w);
    line("insertion", ins);
    line("deletion", del);
    return 0;
}
