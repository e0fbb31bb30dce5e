// The program's side of the map page contract: the loadTrack payload, the page scripts the
// track commands run, and the readers of the page's replies.
#pragma once

#include "app/json_util.h"
#include "track/track_point.h"

#include <QString>
#include <QVariant>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace mapbridge {

// A flat JSON array, three numbers per store point in order: lat, lon, flag (1 on a point
// whose waypoint_nota is set and not 0, else 0). Doubles at full precision.
std::string load_track_payload(const TrackStore &store);

// "window.loadTrack(...)" given one {lat, lon, flag} object per store point, in order, made
// in the page from the payload carried as a string literal for JSON.parse.
QString load_track_script(const TrackStore &store);

// What the page was last given of each point, to find what an edit changed.
struct SentPoint {
    double lat = 0.0;
    double lon = 0.0;
    bool flag = false;
};
std::vector<SentPoint> sent_points(const TrackStore &store);
// What the page is given of one record.
SentPoint sent_point(const TrackPoint &p);
// The same point as the page draws it: numbers equal to the bit, the same flag.
bool same_point(const SentPoint &a, const SentPoint &b);
// The same for the points [from, to) of the store.
std::vector<SentPoint> sent_points(const TrackStore &store, size_t from, size_t to);

// What the page holds of the track, kept in blocks of a few thousand points: a point put in or
// taken out of a million-point track moves the rest of its block and the blocks' starts, not
// the 24 MB after it.
class SentTrack {
public:
    size_t size() const { return _size; }
    bool empty() const { return _size == 0; }
    const SentPoint &operator[](size_t i) const;
    void clear();
    // The whole store, as load_track_script sends it.
    void assign(const TrackStore &store);
    // The `removed` points at `at` become the store's [at, at + added).
    void replace(size_t at, size_t removed, const TrackStore &store, size_t added);
    // What the blocks hold, one after the other.
    std::vector<SentPoint> points() const;

private:
    // The block holding position `i` (i < size): the last one starting at or before it.
    size_t _block_of(size_t i) const;
    void _restart(size_t from_block);
    std::vector<std::vector<SentPoint>> _blocks;
    std::vector<size_t> _starts;  // _starts[b]: the position of block b's first point
    size_t _size = 0;
};

// The points `start` .. `start + removed` the page holds become `now[start .. start + added]`.
struct TrackChange {
    int start = 0;
    int removed = 0;
    int added = 0;
};
// The smallest run that differs between what the page holds and the store now (numbers compared
// to the bit, as they are written); nothing when they are the same.
std::optional<TrackChange> track_change(const std::vector<SentPoint> &before, const std::vector<SentPoint> &now);

// "window.updateTrack(start,removed,[<the added points as {lat, lon, flag} objects>])".
QString update_track_script(const TrackChange &change, const TrackStore &store);

// Shows the start of a new track once the map has drawn it. The library says so with 'idle'
// only at the end of a frame: when the last thing to settle is a tile that failed (offline, a
// tile server down) no frame follows and 'idle' never comes, so a check of the map's own
// loaded state every 100 ms stands in for it.
inline const QString RECENTER_SCRIPT = QStringLiteral(
    "map && (function(){var t=setInterval(function(){if(map.loaded())go();},100);"
    "function go(){if(t===null)return;clearInterval(t);t=null;map.off('idle',go);"
    "window.recenterFirst&&window.recenterFirst();}"
    "map.on('idle',go);})()");

// Returns the selected point's position (properties id, else idx, else i) as a number, or null.
inline const QString SELECTED_INDEX_SCRIPT = QStringLiteral(
    "(function(){try{var s=window.map&&map.getSource('selected-point');"
    "var d=s&&s._data;var f=d&&d.features&&d.features[0];var p=f&&f.properties;"
    "if(!p)return null;var v=p.id??p.idx??p.i;"
    "return (typeof v==='number'&&isFinite(v))?v:null;}catch(e){return null;}})()");

// A selection reply: a finite number, else nothing.
std::optional<double> selection_from_reply(const QVariant &reply);

// A [lon, lat] reply: text holding a JSON array of exactly two numbers. The values are kept as
// JSON so a caller can tell whole numbers from decimals.
struct LngLat {
    Json lon;
    Json lat;
    double lon_deg() const { return lon.get<double>(); }
    double lat_deg() const { return lat.get<double>(); }
};
std::optional<LngLat> lnglat_from_reply(const QVariant &reply);

} // namespace mapbridge
