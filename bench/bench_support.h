// Benchmark support: a long roadbook, telling when the event loop has gone idle, CPU time, min and median.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QString>

#include "track/track_point.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace benchsupport {

// A track of `points` points about 10 m apart carrying `notes` notes spread evenly, with texts,
// road types and a CAP header on every seventh note.
inline TrackStore long_roadbook(int points, int notes)
{
    TrackStore db;
    db.reserve(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        // A gentle zig-zag northwards, about 10 m a step.
        p->lat_trackpoint = 45.0 + i * 0.00009;
        p->lon_trackpoint = 7.0 + ((i / 20) % 2 ? 0.00005 : -0.00005) * (i % 20);
        db.push_back(std::move(p));
    }
    for (int k = 0; k < notes; ++k) {
        const int idx = static_cast<int>(static_cast<long long>(k) * (points - 1) / (notes - 1));
        TrackPoint &p = *db[static_cast<size_t>(idx)];
        p.waypoint_nota = k + 1;
        p.waypoint = k + 1;
        p.testo = QStringLiteral("Nota %1: a destra al bivio").arg(k + 1);
        p.road_type_out = k % 5;
        p.road_type_in = (k + 4) % 5;
        if (k % 7 == 0)
            p.cap_hdr = 12.5, p.cap_km = 3.25;
    }
    return db;
}

// Argument `index` of the command line as a whole number, at least `minimum`; `fallback` when absent.
inline int int_arg(int argc, char **argv, int index, int fallback, int minimum)
{
    return argc > index ? std::max(minimum, QString::fromLocal8Bit(argv[index]).toInt()) : fallback;
}

// CPU time of this thread in ms: steadier than wall time on a busy machine.
inline double cpu_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline double minimum(const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); }

// A line of /proc/self/status in kB ("VmRSS", "VmHWM").
inline long long status_kb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key) && line.size() > int(qstrlen(key)) && line[int(qstrlen(key))] == ':')
            return line.mid(int(qstrlen(key)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Counts every event the application delivers, to any object.
class EventCounter : public QObject {
public:
    long long count = 0;

protected:
    bool eventFilter(QObject *, QEvent *) override
    {
        ++count;
        return false;
    }
};

// The event loop is idle when a marker posted at the back of the queue comes back with no
// other event delivered in between: showing, polishing, laying out and painting the new rows,
// deleting the old ones, and the timers they started are all done by then.
class IdleProbe : public QObject {
public:
    IdleProbe(const EventCounter &counter, QEventLoop &loop) : _counter(counter), _loop(loop) {}

    void arm()
    {
        _posted_at = _counter.count;
        QCoreApplication::postEvent(this, new QEvent(MARKER), Qt::LowEventPriority);
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() != MARKER)
            return QObject::event(e);
        if (_counter.count - _posted_at <= 1)  // the marker alone
            _loop.quit();
        else
            arm();
        return true;
    }

private:
    static constexpr QEvent::Type MARKER = static_cast<QEvent::Type>(QEvent::User + 77);
    const EventCounter &_counter;
    QEventLoop &_loop;
    long long _posted_at = 0;
};

} // namespace benchsupport
