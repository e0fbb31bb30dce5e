// A long track on the real map page: drawn from pieces of its own, so that an edit gives new
// data only to what it changed, the line whole across the pieces' ends, and the track's own
// sources what a load of the edited track gives.
#include "support/web_page.h"
#include "track/gpx.h"
#include "track/map_bridge.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Twelve thousand points: longer than a page's piece (5,000), so drawn as three of them.
constexpr int N = 12000;

TrackStore long_store()
{
    std::vector<gpx::LatLon> pts;
    for (int i = 0; i < N; ++i)
        pts.push_back({45.0 + i * 0.00005, 7.0 + i * 0.00004});
    return gpx::make_store(pts);
}

std::shared_ptr<TrackPoint> point_near(const TrackPoint &p, double d)
{
    auto fresh = std::make_shared<TrackPoint>();
    fresh->lat_trackpoint = p.lat_trackpoint + d;
    fresh->lon_trackpoint = p.lon_trackpoint - d;
    return fresh;
}

// `edit` made on the store (a name from the tables below).
void make_edit(TrackStore &db, const QString &edit)
{
    if (edit == "flag set")
        db[7000]->waypoint_nota = 2;
    else if (edit == "flag cleared")
        db[0]->waypoint_nota = Json();
    else if (edit == "moved inside a piece")
        db[7000]->lat_trackpoint += 0.0002;
    else if (edit == "moved at a piece's start")
        db[5000]->lon_trackpoint += 0.0002;
    else if (edit == "deleted inside a piece")
        db.erase(db.begin() + 7000);
    else if (edit == "deleted at a piece's start")
        db.erase(db.begin() + 5000);
    else if (edit == "inserted at a piece's start")
        db.insert(db.begin() + 5000, point_near(*db[5000], 0.0001));
    else if (edit == "last point deleted")
        db.pop_back();
    else if (edit == "appended")
        db.push_back(point_near(*db.back(), 0.0001));
    else if (edit == "a run inserted past two pieces") {
        TrackStore run;
        for (int k = 0; k < 6000; ++k)
            run.push_back(point_near(*db[7000], 0.000001 * (k + 1)));
        db.insert(db.begin() + 7001, run.begin(), run.end());
    } else if (edit == "a piece's worth deleted")
        db.erase(db.begin() + 4000, db.begin() + 10500);
    else if (edit == "down to one piece")
        db.erase(db.begin(), db.begin() + 8000);
    // The three below on a track with a waypoint at 9000 as well (with_waypoint).
    else if (edit == "deleted before a waypoint")
        db.erase(db.begin() + 8000);
    else if (edit == "inserted before a waypoint")
        db.insert(db.begin() + 8000, point_near(*db[8000], 0.0001));
    else if (edit == "a waypoint deleted")
        db.erase(db.begin() + 9000);
}

// The track for `edit`: a waypoint in the middle for the edits around one.
TrackStore store_for(const QString &edit)
{
    TrackStore db = long_store();
    if (edit.contains(QStringLiteral("a waypoint")))
        db[9000]->waypoint_nota = 2;
    return db;
}

} // namespace

class TestMapPiecesWeb : public QObject, RealMapWindow {
    Q_OBJECT

    void send(const TrackStore &db) { js(mapbridge::load_track_script(db) + QStringLiteral(";true"), 20000); }

    // The pieces as drawn, in their layers' order: [[points' coordinates], [line's coordinates]]
    // each, from the page's sources or (`worker`) from what the map's workers hold. `hidden`:
    // those whose layers are hidden instead.
    Json pieces(bool worker, bool hidden = false)
    {
        const QString ids = QStringLiteral(
            "map.getStyle().layers.map(function(l){return l.id;}).filter(function(id){return /^track-points-p/.test(id)"
            "&&(map.getLayoutProperty(id,'visibility')==='none')===%1;})").arg(hidden ? "true" : "false");
        const QString read = QStringLiteral(
            "(function(){window.__qvPieces=null;var ids=%1;"
            "var get=function(id){return %2;};"
            "var of=function(d,type){var f=d.features.filter(function(f){return f.geometry.type===type;});"
            "return f.length?f[0].geometry.coordinates:[];};"
            "Promise.all(ids.map(function(id){return get(map.getLayer(id).source);}))"
            ".then(function(all){window.__qvPieces=JSON.stringify(all.map(function(d){"
            "return [of(d,'MultiPoint'),of(d,'LineString')];}));});return true;})()")
                                 .arg(ids, worker ? QStringLiteral("map.getSource(id).getData()")
                                                  : QStringLiteral("Promise.resolve(map.getSource(id)._data)"));
        js(read);
        if (!wait_for(QStringLiteral("window.__qvPieces")))
            return Json();
        return Json::parse(js(QStringLiteral("window.__qvPieces")).toString().toStdString());
    }

    // The pieces hold every point once, in order, and each line runs from its first point to
    // the next piece's first point (the last to the track's end).
    static void check_pieces(const Json &got, const TrackStore &db)
    {
        QVERIFY(got.is_array());
        size_t at = 0;
        for (size_t k = 0; k < got.size(); ++k) {
            const Json &points = got[k][0], &line = got[k][1];
            QVERIFY(!points.empty());
            const size_t end = at + points.size();
            QVERIFY(end <= db.size());
            for (size_t i = 0; i < points.size(); ++i) {
                QCOMPARE(points[i][0].get<double>(), db[at + i]->lon_trackpoint);
                QCOMPARE(points[i][1].get<double>(), db[at + i]->lat_trackpoint);
            }
            // A piece of one point at the track's end has no line.
            const size_t line_end = std::min(db.size(), end + 1);
            QCOMPARE(line.size(), line_end - at > 1 ? line_end - at : size_t(0));
            for (size_t i = 0; i < line.size(); ++i) {
                QCOMPARE(line[i][0].get<double>(), db[at + i]->lon_trackpoint);
                QCOMPARE(line[i][1].get<double>(), db[at + i]->lat_trackpoint);
            }
            at = end;
        }
        QCOMPARE(at, db.size() > size_t(5000) ? db.size() : size_t(0));
    }

    // The edit sent as the program sends it: the pieces then hold the edited track, in the page
    // and in the workers, and a load of that track over the pieces gives the same sources (read
    // by `state`).
    void edit_then_load_again(TrackStore &db, const QString &edit, const QString &state)
    {
        const auto before = mapbridge::sent_points(db);
        make_edit(db, edit);
        const auto change = mapbridge::track_change(before, mapbridge::sent_points(db));
        QVERIFY(change);
        js(mapbridge::update_track_script(*change, db) + QStringLiteral(";true"), 20000);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(db.size())));
        const QString updated = js(state, 20000).toString();
        check_pieces(pieces(false), db);
        if (QTest::currentTestFailed())
            return;
        check_pieces(pieces(true), db);
        if (QTest::currentTestFailed())
            return;

        // A load over the pieces there are gives the same.
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
        QVERIFY(!updated.isEmpty());
        QCOMPARE(updated, js(state, 20000).toString());
    }

private slots:
    void initTestCase()
    {
        open_window_on_map(QStringLiteral("window.map && map.getSource('track-points') && map.loaded()"));
        if (QTest::currentTestFailed())
            return;
        // Close enough for the plain points to be drawn, over the pieces' ends.
        js(QStringLiteral("map.jumpTo({center:[7.2,45.25],zoom:13});true"));
    }

    void cleanupTestCase() { w.reset(); }

    void an_edit_gives_what_a_load_gives_data()
    {
        QTest::addColumn<QString>("edit");
        for (const char *e : {"flag set", "flag cleared", "moved inside a piece", "moved at a piece's start",
                              "deleted inside a piece", "deleted at a piece's start", "inserted at a piece's start",
                              "last point deleted", "appended", "a run inserted past two pieces",
                              "a piece's worth deleted", "down to one piece", "deleted before a waypoint",
                              "inserted before a waypoint", "a waypoint deleted"})
            QTest::newRow(e) << QString::fromLatin1(e);
    }

    // After an edit's points alone the pieces hold the edited track, in the page and in the
    // workers, and the track's own sources are what loading the edited track gives them; a
    // load over them gives the same pieces.
    void an_edit_gives_what_a_load_gives()
    {
        QFETCH(QString, edit);
        const QString state = QStringLiteral(
            "JSON.stringify(['track-points','track-line','track-waypoints','selected-point'].map("
            "function(id){return map.getSource(id)._data;}))");
        TrackStore db = store_for(edit);
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(N)));
        edit_then_load_again(db, edit, state);
        if (QTest::currentTestFailed())
            return;
        check_pieces(pieces(true), db);
    }

    void a_shorter_track_then_a_longer_one_data()
    {
        QTest::addColumn<int>("shorter");  // points of the shorter track, a reduction's result
        QTest::addColumn<QString>("edit"); // then an edit of the long track loaded again
        QTest::newRow("a piece fewer, then a move") << 6000 << "moved inside a piece";
        QTest::newRow("a piece fewer, then a deletion") << 6000 << "deleted at a piece's start";
        QTest::newRow("no pieces, then a run inserted") << 3000 << "a run inserted past two pieces";
        QTest::newRow("a piece fewer, then down to one") << 6000 << "down to one piece";
    }

    // A reduction and its undo are loads of a shorter track, then of the long one again: the
    // long one takes the pieces there were (no source or layer made again), those not in use
    // are hidden and hold nothing in the workers, and an edit after it gives what a load gives.
    void a_shorter_track_then_a_longer_one()
    {
        QFETCH(int, shorter);
        QFETCH(QString, edit);
        const QString state = QStringLiteral(
            "JSON.stringify(['track-points','track-line','track-waypoints','selected-point'].map("
            "function(id){return map.getSource(id)._data;}))");
        const QString sources = QStringLiteral("JSON.stringify(Object.keys(map.getStyle().sources).sort())");
        const QString layers = QStringLiteral("JSON.stringify(map.getStyle().layers.map(function(l){return l.id;}))");
        TrackStore db = long_store();
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(N)));
        const QString sources_before = js(sources).toString(), layers_before = js(layers).toString();

        TrackStore few;
        for (int i = 0; i < N; i += N / shorter)
            few.push_back(db[static_cast<size_t>(i)]);
        send(few);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(few.size())));
        check_pieces(pieces(true), few);
        if (QTest::currentTestFailed())
            return;
        for (const Json &hidden : pieces(true, true)) {
            QVERIFY(hidden[0].empty());
            QVERIFY(hidden[1].empty());
        }

        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(N)));
        QCOMPARE(js(sources).toString(), sources_before);
        QCOMPARE(js(layers).toString(), layers_before);
        check_pieces(pieces(true), db);
        if (QTest::currentTestFailed())
            return;

        edit_then_load_again(db, edit, state);
    }

    void an_edit_gives_new_data_only_to_what_it_changed_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("waypoints");  // the waypoints' source given new data: 0 or 1
        QTest::addColumn<int>("pieces");     // pieces given new data
        QTest::newRow("flag set") << "flag set" << 1 << 0;
        QTest::newRow("flag cleared") << "flag cleared" << 1 << 0;
        QTest::newRow("moved inside a piece") << "moved inside a piece" << 0 << 1;
        // The piece before ends its line on the moved point.
        QTest::newRow("moved at a piece's start") << "moved at a piece's start" << 0 << 2;
        // Later points change position; the waypoints among them keep their places.
        QTest::newRow("deleted inside a piece") << "deleted inside a piece" << 0 << 1;
        QTest::newRow("inserted at a piece's start") << "inserted at a piece's start" << 0 << 2;
        QTest::newRow("last point deleted") << "last point deleted" << 1 << 1;
    }

    // One edit on a long track reaches the sources that draw what it changed, never the
    // whole track's own.
    void an_edit_gives_new_data_only_to_what_it_changed()
    {
        QFETCH(QString, edit);
        QFETCH(int, waypoints);
        QFETCH(int, pieces);
        TrackStore db = long_store();
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(N)));
        const auto before = mapbridge::sent_points(db);
        make_edit(db, edit);
        const auto change = mapbridge::track_change(before, mapbridge::sent_points(db));
        QVERIFY(change);
        // Sources are given data within the call: what each one was given is heard there.
        js(QStringLiteral("window.__qvGiven=[];window.__qvHear=function(e){if(e.sourceId)window.__qvGiven.push(e.sourceId);};"
                          "map.on('sourcedataloading',window.__qvHear);true"));
        js(mapbridge::update_track_script(*change, db) + QStringLiteral(";map.off('sourcedataloading',window.__qvHear);true"),
           20000);
        const QStringList given = js(QStringLiteral("window.__qvGiven")).toStringList();
        const std::set<QString> once(given.begin(), given.end());
        QCOMPARE(static_cast<size_t>(given.size()), once.size());
        int got_waypoints = 0, got_pieces = 0;
        for (const QString &id : once) {
            QVERIFY2(id == "track-waypoints" || QRegularExpression(QStringLiteral("^track-p\\d+$")).match(id).hasMatch(),
                     qPrintable(id));
            got_waypoints += id == "track-waypoints";
            got_pieces += id.startsWith("track-p");
        }
        QCOMPARE(got_waypoints, waypoints);
        QCOMPARE(got_pieces, pieces);
        QVERIFY(wait_for(QStringLiteral("map.loaded()")));
    }

    void an_edit_is_drawn_once_its_tiles_are_in_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("selected");  // the point selected before the edit, -1 for none
        QTest::newRow("moved inside a piece") << "moved inside a piece" << -1;
        QTest::newRow("moved at a piece's start: two pieces") << "moved at a piece's start" << -1;
        QTest::newRow("deleted at a piece's start") << "deleted at a piece's start" << -1;
        QTest::newRow("inserted at a piece's start") << "inserted at a piece's start" << -1;
        QTest::newRow("flag set") << "flag set" << -1;
        // A selection at a later position is drawn again with the piece (it keeps its position).
        QTest::newRow("inserted before the selection") << "inserted at a piece's start" << 7000;
        QTest::newRow("the selected point moved") << "moved inside a piece" << 7000;
    }

    // Every source an edit gives data to comes back from the map's worker, then its tiles one
    // by one: no frame is drawn while some of them are still out (each software-drawn frame
    // costs a tenth of a second of CPU here, and would show the edit half done), and the edit
    // is drawn once they are all in, the map loaded after it.
    void an_edit_is_drawn_once_its_tiles_are_in()
    {
        QFETCH(QString, edit);
        QFETCH(int, selected);
        TrackStore db = long_store();
        send(db);
        QVERIFY(wait_for(QStringLiteral("map.getSource('track-points')._data.features.length===%1 && map.loaded()").arg(N)));
        if (selected >= 0) {
            js(QStringLiteral("map.getSource('selected-point').setData({type:'FeatureCollection',"
                              "features:[map.getSource('track-points')._data.features[%1]]});true").arg(selected));
            QVERIFY(wait_for(QStringLiteral("map.loaded()")));
        }
        const auto before = mapbridge::sent_points(db);
        make_edit(db, edit);
        const auto change = mapbridge::track_change(before, mapbridge::sent_points(db));
        QVERIFY(change);
        // Frames counted from the edit on: drawn while a source it gave data to was still
        // loading, or after they all were.
        js(QStringLiteral(
            "window.__qvGiven=[];window.__qvFrames={partial:0,whole:0};"
            "window.__qvHear=function(e){if(e.sourceId&&window.__qvGiven.indexOf(e.sourceId)<0)window.__qvGiven.push(e.sourceId);};"
            "window.__qvFrame=function(){var f=window.__qvFrames;"
            "if(window.__qvGiven.some(function(id){return !map.isSourceLoaded(id);}))f.partial++;else f.whole++;};"
            "map.on('sourcedataloading',window.__qvHear);map.on('render',window.__qvFrame);true"));
        js(mapbridge::update_track_script(*change, db) + QStringLiteral(";map.off('sourcedataloading',window.__qvHear);true"),
           20000);
        const QStringList given = js(QStringLiteral("window.__qvGiven")).toStringList();
        QVERIFY(!given.isEmpty());
        QCOMPARE(given.contains(QStringLiteral("selected-point")), selected >= 0);
        QVERIFY(wait_for(QStringLiteral("window.__qvFrames.whole>0 && map.loaded()")));
        // Later frames, had the edit asked for any, come within the page's wait for its tiles.
        QTest::qWait(400);
        js(QStringLiteral("map.off('render',window.__qvFrame);true"));
        QCOMPARE(js(QStringLiteral("window.__qvFrames.partial")).toInt(), 0);
        QVERIFY(js(QStringLiteral("map.loaded()")).toBool());
        // What is drawn is the edited track, the selection at its position in it.
        check_pieces(pieces(true), db);
        if (selected >= 0) {
            const Json sel = Json::parse(
                js(QStringLiteral("JSON.stringify(map.getSource('selected-point')._data.features[0])")).toString().toStdString());
            const TrackPoint &p = *db[static_cast<size_t>(selected)];
            QCOMPARE(sel["properties"]["id"].get<int>(), selected);
            QCOMPARE(sel["geometry"]["coordinates"][0].get<double>(), p.lon_trackpoint);
            QCOMPARE(sel["geometry"]["coordinates"][1].get<double>(), p.lat_trackpoint);
        }
    }
};

QTEST_MAIN(TestMapPiecesWeb)
#include "tst_map_pieces_web.moc"
