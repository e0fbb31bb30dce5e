// GPX load speed: parse a generated 100,000-point track, build the start store and the map
// payload, then parse the variants with CDATA, character references, processing instructions
// and comments; prints the figures (best and median of several runs). Usage: bench_gpx [points] [out.gpx]
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// The markup GPS software adds around the points; the quick scanner must read it all itself.
enum class Variant { Plain, Cdata, CharRef, Instruction, Comment };

struct VariantInfo {
    Variant v;
    const char *name;
};
static const VariantInfo VARIANTS[] = {{Variant::Plain, "plain"},
                                       {Variant::Cdata, "CDATA"},
                                       {Variant::CharRef, "character references"},
                                       {Variant::Instruction, "processing instructions"},
                                       {Variant::Comment, "comments"}};

// A track as recorders write it: one trkpt per line with elevation and time, and in the
// variants one CDATA section, character reference, instruction or comment per point.
static QByteArray generate(int n, Variant variant)
{
    QByteArray out;
    out.reserve(qsizetype(n) * 150 + 512);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (variant == Variant::Instruction)
        out += "<?xml-stylesheet type=\"text/xsl\" href=\"track.xsl\"?>\n";
    out += "<gpx version=\"1.1\" creator=\"bench\" xmlns=\"http://www.topografix.com/GPX/1/1\">\n"
           " <trk><name>bench</name><trkseg>\n";
    const char *extra = "";
    switch (variant) {
    case Variant::Plain: break;
    case Variant::Cdata: extra = "<cmt><![CDATA[Dune <erg> & oued]]></cmt>"; break;
    case Variant::CharRef: extra = "<name>Caf&#233; &#x2014; &#8364;</name>"; break;
    case Variant::Instruction: extra = "<?garmin speed=\"12.5\"?>"; break;
    case Variant::Comment: extra = "<!-- fix 3d -->"; break;
    }
    char buf[256];
    for (int i = 0; i < n; ++i) {
        const double a = i * 1e-4;
        const double lat = 31.0 + 0.4 * std::sin(a) + 1e-5 * (i % 7);
        const double lon = -4.0 + 0.6 * std::cos(0.7 * a) + 1e-5 * (i % 11);
        const int s = i % 86400;
        const int len = std::snprintf(buf, sizeof buf,
                                      "  <trkpt lat=\"%.7f\" lon=\"%.7f\"><ele>%.1f</ele>"
                                      "<time>2024-03-14T%02d:%02d:%02dZ</time>%s</trkpt>\n",
                                      lat, lon, 700.0 + 30.0 * std::sin(3 * a), s / 3600, s / 60 % 60, s % 60, extra);
        out.append(buf, len);
    }
    out += " </trkseg></trk>\n</gpx>\n";
    return out;
}

static double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const QByteArray data = generate(n, Variant::Plain);
    if (argc > 2) {
        QFile f(QString::fromLocal8Bit(argv[2]));
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
    const double mb = data.size() / 1e6;

    const int runs = 7;
    std::vector<double> t_parse, t_store, t_payload, t_total;
    size_t payload_bytes = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer t;
        t.start();
        const gpx::ReadResult read = gpx::parse(data);
        const double p = t.nsecsElapsed() / 1e6;
        if (!read.ok || int(read.points.size()) != n) {
            std::fprintf(stderr, "parse failed: %s\n", qPrintable(read.error));
            return 1;
        }
        const TrackStore db = gpx::make_store(read.points);
        const double s = t.nsecsElapsed() / 1e6;
        const QString script = mapbridge::load_track_script(db);
        const double total = t.nsecsElapsed() / 1e6;
        payload_bytes = size_t(script.size());
        t_parse.push_back(p);
        t_store.push_back(s - p);
        t_payload.push_back(total - s);
        t_total.push_back(total);
    }

    // The full XML reader alone, the path taken by files the quick scanner leaves to it.
    std::vector<double> t_full;
    for (int r = 0; r < 3; ++r) {
        QElapsedTimer t;
        t.start();
        const gpx::ReadResult read = gpx::parse(data, gpx::Reader::Full);
        t_full.push_back(t.nsecsElapsed() / 1e6);
        if (!read.ok)
            return 1;
    }

    std::printf("GPX load benchmark: %d points, %.2f MB of GPX, %d runs\n", n, mb, runs);
    std::printf("  parse             best %7.1f ms  median %7.1f ms  (%.0f MB/s)\n",
                *std::min_element(t_parse.begin(), t_parse.end()), median(t_parse),
                mb / (median(t_parse) / 1000.0));
    std::printf("  parse, full XML   best %7.1f ms  median %7.1f ms  (%.0f MB/s)\n",
                *std::min_element(t_full.begin(), t_full.end()), median(t_full),
                mb / (median(t_full) / 1000.0));
    std::printf("  start store       best %7.1f ms  median %7.1f ms\n",
                *std::min_element(t_store.begin(), t_store.end()), median(t_store));
    std::printf("  map payload       best %7.1f ms  median %7.1f ms  (%.2f MB script)\n",
                *std::min_element(t_payload.begin(), t_payload.end()), median(t_payload),
                payload_bytes / 1e6);
    std::printf("  total             best %7.1f ms  median %7.1f ms  (goal < 150 ms)\n",
                *std::min_element(t_total.begin(), t_total.end()), median(t_total));

    // The same track with the markup of GPS software around every point: parse alone.
    std::printf("Variants (parse, %d runs):\n", runs);
    for (const VariantInfo &vi : VARIANTS) {
        const QByteArray doc = generate(n, vi.v);
        std::vector<double> t_v;
        for (int r = 0; r < runs; ++r) {
            QElapsedTimer t;
            t.start();
            const gpx::ReadResult read = gpx::parse(doc);
            t_v.push_back(t.nsecsElapsed() / 1e6);
            if (!read.ok || int(read.points.size()) != n) {
                std::fprintf(stderr, "%s: parse failed: %s\n", vi.name, qPrintable(read.error));
                return 1;
            }
        }
        std::printf("  %-24s best %7.1f ms  median %7.1f ms  (%.2f MB)\n", vi.name,
                    *std::min_element(t_v.begin(), t_v.end()), median(t_v), doc.size() / 1e6);
    }
    return 0;
}
