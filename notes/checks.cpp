// The roadbook checks. What the rules take a word to mean:
// - A waypoint is a note with a waypoint type (wpm, wps, wpe, wpv, wpc, wpp, wpn) or a
//   checkpoint; its clear radius is that element's "clear". A waypoint without one has no clear
//   circle: it takes part in neither the overlap nor the re-entry rule, and the start's margin
//   is then 100 m alone.
// - Distances along the track are the notes' progressive distances (the note list's); distances
//   between waypoints are the great-circle distance of their points (track/geo.h).
// - The clear circles of two consecutive waypoints overlap when their points lie closer than
//   the sum of the two radii; touching circles do not.
// - The track enters a clear circle once for every run of consecutive track points inside it
//   (at most the radius from the waypoint's point), counted over the whole track. A stretch
//   that passes through the circle between two points outside it goes uncounted.
// - A speed zone is opened by a DZ and closed by an FZ; an FZ on the note of the next DZ closes
//   the zone before that DZ opens the next, and one on the ASS's note closes it in time.
// - A roadbook without a DSS is told at its first note, one without an ASS at its last; every
//   DSS or ASS after the first is told where it stands. Order is checked between the first of
//   each.
// - The stage rules apply when any note has stage data; the others to every roadbook.
#include "notes/checks.h"

#include "app/added_texts.h"
#include "app/numbers.h"
#include "app/rounding.h"
#include "notes/stage.h"
#include "track/geo.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace checks {

namespace {

// Where a waypoint's clear circle must leave room after the DSS, beyond the radius.
constexpr double START_MARGIN_M = 100.0;
// Notes closer than this along the track are hard to tell apart at speed.
constexpr double SHORT_GAP_M = 300.0;

const char *const WAYPOINT_ELEMENTS[] = {"wpm", "wps", "wpe", "wpv", "wpc", "wpp", "wpn", "checkpoint"};

struct Note {
    int num;
    double km;  // progressive distance
    const TrackPoint *point;
    const Json *stage;  // an object, or null when the note has no stage data
};

bool has(const Note &n, const char *key) { return n.stage && n.stage->contains(key); }

// A radius in metres: a positive integer member of a waypoint element.
std::optional<long long> radius(const Json &element, const char *which)
{
    if (!element.is_object())
        return std::nullopt;
    const auto it = element.find(which);
    if (it == element.end())
        return std::nullopt;
    if (it->is_number_unsigned())
        return static_cast<long long>(std::min<unsigned long long>(it->get<unsigned long long>(), 1ull << 53));
    if (it->is_number_integer() && it->get<long long>() > 0)
        return it->get<long long>();
    return std::nullopt;
}

// The note's waypoint element (the first of its kind when a hand-made file has several).
const Json *waypoint_element(const Note &n)
{
    if (!n.stage)
        return nullptr;
    for (const char *k : WAYPOINT_ELEMENTS)
        if (const auto it = n.stage->find(k); it != n.stage->end())
            return &*it;
    return nullptr;
}

QString metres(double m) { return QString::number(round_half_even(m)); }

// The icon's file name as the canvas reads a record: the base name of "file", else "name".
QString icon_name(const Json &record)
{
    const auto text = [&record](const char *key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                     : QString();
    };
    const QString file = text("file");
    const QString base = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1)
                             .trimmed();
    return base.isEmpty() ? text("name") : base;
}

// The track's points by latitude, so that the points near a waypoint are found without a pass
// over the whole track for each waypoint (a long stage has hundreds of them).
struct ByLatitude {
    std::vector<std::pair<double, int>> points;  // latitude, position in the store

    explicit ByLatitude(const TrackStore &store)
    {
        points.reserve(store.size());
        // A latitude that is no number is inside no circle.
        for (size_t i = 0; i < store.size(); ++i)
            if (std::isfinite(store[i]->lat_trackpoint))
                points.emplace_back(store[i]->lat_trackpoint, static_cast<int>(i));
        std::sort(points.begin(), points.end());
    }
};

// Runs of consecutive track points within `r_km` of `centre`.
int entries(const TrackStore &store, const ByLatitude &by_lat, const TrackPoint &centre, double r_km)
{
    // No point is nearer along the globe than its difference in latitude along a meridian, so a
    // point whose latitude alone lies beyond the radius is outside without its distance worked
    // out (the margin keeps rounding from deciding).
    const double lat_reach = geo::rad2deg(r_km / geo::EARTH_RADIUS_KM) * (1.0 + 1e-9) + 1e-12;
    // The band looked at is twice as wide as the test below, so that no point the test takes is
    // left out by rounding in a different comparison; the test alone decides.
    const double lo = centre.lat_trackpoint - 2.0 * lat_reach, hi = centre.lat_trackpoint + 2.0 * lat_reach;
    auto it = std::lower_bound(by_lat.points.begin(), by_lat.points.end(), std::make_pair(lo, -1));
    std::vector<int> inside;
    for (; it != by_lat.points.end() && it->first <= hi; ++it) {
        const TrackPoint &p = *store[static_cast<size_t>(it->second)];
        if (std::abs(p.lat_trackpoint - centre.lat_trackpoint) <= lat_reach && geo::haversine_km(p, centre) <= r_km)
            inside.push_back(it->second);
    }
    // A run starts at every point inside whose predecessor on the track is not.
    std::sort(inside.begin(), inside.end());
    int runs = 0;
    for (size_t k = 0; k < inside.size(); ++k)
        if (k == 0 || inside[k - 1] != inside[k] - 1)
            ++runs;
    return runs;
}

class Checker {
public:
    Checker(const TrackStore &store, const std::vector<NoteMetrics> &metrics, const IconFound &icon_found,
            const QString &lang)
        : _store(store), _icon_found(icon_found), _lang(lang)
    {
        for (const NoteMetrics &m : metrics) {
            if (m.idx < 0 || m.idx >= static_cast<int>(store.size()) || !store[static_cast<size_t>(m.idx)])
                continue;
            const TrackPoint &p = *store[static_cast<size_t>(m.idx)];
            _notes.push_back({m.num, m.km_prog, &p, stage::present(p.stage) ? &p.stage : nullptr});
        }
    }

    std::vector<Problem> run()
    {
        const bool staged = std::any_of(_notes.begin(), _notes.end(), [](const Note &n) { return n.stage; });
        if (staged) {
            start_and_finish();
            near_start();
            speed_zones();
            radii();
        }
        icons();
        cap_headers();
        gaps();
        const auto rank = [](const QString &rule) {
            const auto &all = rules();
            return std::find_if(all.begin(), all.end(), [&](const char *r) { return rule == QLatin1String(r); })
                 - all.begin();
        };
        std::stable_sort(_out.begin(), _out.end(), [&](const Problem &a, const Problem &b) {
            return a.note != b.note ? a.note < b.note : rank(a.rule) < rank(b.rule);
        });
        return std::move(_out);
    }

private:
    void add(int note, const char *rule, const char *key, const I18nArgs &args = {},
             Severity severity = Severity::Error)
    {
        _out.push_back({note, QString::fromLatin1(rule),
                        i18n::added(_lang, QString::fromLatin1(key), args), severity});
    }

    std::vector<const Note *> with(const char *key) const
    {
        std::vector<const Note *> out;
        for (const Note &n : _notes)
            if (has(n, key))
                out.push_back(&n);
        return out;
    }

    void start_and_finish()
    {
        const auto dss = with("dss"), ass = with("ass");
        for (const auto &[list, rule, none, more, at_end] :
             {std::make_tuple(dss, "dss-count", "check.dss.none", "check.dss.more", false),
              std::make_tuple(ass, "ass-count", "check.ass.none", "check.ass.more", true)}) {
            if (list.empty())
                add(at_end ? _notes.back().num : _notes.front().num, rule, none);
            for (size_t i = 1; i < list.size(); ++i)
                add(list[i]->num, rule, more, {{QStringLiteral("first"), list.front()->num}});
        }
        if (!dss.empty() && !ass.empty() && dss.front()->num >= ass.front()->num)
            add(dss.front()->num, "dss-after-ass", "check.dss_after_ass", {{QStringLiteral("ass"), ass.front()->num}});
    }

    void near_start()
    {
        const auto dss = with("dss");
        if (dss.empty())
            return;
        for (const Note &n : _notes) {
            if (n.num <= dss.front()->num)
                continue;
            const Json *wp = waypoint_element(n);
            if (!wp)
                continue;
            const double along_m = (n.km - dss.front()->km) * 1000.0;
            const double need_m = START_MARGIN_M + static_cast<double>(radius(*wp, "clear").value_or(0));
            if (along_m < need_m)
                add(n.num, "wp-near-start", "check.wp_near_start",
                    {{QStringLiteral("d"), metres(along_m)}, {QStringLiteral("min"), metres(need_m)},
                     {QStringLiteral("dss"), dss.front()->num}});
            return;
        }
    }

    void speed_zones()
    {
        const Note *open = nullptr;
        for (const Note &n : _notes) {
            if (has(n, "fz")) {
                if (open)
                    open = nullptr;
                else
                    add(n.num, "fz-without-dz", "check.fz_without_dz");
            }
            if (has(n, "dz")) {
                if (open)
                    add(open->num, "dz-not-closed", "check.dz_open.dz", {{QStringLiteral("n"), n.num}});
                open = &n;
                if (!has(n, "speed"))
                    add(n.num, "dz-without-speed", "check.dz_without_speed");
            }
            if (has(n, "ass") && open && open != &n) {
                add(open->num, "dz-not-closed", "check.dz_open.ass", {{QStringLiteral("n"), n.num}});
                open = nullptr;
            }
        }
        if (open)
            add(open->num, "dz-not-closed", "check.dz_open.end");
    }

    void radii()
    {
        const Note *previous = nullptr;
        std::optional<long long> previous_clear;
        for (const Note &n : _notes) {
            if (!n.stage)
                continue;
            for (const stage::Key &k : stage::keys()) {
                if (k.kind != stage::Kind::Waypoint)
                    continue;
                const auto it = n.stage->find(k.name);
                if (it == n.stage->end())
                    continue;
                const auto open = radius(*it, "open"), clear = radius(*it, "clear");
                if (open && clear && *clear > *open)
                    add(n.num, "radii-order", "check.radii_order",
                        {{QStringLiteral("type"), QString::fromLatin1(k.name).toUpper()},
                         {QStringLiteral("clear"), *clear}, {QStringLiteral("open"), *open}});
            }
            const Json *wp = waypoint_element(n);
            if (!wp)
                continue;
            const auto clear = radius(*wp, "clear");
            if (clear) {
                if (previous && previous_clear) {
                    const double apart_m = geo::haversine_km(*previous->point, *n.point) * 1000.0;
                    const double sum_m = static_cast<double>(*previous_clear) + static_cast<double>(*clear);
                    if (apart_m < sum_m)
                        add(n.num, "clear-overlap", "check.clear_overlap",
                            {{QStringLiteral("n"), previous->num}, {QStringLiteral("d"), metres(apart_m)},
                             {QStringLiteral("a"), *previous_clear}, {QStringLiteral("b"), *clear}});
                }
                if (!_by_lat)
                    _by_lat.emplace(_store);
                const int k = entries(_store, *_by_lat, *n.point, static_cast<double>(*clear) / 1000.0);
                if (k > 1)
                    add(n.num, "track-reenters-clear", "check.reenters",
                        {{QStringLiteral("k"), k}, {QStringLiteral("r"), *clear}});
            }
            previous = &n;
            previous_clear = clear;
        }
    }

    void icons()
    {
        if (!_icon_found)
            return;
        for (const Note &n : _notes) {
            if (!n.point->icone.is_array())
                continue;
            std::set<QString> told;
            for (const Json &icon : n.point->icone) {
                if (!icon.is_object())
                    continue;
                const QString name = icon_name(icon);
                if (name.isEmpty() || told.count(name) || _icon_found(name))
                    continue;
                told.insert(name);
                add(n.num, "icon-missing", "check.icon_missing", {{QStringLiteral("file"), name}});
            }
        }
    }

    void cap_headers()
    {
        for (const Note &n : _notes) {
            const auto h = jsonutil::as_number(n.point->cap_hdr);
            // A header that does not read as a finite number is not shown at all.
            if (h && std::isfinite(*h) && (*h < 0.0 || *h > 360.0))
                add(n.num, "cap-range", "check.cap_range",
                    {{QStringLiteral("cap"), QString::fromStdString(qv::format_double_bare(*h))}});
        }
    }

    void gaps()
    {
        for (size_t i = 1; i < _notes.size(); ++i) {
            const double gap_m = (_notes[i].km - _notes[i - 1].km) * 1000.0;
            if (gap_m < SHORT_GAP_M)
                add(_notes[i].num, "short-gap", "check.short_gap",
                    {{QStringLiteral("d"), metres(gap_m)}, {QStringLiteral("n"), _notes[i - 1].num}},
                    Severity::Warning);
        }
    }

    const TrackStore &_store;
    const IconFound &_icon_found;
    QString _lang;
    std::vector<Note> _notes;
    std::vector<Problem> _out;
    std::optional<ByLatitude> _by_lat;  // made for the first clear circle
};

} // namespace

const std::vector<const char *> &rules()
{
    static const std::vector<const char *> all = {
        "dss-count", "ass-count", "dss-after-ass", "wp-near-start", "dz-without-speed", "dz-not-closed",
        "fz-without-dz", "radii-order", "clear-overlap", "track-reenters-clear", "icon-missing", "cap-range",
        "short-gap"};
    return all;
}

std::vector<Problem> check_roadbook(const TrackStore &store, const std::vector<NoteMetrics> &notes,
                                    const IconFound &icon_found, const QString &lang)
{
    return Checker(store, notes, icon_found, lang).run();
}

int error_count(const std::vector<Problem> &problems)
{
    return static_cast<int>(std::count_if(problems.begin(), problems.end(),
                                          [](const Problem &p) { return p.severity == Severity::Error; }));
}

bool has_errors(const std::vector<Problem> &problems) { return error_count(problems) > 0; }

QString line(const Problem &p)
{
    return QStringLiteral("note %1: %2: %3").arg(QString::number(p.note), p.rule, p.text);
}

} // namespace checks
