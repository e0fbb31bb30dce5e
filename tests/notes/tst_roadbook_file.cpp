// The roadbook document: slug, golden text form, save-open round trips, reading rules, refusals.
#include "app/numbers.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "support/files.h"
#include "support/hostile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

using roadbook::FileError;

// Builds track stores by hand, turns them into document text through metrics, build_document and
// to_text, and opens JSON texts to compare the points and notes that come out with expected
// values. Opening mostly goes through one helper that reads the same bytes by two routes and
// demands the same reading or the same refusal, so the tests of single reading rules also hold the
// two readers together. Tables supply the rows for the rule tests, while the file-writing tests
// work in temporary folders of their own. The tests share no state, so they can be run singly or
// in another order.
Q_DECLARE_METATYPE(Json)

static TrackPointPtr pt(double lat, double lon)
{
    auto p = std::make_shared<TrackPoint>();
    p->lat_trackpoint = lat;
    p->lon_trackpoint = lon;
    return p;
}

// Sets each point's number to its place in the store, which is what the round trip expects of a
// reopened store. The points are held by pointer, so the numbers land on the points themselves and
// not on copies.
static TrackStore indexed(TrackStore db)
{
    for (size_t i = 0; i < db.size(); ++i)
        db[i]->indice = static_cast<int>(i);
    return db;
}

// The store the golden file was written from, by hand, following the document rules.
static TrackStore golden_store()
{
    TrackStore db = indexed({pt(45.0, 7.0), pt(45.001, 7.0), pt(45.002, 7.001), pt(45.003, 7.003)});
    db[0]->waypoint_nota = 1;
    db[0]->testo = QStringLiteral("Partenza");
    db[2]->waypoint_nota = 2;
    db[2]->waypoint = 2;
    db[2]->testo = QStringLiteral("Bivio a destra \u2014 Citt\u00e0");
    // The second note carries the full set of note fields. The first leaves them at their
    // defaults, so the golden text also pins how unset fields are written.
    db[2]->cap_hdr = 12.4;
    db[2]->cap_km = 3.456;
    db[2]->hide_cap_btm = true;
    db[2]->road_type_in = 2;
    db[2]->road_type_out = 3;
    // The turn is given here as a list of records with "th", and further down as a bare object
    // without it. The document has to carry both forms as they stand.
    db[2]->bivio = Json::parse(R"([{"pivot": [0.0, 0.0], "punta": [30.5, -20.0], "th": 4.0}])");
    db[2]->icone = Json::parse(
        R"([{"file": "C:\\Users\\me\\Icons\\sign.png", "angle": 0.0, "size": 28, "flipX": false, "pos": [10.0, -5.0]}])");
    db[3]->waypoint_nota = 7;  // a stale number: the file carries the note's place instead
    db[3]->road_type_in = 3;
    db[3]->road_type_out = 3;
    db[3]->bivio = Json::parse(R"({"pivot": [1.0, 2.0], "punta": [3.0, 4.0]})");
    // The list mixes the cases icons_for_file has to tell apart: a record whose name disagrees
    // with its file, an entry that is no object, a record with just a path, and one with an empty
    // file.
    db[3]->icone = Json::parse(R"([
        {"file": "/usr/share/quorvel/T01_Curva.PNG", "name": "old", "angle": 90.0, "size": 28, "flipX": true},
        "junk",
        {"path": "/opt/icone/dune.svg", "size": 30},
        {"file": "", "size": 28}])");
    return db;
}

// The metrics are computed afresh from the store on each call, so the note numbers in the text
// follow the notes' order along the track and not the numbers stored in the points.
static std::string doc_text(const TrackStore &db, const QString &title, const char *eol = "\n")
{
    return roadbook::to_text(roadbook::build_document(db, metrics::compute_waypoint_metrics(db), title), eol);
}

// Every field of every point and the counts, doubles to the bit.
static QString reading(const roadbook::OpenedRoadbook &rb)
{
    QString s = rb.title + QStringLiteral(" | %1 off | %2 dropped").arg(rb.out_of_range).arg(rb.notes_dropped);
    for (const auto &p : rb.store) {
        // The bits are copied into integers because comparing doubles by value would hide a
        // difference: 0.0 and -0.0 are equal as values but not as bits, and a decimal rendering
        // could round two neighbours to the same text.
        quint64 lat = 0, lon = 0;
        std::memcpy(&lat, &p->lat_trackpoint, sizeof lat);
        std::memcpy(&lon, &p->lon_trackpoint, sizeof lon);
        s += QStringLiteral("\n%1 %2 ").arg(lat).arg(lon) + p->debug_text();
    }
    return s;
}

// Opened as the program opens a file, and held to the reading of the whole document as JSON
// values: the same points and notes, or the same refusal.
static roadbook::OpenedRoadbook open_text(const QByteArray &text, const roadbook::IconResolver &res = {},
                                          const QString &path = QStringLiteral("/x/Il Mio Giro.json"))
{
    // Holds the outcome of the first route as one text, either the full reading or "refused: " and
    // the message. The second route is then checked against it in both cases, including one route
    // accepting what the other refuses.
    QString by_values;
    try {
        by_values = reading(roadbook::read_document(roadbook::parse_text(text), path, res));
    } catch (const FileError &e) {
        by_values = QStringLiteral("refused: ") + QString::fromUtf8(e.what());
    }
    try {
        roadbook::OpenedRoadbook rb = roadbook::read_text(text, path, res);
        // qFail records the failure but, unless Qt Test is set to throw, does not leave this
        // function. The roadbook is still returned and the calling test goes on to its own checks.
        if (reading(rb) != by_values)
            QTest::qFail(qPrintable(QStringLiteral("read otherwise than as JSON values:\n") + reading(rb)
                                    + QStringLiteral("\n---\n") + by_values),
                         __FILE__, __LINE__);
        return rb;
    } catch (const FileError &e) {
        if (QStringLiteral("refused: ") + QString::fromUtf8(e.what()) != by_values)
            QTest::qFail(qPrintable(QStringLiteral("refused otherwise than as JSON values: ") + e.what()), __FILE__,
                         __LINE__);
        // Thrown again so that tests of refused input can catch it and look at the message. By now
        // the text has been compared with the first route's refusal.
        throw;
    }
}

// Qt Test runs the private slots as tests and takes a slot called name_data as the table for the
// slot called name, so the two must be renamed together. QFETCH finds a column by its name and
// type, which therefore have to match the addColumn calls.
class TestRoadbookFile : public QObject {
    Q_OBJECT

private slots:
    void slug_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("slug");
        QTest::newRow("plain") << "Giro del Lago" << "giro-del-lago";
        QTest::newRow("accent") << "Rally Citt\u00e0 24" << "rally-citt-24";
        QTest::newRow("slash and bang") << "Dakar/\u00c9tape 3!" << "dakar-tape-3";
        // When no usable character is left, the slug falls back to "roadbook", so a name built
        // from it is not empty.
        QTest::newRow("only accents") << "\u00c0\u00c8" << "roadbook";
        QTest::newRow("blank") << "   " << "roadbook";
        QTest::newRow("empty") << "" << "roadbook";
        QTest::newRow("runs and ends") << "  --Hello__World--  " << "hello-world";
        // The emoji takes two UTF-16 units in a QString, yet must give one hyphen like any other
        // run.
        QTest::newRow("emoji") << "a\U0001F600b" << "a-b";
    }
    void slug()
    {
        QFETCH(QString, title);
        QFETCH(QString, slug);
        QCOMPARE(roadbook::slug(title), slug);
    }

    // Compares bytes and not parsed values, so a change of key order, indentation, number form or
    // final line break fails here even if the JSON still means the same.
    void golden_file_byte_for_byte()
    {
        const QByteArray golden = read_all(QStringLiteral(QV_TEST_DATA_DIR "/roadbook/golden.json"));
        QVERIFY(!golden.isEmpty());
        // The title has blanks at both ends here and none in the CRLF case below, yet both must
        // give the golden title. This pins that the title is trimmed on writing.
        const std::string text = doc_text(golden_store(), QStringLiteral("  Rally Citt\u00e0 24 "));
        QCOMPARE(QByteArray::fromStdString(text), golden);

        // The expected text is the golden one with its line ends changed, so the choice of line
        // end may alter nothing else in the document.
        QByteArray crlf = golden;
        crlf.replace("\n", "\r\n");
        QCOMPARE(QByteArray::fromStdString(doc_text(golden_store(), QStringLiteral("Rally Citt\u00e0 24"), "\r\n")),
                 crlf);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rb.json"));
        // Written and read back to show that the file gets the bytes of the text unchanged, with
        // no translation of line ends on the way.
        roadbook::write_file_atomic(path, text);
        QCOMPARE(read_all(path), golden);
    }

    void doubles_keep_a_point_or_exponent_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // Whole doubles keep ".0" so that they read back as doubles. The kind matters to readers:
        // the stage data, for one, takes 50 as a speed but refuses 50.0.
        QTest::newRow("whole") << 45.0 << "45.0";
        QTest::newRow("fraction") << 7.25 << "7.25";
        // Decimal exponents from -4 to 15 are written plainly and those outside in exponent form.
        // So 0.0001 stays as it is while 1e-05 does not, and 1e15 is spelled out while 1e16
        // becomes "1e+16".
        QTest::newRow("exponent -4 plain") << 0.0001 << "0.0001";
        QTest::newRow("small") << 1e-05 << "1e-05";
        QTest::newRow("seven decimals lat") << 45.1125273 << "45.1125273";
        QTest::newRow("seven decimals lon") << 7.1808554 << "7.1808554";
        QTest::newRow("full precision") << 245.2440177276941 << "245.2440177276941";
        // The digits are the fewest that read back as the same double. 0.1 needs one, but 0.1 +
        // 0.2 is a different double from 0.3 and needs seventeen.
        QTest::newRow("sum of tenths") << 0.1 + 0.2 << "0.30000000000000004";
        QTest::newRow("exponent 15 plain") << 1e15 << "1000000000000000.0";
        QTest::newRow("exponent 16") << 1e16 << "1e+16";
        QTest::newRow("huge") << 1.5e300 << "1.5e+300";
        QTest::newRow("negative zero") << -0.0 << "-0.0";
        QTest::newRow("smallest subnormal") << 5e-324 << "5e-324";
        QTest::newRow("exact eighth") << 123456789.125 << "123456789.125";
        QTest::newRow("big") << 1e22 << "1e+22";
        QTest::newRow("shortest") << 0.1 << "0.1";
        QTest::newRow("negative") << -70.2502 << "-70.2502";
    }
    void doubles_keep_a_point_or_exponent()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        // The value is wrapped in an array, which to_text spreads over lines with two blanks of
        // indentation. The same digits must come from format_double by itself and from the compact
        // dump, so the ways of writing a number cannot drift apart.
        const std::string s = roadbook::to_text(Json::array({value}));
        QCOMPARE(QString::fromStdString(s), QStringLiteral("[\n  ") + text + QStringLiteral("\n]"));
        QCOMPARE(QString::fromStdString(qv::format_double(value)), text);
        // The same digits inside an object member, as the track is written.
        QCOMPARE(QString::fromStdString(jsonutil::dump(Json{{"lat", value}})),
                 QStringLiteral("{\"lat\":") + text + QLatin1Char('}'));
    }

    void texts_escaped_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("plain") << QByteArray("Partenza") << QByteArray("\"Partenza\"");
        QTest::newRow("quote") << QByteArray("a\"b") << QByteArray("\"a\\\"b\"");
        QTest::newRow("backslash") << QByteArray("C:\\x") << QByteArray("\"C:\\\\x\"");
        QTest::newRow("tab and line") << QByteArray("a\tb\n") << QByteArray("\"a\\tb\\n\"");
        QTest::newRow("control") << QByteArray("a\x01") << QByteArray("\"a\\u0001\"");
        QTest::newRow("accent kept") << QByteArray("Citt\xC3\xA0") << QByteArray("\"Citt\xC3\xA0\"");
        QTest::newRow("delete kept") << QByteArray("a\x7F") << QByteArray("\"a\x7F\"");
    }
    void texts_escaped()
    {
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, text);
        const Json v = value.toStdString();
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(v)), text);
        // The same text is used as a member's key, as keys must be escaped by the same rules as
        // values.
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(Json{{value.toStdString(), 1}})), "{" + text + ":1}");
    }

    // The rows are numbers that the test turns into stores, because a store of shared points is
    // easier to build in code than to pass through a table column.
    void round_trip_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("golden") << 0;
        QTest::newRow("two-point ends") << 1;
        QTest::newRow("loose JSON forms") << 2;
    }
    void round_trip()
    {
        QFETCH(int, which);
        TrackStore db;
        if (which == 0) {
            db = golden_store();
        } else if (which == 1) {
            // Just two points, both of them notes, so the first has no leg before it and the last
            // none after it. The southern latitude also puts a negative coordinate through the
            // trip.
            db = indexed({pt(-33.5, 151.25), pt(-33.6, 151.3)});
            db[0]->waypoint_nota = 1;
            db[1]->waypoint_nota = 2;
            db[1]->testo = QStringLiteral("Arrivo \u00e8 qui");
        } else {
            db = indexed({pt(10, 20), pt(10.5, 20.5), pt(11, 21), pt(11.5, 21.5), pt(12, 22)});
            db[0]->waypoint_nota = 1;
            db[1]->waypoint_nota = 0;  // marked, not yet renumbered: no note
            db[1]->testo = QStringLiteral("lost");
            // A number held as text counts as a note number like a plain one. The heading and road
            // type below are texts too, and must come back as the same texts and not as numbers.
            db[2]->waypoint_nota = "2";
            db[2]->cap_hdr = "12";
            db[2]->road_type_in = nullptr;
            db[2]->road_type_out = "4";
            // A list in which the first turn lacks "th" and the second has it. It must come back
            // equal, with no default filled in.
            db[2]->bivio = Json::parse(R"([{"pivot": [0, 0], "punta": [5, 5]}, {"pivot": [1, 1], "punta": [2, 2], "th": 8.0}])");
            // Set without a waypoint_nota. The checks below take the list of notes from the
            // metrics, so they follow whatever those make of this point.
            db[4]->waypoint = true;
        }

        const auto metrics = metrics::compute_waypoint_metrics(db);
        // An empty result means the library has no icon of that name. Knowing just sign.png makes
        // one record find its file again while the other icons keep the file member they were
        // written with.
        const auto resolver = [](const QString &name) {
            return name == QLatin1String("sign.png") ? QStringLiteral("/lib/sign.png") : QString();
        };
        const roadbook::OpenedRoadbook back =
            open_text(QByteArray::fromStdString(doc_text(db, QStringLiteral("T"))), resolver);
        QCOMPARE(back.title, QStringLiteral("T"));
        QCOMPARE(back.store.size(), db.size());

        // Maps a point's place to the number the metrics gave it. It serves as the list of points
        // that should come back as notes.
        std::map<int, int> num_at;
        for (const auto &m : metrics)
            num_at[m.idx] = m.num;
        for (size_t i = 0; i < db.size(); ++i) {
            const TrackPoint &a = *db[i], &b = *back.store[i];
            QCOMPARE(b.indice, static_cast<int>(i));
            QCOMPARE(b.lat_trackpoint, a.lat_trackpoint);
            QCOMPARE(b.lon_trackpoint, a.lon_trackpoint);
            const auto it = num_at.find(static_cast<int>(i));
            // A point that is no note is written as bare coordinates, so whatever else it held is
            // gone after the trip. The text "lost" set above must come back empty.
            if (it == num_at.end()) {
                QVERIFY(b.waypoint_nota.is_null());
                QCOMPARE(b.testo, QString());
                QCOMPARE(b.road_type_in, Json(0));
                QCOMPARE(b.icone, Json::array());
                continue;
            }
            // Both fields take the number from the file, which is the note's place among the
            // notes. In the golden store the last point goes out holding 7 and comes back holding
            // 3.
            QCOMPARE(b.waypoint_nota, Json(it->second));
            QCOMPARE(b.waypoint, Json(it->second));
            QCOMPARE(b.testo, a.testo);
            QCOMPARE(b.cap_hdr, a.cap_hdr);
            QCOMPARE(b.cap_km, a.cap_km);
            QCOMPARE(b.hide_cap_btm, a.hide_cap_btm);
            // A null road type comes back as 0, which is what reading puts in its place. The other
            // kinds of value, texts included, are kept as they are.
            QCOMPARE(b.road_type_in, a.road_type_in.is_null() ? Json(0) : a.road_type_in);
            QCOMPARE(b.road_type_out, a.road_type_out);
            QCOMPARE(b.bivio, a.bivio);
            // Icons come back as written, with "file" found again by name where the library has it.
            Json icons = roadbook::icons_for_file(a.icone);
            for (Json &rec : icons)
                if (rec["name"] == "sign.png")
                    rec["file"] = "/lib/sign.png";
            QCOMPARE(b.icone, icons);
        }
        // Written again, the reopened store gives the same document (a null road type reads as 0).
        if (which != 2)
            QCOMPARE(QString::fromStdString(doc_text(back.store, back.title)),
                     QString::fromStdString(doc_text(db, QStringLiteral("T"))));
    }

    // A note's stage data read from a file and written again: each kind of value as it was, the
    // known keys (and the members of a waypoint) in their written order in the places known keys
    // held, every other key where it was; nothing written for empty data.
    void stage_round_trip_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("written");  // empty: no "stage" member
        QTest::newRow("waypoint with radii and name")
            << QByteArray(R"({"wps": {"open": 800, "clear": 90, "name": "WP 3"}})")
            << QByteArray(R"({"wps":{"open":800,"clear":90,"name":"WP 3"}})");
        // The members inside a waypoint follow a fixed order of their own: open, clear, name.
        QTest::newRow("waypoint members put in order")
            << QByteArray(R"({"wpm": {"name": "1", "clear": 50, "open": 1000}})")
            << QByteArray(R"({"wpm":{"open":1000,"clear":50,"name":"1"}})");
        QTest::newRow("every waypoint element")
            << QByteArray(R"({"wpm": {}, "wps": {}, "wpe": {}, "wpv": {}, "wpc": {}, "wpp": {}, "wpn": {}, "dss": {},
                              "ass": {}, "dz": {}, "fz": {}, "dt": {}, "ft": {}, "fn": {}, "checkpoint": {"open": 1}})")
            << QByteArray(R"({"wpm":{},"wps":{},"wpe":{},"wpv":{},"wpc":{},"wpp":{},"wpn":{},"dss":{},"ass":{},"dz":{},"fz":{},"dt":{},"ft":{},"fn":{},"checkpoint":{"open":1}})");
        // A waypoint and its speed are separate members, side by side and not nested.
        QTest::newRow("speed zone start") << QByteArray(R"({"dz": {"clear": 90}, "speed": 50})")
                                          << QByteArray(R"({"dz":{"clear":90},"speed":50})");
        QTest::newRow("danger and a fractional reset") << QByteArray(R"({"danger": 3, "reset": 12.25})")
                                                       << QByteArray(R"({"danger":3,"reset":12.25})");
        // Zero is a real reset value and must be written. Treating it as unset would silently drop
        // the reset from the note.
        QTest::newRow("reset to zero") << QByteArray(R"({"reset": 0})") << QByteArray(R"({"reset":0})");
        QTest::newRow("seconds") << QByteArray(R"({"stop": 0, "neutralization": 900})")
                                 << QByteArray(R"({"stop":0,"neutralization":900})");
        QTest::newRow("time control") << QByteArray(R"({"timecontrol": {"allowed": 45}})")
                                      << QByteArray(R"({"timecontrol":{"allowed":45}})");
        QTest::newRow("every marker, put in order")
            << QByteArray(R"({"media": true, "spectators": true, "fire": true, "police": true, "helicopter": true,
                              "medical": true, "show_coordinates": true, "fuel": true})")
            << QByteArray(R"({"fuel":true,"show_coordinates":true,"medical":true,"helicopter":true,"police":true,"fire":true,"spectators":true,"media":true})");
        // The known keys are written in one fixed order whatever their kind: waypoints first, then
        // speed, the reset, the time control and the markers.
        QTest::newRow("known keys of different kinds put in order")
            << QByteArray(R"({"fuel": true, "speed": 40, "timecontrol": {"allowed": 5}, "dz": {}, "reset": 1.5})")
            << QByteArray(R"({"dz":{},"speed":40,"reset":1.5,"timecontrol":{"allowed":5},"fuel":true})");
        QTest::newRow("unknown keys kept in place")
            << QByteArray(R"({"x-note": [1, {"a": null}], "wpc": {"open": 500, "extra": "k"}, "danger": 1, "zz": 2.5})")
            << QByteArray(R"({"x-note":[1,{"a":null}],"wpc":{"open":500,"extra":"k"},"danger":1,"zz":2.5})");
        // The known keys hold the first and third places. In written order they are wpv and
        // danger, so wpv takes the first and danger the third, while "zz" keeps the second. Inside
        // wpv, "extra" stays first in the same way, and open and clear swap in the places after
        // it.
        QTest::newRow("unknown keys stay while known ones move")
            << QByteArray(R"({"danger": 1, "zz": "keep", "wpv": {"extra": 0, "clear": 90, "open": 800}})")
            << QByteArray(R"({"wpv":{"extra":0,"open":800,"clear":90},"zz":"keep","danger":1})");
        // Members inside an unknown value are not sorted either: "b" stays before "a".
        QTest::newRow("only unknown keys") << QByteArray(R"({"future": {"b": 1, "a": 2}})")
                                           << QByteArray(R"({"future":{"b":1,"a":2}})");
        QTest::newRow("empty object") << QByteArray("{}") << QByteArray();
        QTest::newRow("null") << QByteArray("null") << QByteArray();
    }
    // Splices the given stage data into the second of two notes, opens the file, writes the store
    // and parses that text to look at the stage member alone. The first note has no stage data, to
    // show that none is made up for it.
    void stage_round_trip()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, written);
        const QByteArray file = R"({"track": [{"lat": 45.0, "lon": 7.0}, {"lat": 45.01, "lon": 7.0}],
            "notes": [{"num": 1, "idx": 0, "testo": "a"}, {"num": 2, "idx": 1, "testo": "b", "stage": )"
                              + given + "}]}";
        const roadbook::OpenedRoadbook opened = open_text(file);
        QCOMPARE(opened.store.size(), size_t(2));
        const std::string text = doc_text(opened.store, QStringLiteral("T"));
        const Json doc = roadbook::parse_text(QByteArray::fromStdString(text));
        const Json &plain = doc["notes"][0], &note = doc["notes"][1];
        QVERIFY(!plain.contains("stage"));
        if (written.isEmpty()) {
            QVERIFY(!note.contains("stage"));
        } else {
            // Written last, right after the icons.
            QCOMPARE(QString::fromStdString(std::prev(note.end()).key()), QStringLiteral("stage"));
            QCOMPARE(QString::fromStdString(std::prev(note.end(), 2).key()), QStringLiteral("icons"));
            QCOMPARE(QByteArray::fromStdString(jsonutil::dump(note["stage"])), written);
        }
        // Read back, the file is written the same again.
        QCOMPARE(doc_text(open_text(QByteArray::fromStdString(text)).store, QStringLiteral("T")), text);
    }

    // A known key with a value of another kind is refused, as a file that cannot be read, with
    // the note and the key named.
    void stage_wrong_value_refused_data()
    {
        QTest::addColumn<QByteArray>("stage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("not an object") << QByteArray("[1]") << "the stage data is not an object";
        QTest::newRow("a text") << QByteArray("\"wpm\"") << "the stage data is not an object";
        QTest::newRow("waypoint not an object") << QByteArray(R"({"dss": true})") << "\"dss\" is not an object";
        // Radii must be integers above zero. The kind is checked as well as the value, so 0, 90.5
        // and the text "800" are refused alike.
        QTest::newRow("open radius zero") << QByteArray(R"({"wpm": {"open": 0}})") << "\"wpm\" \"open\" is not a positive integer";
        QTest::newRow("clear radius with a fraction") << QByteArray(R"({"wps": {"clear": 90.5}})") << "\"wps\" \"clear\" is not a positive integer";
        QTest::newRow("radius as a text") << QByteArray(R"({"fz": {"open": "800"}})") << "\"fz\" \"open\" is not a positive integer";
        QTest::newRow("name a number") << QByteArray(R"({"wpe": {"name": 3}})") << "\"wpe\" \"name\" is not a text";
        QTest::newRow("speed zero") << QByteArray(R"({"speed": 0})") << "\"speed\" is not a positive integer";
        QTest::newRow("speed negative") << QByteArray(R"({"speed": -30})") << "\"speed\" is not a positive integer";
        // 50.0 is refused although its value is whole, because a speed has to be written as an
        // integer in the file.
        QTest::newRow("speed a whole double") << QByteArray(R"({"speed": 50.0})") << "\"speed\" is not a positive integer";
        QTest::newRow("speed a boolean") << QByteArray(R"({"speed": true})") << "\"speed\" is not a positive integer";
        QTest::newRow("danger four") << QByteArray(R"({"danger": 4})") << "\"danger\" is not 1, 2 or 3";
        QTest::newRow("danger zero") << QByteArray(R"({"danger": 0})") << "\"danger\" is not 1, 2 or 3";
        // This is the largest unsigned 64-bit integer, which a signed one cannot hold. The range
        // check must refuse it as it stands, without relying on what a conversion would turn it
        // into.
        QTest::newRow("danger beyond 64 bits signed") << QByteArray(R"({"danger": 18446744073709551615})") << "\"danger\" is not 1, 2 or 3";
        // The reset may be zero or have a fraction, unlike the speed, so the things left to refuse
        // are negative numbers and values that are no number.
        QTest::newRow("reset negative") << QByteArray(R"({"reset": -0.5})") << "\"reset\" is not a number of km at least 0";
        QTest::newRow("reset a text") << QByteArray(R"({"reset": "1"})") << "\"reset\" is not a number of km at least 0";
        QTest::newRow("reset a boolean") << QByteArray(R"({"reset": false})") << "\"reset\" is not a number of km at least 0";
        // Zero seconds are accepted, as the round trip shows, but a negative count or a fraction
        // is not.
        QTest::newRow("stop negative") << QByteArray(R"({"stop": -1})") << "\"stop\" is not a whole number of seconds";
        QTest::newRow("neutralisation with a fraction") << QByteArray(R"({"neutralization": 1.5})") << "\"neutralization\" is not a whole number of seconds";
        QTest::newRow("time control a number") << QByteArray(R"({"timecontrol": 30})") << "\"timecontrol\" is not an object";
        QTest::newRow("allowed negative") << QByteArray(R"({"timecontrol": {"allowed": -1}})") << "\"timecontrol\" \"allowed\" is not a whole number of minutes";
        // A marker is either present as true or absent. A stored false would be a second way to
        // say absent, so it is refused.
        QTest::newRow("marker false") << QByteArray(R"({"fuel": false})") << "\"fuel\" is not true";
        QTest::newRow("marker one") << QByteArray(R"({"medical": 1})") << "\"medical\" is not true";
        // Unknown keys may hold anything, so the -1 passes, but meeting one must not end the check
        // of the keys that follow.
        QTest::newRow("wrong value after unknown keys") << QByteArray(R"({"other": -1, "media": null})") << "\"media\" is not true";
    }
    void stage_wrong_value_refused()
    {
        QFETCH(QByteArray, stage);
        QFETCH(QString, reason);
        // The first note has valid stage data and the second the wrong value, so the message has
        // to point at the note at fault and not just at the first one with stage data.
        const QByteArray file = R"({"track": [{"lat": 45.0, "lon": 7.0}, {"lat": 45.01, "lon": 7.0}],
            "notes": [{"num": 1, "idx": 0, "stage": {"fuel": true}}, {"num": 2, "idx": 1, "stage": )" + stage + "}]}";
        try {
            open_text(file);
            QFAIL("accepted");
        } catch (const FileError &e) {
            // The first eight characters are "note 2: " in full, with the colon and the blank. The
            // reason is looked for anywhere in the message, so wording may be added around it.
            QCOMPARE(QString::fromUtf8(e.what()).left(8), QStringLiteral("note 2: "));
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    void title_fallbacks_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QString>("title");
        // "titolo" wins over "title", and an empty or null value counts as absent and passes the
        // choice on. With neither, the title is the file's name without folder and extension:
        // "/x/Il Mio Giro.json" gives "Il Mio Giro".
        QTest::newRow("titolo") << QByteArray(R"({"titolo": "Alpi", "title": "X"})") << "Alpi";
        QTest::newRow("title") << QByteArray(R"({"title": "X"})") << "X";
        QTest::newRow("titolo empty") << QByteArray(R"({"titolo": "", "title": "X"})") << "X";
        QTest::newRow("titolo null") << QByteArray(R"({"titolo": null, "title": "X"})") << "X";
        QTest::newRow("neither") << QByteArray(R"({"titolo": null, "title": ""})") << "Il Mio Giro";
        QTest::newRow("no meta") << QByteArray("null") << "Il Mio Giro";
        QTest::newRow("unicode") << QByteArray("{\"titolo\": \"Citt\xc3\xa0\"}") << "Citt\u00e0";
    }
    void title_fallbacks()
    {
        QFETCH(QByteArray, meta);
        QFETCH(QString, title);
        const auto rb = open_text("{\"meta\": " + meta + ", \"track\": [{\"lat\": 1, \"lon\": 2}]}");
        QCOMPARE(rb.title, title);
    }

    void track_entries()
    {
        // Coordinates may be numbers or texts, with blanks around them. "lng" stands in when "lon"
        // is absent or null, as in the entry with 3.0 and 4.0. Entries that are no object, lack a
        // coordinate or hold "abc" or "nan" are skipped without refusing the file.
        const auto rb = open_text(R"({"track": [
            {"lat": 1.0, "lon": 2.0},
            {"lat": "abc", "lon": 1.0},
            {"lat": " 1.5 ", "lng": "2.5"},
            "not an entry",
            {"lat": 3.0, "lon": null, "lng": 4.0},
            {"lat": 5.0},
            {"lat": "nan", "lon": 1.0},
            {"lat": 6.0, "lon": 7.0}],
          "notes": [{"num": 1, "idx": 2, "testo": "third kept"}]})");
        // Four of the eight entries are kept and numbered afresh from 0, so a point's number is
        // its place in the store and not its place in the document.
        QCOMPARE(rb.store.size(), size_t(4));
        const double expect[4][2] = {{1.0, 2.0}, {1.5, 2.5}, {3.0, 4.0}, {6.0, 7.0}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(rb.store[size_t(i)]->indice, i);
            QCOMPARE(rb.store[size_t(i)]->lat_trackpoint, expect[i][0]);
            QCOMPARE(rb.store[size_t(i)]->lon_trackpoint, expect[i][1]);
            QCOMPARE(rb.store[size_t(i)]->road_type_in, Json(0));
            QCOMPARE(rb.store[size_t(i)]->road_type_out, Json(0));
        }
        // The note's idx counts the points that were kept. Its 2 therefore means the point at 3.0,
        // 4.0, the fifth entry of the document, and not the third entry, which became point 1.
        QCOMPARE(rb.store[2]->testo, QStringLiteral("third kept"));
        QVERIFY(rb.store[1]->waypoint_nota.is_null());
    }

    void boolean_coordinates_are_skipped()
    {
        // A boolean must not pass as 1 or 0, which would put a point at a false place. In the
        // third entry the null "lon" leads on to "lng", and the boolean there rules the entry out.
        const auto rb = open_text(R"({"track": [
            {"lat": true, "lon": 2.0},
            {"lat": 1.0, "lon": false},
            {"lat": 1.0, "lon": null, "lng": true},
            {"lat": 8.0, "lon": 9.0}]})");
        QCOMPARE(rb.store.size(), size_t(1));
        QCOMPARE(rb.store[0]->lat_trackpoint, 8.0);
        QCOMPARE(rb.store[0]->lon_trackpoint, 9.0);
    }

    void note_idx_data()
    {
        QTest::addColumn<QByteArray>("idx");
        QTest::addColumn<int>("attached");  // -1: dropped
        // An idx may be an integer, a text of one or a double with a whole value. 2.5 drops the
        // note instead of being cut to 2, which would attach it to the wrong point. With ten
        // points the valid range is 0 to 9, so 10 is already out.
        QTest::newRow("integer") << QByteArray("3") << 3;
        QTest::newRow("text") << QByteArray("\"3\"") << 3;
        QTest::newRow("text with blanks") << QByteArray("\" 4 \"") << 4;
        QTest::newRow("whole double") << QByteArray("2.0") << 2;
        QTest::newRow("fraction") << QByteArray("2.5") << -1;
        QTest::newRow("beyond") << QByteArray("12") << -1;
        QTest::newRow("size") << QByteArray("10") << -1;
        QTest::newRow("negative") << QByteArray("-1") << -1;
        QTest::newRow("word") << QByteArray("\"abc\"") << -1;
        QTest::newRow("null") << QByteArray("null") << -1;
        QTest::newRow("true is no number") << QByteArray("true") << -1;
        QTest::newRow("false is no number") << QByteArray("false") << -1;
    }
    void note_idx()
    {
        QFETCH(QByteArray, idx);
        QFETCH(int, attached);
        QByteArray track;
        for (int i = 0; i < 10; ++i)
            track += (i ? "," : "") + QByteArray("{\"lat\": ") + QByteArray::number(i) + ", \"lon\": 0}";
        const auto rb = open_text("{\"track\": [" + track + "], \"notes\": [{\"num\": 4, \"idx\": " + idx
                                  + ", \"testo\": \"here\"}]}");
        // Looks at the whole track, so the note must be on the expected point and nowhere else.
        // With -1 no place matches, and the loop then demands that no point received anything.
        for (int i = 0; i < 10; ++i) {
            const TrackPoint &p = *rb.store[size_t(i)];
            QCOMPARE(p.testo == QLatin1String("here"), i == attached);
            QCOMPARE(p.waypoint_nota == Json(4), i == attached);
        }
    }

    void note_fields()
    {
        // Two notes aim at point 0, the second without a number. Numbers come as integers and as
        // texts, and out of step with the track order, so copying and renumbering can be told
        // apart.
        const auto rb = open_text(R"({"track": [{"lat": 0, "lon": 0}, {"lat": 0, "lon": 1}, {"lat": 0, "lon": 2}, {"lat": 0, "lon": 3}],
          "notes": [
            {"num": 5, "idx": 0, "testo": "first", "road_type_out": 2, "cap_hdr": 10.5},
            {"num": "2", "idx": 1, "testo": null, "road_type_in": null, "road_type_out": "3", "bivio": {"pivot": [0, 0], "punta": [1, 1]}},
            {"num": 9, "idx": 3, "cap_km": 1.25},
            {"idx": 0, "testo": "overwritten", "road_type_in": 4},
            {"idx": 2, "testo": "no number"}]})");
        const TrackStore &s = rb.store;
        // Numbers are copied as they stand; a later note on the same point overwrites its fields.
        QCOMPARE(s[0]->waypoint_nota, Json(5));
        QCOMPARE(s[0]->waypoint, Json(5));
        QCOMPARE(s[0]->testo, QStringLiteral("overwritten"));
        QCOMPARE(s[0]->road_type_in, Json(4));
        // The later note on this point names neither a number nor an outgoing road type, and the
        // earlier 5 and 2 stay. The heading is treated otherwise: missing from the later note, it
        // is cleared, so the earlier 10.5 is gone.
        QCOMPARE(s[0]->road_type_out, Json(2));
        QVERIFY(s[0]->cap_hdr.is_null());
        QCOMPARE(s[1]->waypoint_nota, Json("2"));
        QCOMPARE(s[1]->testo, QString());
        QCOMPARE(s[1]->road_type_in, Json(0));
        QCOMPARE(s[1]->road_type_out, Json("3"));
        // A single turn given as an object is kept as an object and not wrapped in a list.
        QCOMPARE(s[1]->bivio, Json::parse(R"({"pivot": [0, 0], "punta": [1, 1]})"));
        QCOMPARE(s[3]->waypoint_nota, Json(9));
        QCOMPARE(s[3]->cap_km, Json(1.25));
        QVERIFY(s[3]->bivio.is_null());
        // A note without a number fills its point but makes no waypoint, hence no note.
        QCOMPARE(s[2]->testo, QStringLiteral("no number"));
        QVERIFY(s[2]->waypoint_nota.is_null());

        // The numbers read from the file are 5, "2" and 9, but the metrics count the notes along
        // the track and give 1, 2 and 3. The third is at point 3, since point 2 has text but no
        // number.
        const auto m = metrics::compute_waypoint_metrics(s);
        QCOMPARE(m.size(), size_t(3));
        QCOMPARE(m[0].num, 1);
        QCOMPARE(m[1].num, 2);
        QCOMPARE(m[2].num, 3);
        QCOMPARE(m[2].idx, 3);
    }

    void hide_cap_btm_truthiness_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<bool>("hidden");
        // Absent, false, null, zero, and empty texts, arrays and objects count as not hidden, and
        // the other values here as hidden. So the text "false" hides, because it is a text that is
        // not empty, and [0] hides because it has an entry.
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("false") << QByteArray(R"("hide_cap_btm": false)") << false;
        QTest::newRow("null") << QByteArray(R"("hide_cap_btm": null)") << false;
        QTest::newRow("zero") << QByteArray(R"("hide_cap_btm": 0)") << false;
        QTest::newRow("zero float") << QByteArray(R"("hide_cap_btm": 0.0)") << false;
        QTest::newRow("empty text") << QByteArray(R"("hide_cap_btm": "")") << false;
        QTest::newRow("empty array") << QByteArray(R"("hide_cap_btm": [])") << false;
        QTest::newRow("empty object") << QByteArray(R"("hide_cap_btm": {})") << false;
        QTest::newRow("true") << QByteArray(R"("hide_cap_btm": true)") << true;
        QTest::newRow("one") << QByteArray(R"("hide_cap_btm": 1)") << true;
        QTest::newRow("text false") << QByteArray(R"("hide_cap_btm": "false")") << true;
        QTest::newRow("array") << QByteArray(R"("hide_cap_btm": [0])") << true;
    }
    void hide_cap_btm_truthiness()
    {
        QFETCH(QByteArray, member);
        QFETCH(bool, hidden);
        // The absent case needs its own object, as joining an empty member after the comma would
        // not be valid JSON.
        const QByteArray note = member.isEmpty() ? QByteArray(R"({"idx": 0})") : "{\"idx\": 0, " + member + "}";
        const auto rb = open_text("{\"track\": [{\"lat\": 0, \"lon\": 0}], \"notes\": [" + note + "]}");
        QCOMPARE(rb.store[0]->hide_cap_btm, hidden);
    }

    void icon_fix_up()
    {
        // A record's name is its own, trimmed, or else the last part of "file" or "path", where a
        // backslash separates folders as a slash does. The icon is then looked for by that name,
        // and "file" is replaced when the library has it.
        const auto rb = open_text(R"({"track": [{"lat": 0, "lon": 0}], "notes": [{"idx": 0, "num": 1, "icons": [
            {"file": "icons/sign.png", "name": "sign.png", "size": 28},
            {"file": "C:\\Program Files\\Icons\\sign.png", "angle": 5.0},
            {"file": "icons/gone.png", "name": "  gone.png "},
            {"path": "/old/place/t01.png"},
            "text entry",
            {"file": "icons/../../secret.png", "name": "../secret.png"},
            {"size": 3}]}]})",
                                  [](const QString &name) {
                                      return name == QLatin1String("sign.png") || name == QLatin1String("t01.png")
                                                 ? QStringLiteral("/lib/") + name
                                                 : QString();
                                  });
        // Members that were missing are added, and the rest stay: "path" keeps its old value
        // beside the new "file". A name that is not found leaves "file" untouched, and a record
        // with nothing to name gets an empty name. The text entry survives reading, although
        // writing drops entries that are no object.
        const Json expect = Json::parse(R"([
            {"file": "/lib/sign.png", "name": "sign.png", "size": 28},
            {"file": "/lib/sign.png", "angle": 5.0, "name": "sign.png"},
            {"file": "icons/gone.png", "name": "gone.png"},
            {"path": "/old/place/t01.png", "name": "t01.png", "file": "/lib/t01.png"},
            "text entry",
            {"file": "icons/../../secret.png", "name": "../secret.png"},
            {"size": 3, "name": ""}])");
        QCOMPARE(rb.store[0]->icone, expect);

        // Icons given as an object and not a list are read as no icons, without refusing the file.
        const auto none = open_text(R"({"track": [{"lat": 0, "lon": 0}], "notes": [{"idx": 0, "icons": {"a": 1}}]})");
        QCOMPARE(none.store[0]->icone, Json::array());
    }

    void icons_written_data()
    {
        QTest::addColumn<QByteArray>("icone");
        QTest::addColumn<QByteArray>("written");
        // On writing, "file" becomes "icons/" and the last part of the path, so the folders of the
        // machine it was made on do not go along in that member.
        QTest::newRow("backslash path")
            << QByteArray(R"([{"file": "C:\\Users\\me\\sign.png", "angle": 0.0, "size": 28, "flipX": false, "pos": [1, 2]}])")
            << QByteArray(R"([{"file": "icons/sign.png", "angle": 0.0, "size": 28, "flipX": false, "pos": [1, 2], "name": "sign.png"}])");
        // The name is taken from the file, not from the old "name", and both members keep their
        // places in the record.
        QTest::newRow("name replaced in place")
            << QByteArray(R"([{"name": "x.png", "file": "/a/b/y.png"}])")
            << QByteArray(R"([{"name": "y.png", "file": "icons/y.png"}])");
        // An empty "file" hands over to "path", which gives the name and is itself written
        // unchanged.
        QTest::newRow("path when no file")
            << QByteArray(R"([{"file": "", "path": "d/e.png"}])")
            << QByteArray(R"([{"file": "icons/e.png", "path": "d/e.png", "name": "e.png"}])");
        // "dir/" ends in a separator, so its last part is empty, and so are the written file and
        // name. The number and the null are left out of the list.
        QTest::newRow("nothing to name")
            << QByteArray(R"([{"file": "dir/"}, 3, null])")
            << QByteArray(R"([{"file": "", "name": ""}])");
        QTest::newRow("not a list") << QByteArray("null") << QByteArray("[]");
    }
    void icons_written()
    {
        QFETCH(QByteArray, icone);
        QFETCH(QByteArray, written);
        QCOMPARE(roadbook::icons_for_file(Json::parse(icone.toStdString())), Json::parse(written.toStdString()));
    }

    void first_and_last_note_bearings()
    {
        const TrackStore db = golden_store();
        const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QString());
        const Json &notes = doc["notes"];
        // The first leg of the golden track runs due north, from 45.0 to 45.001 on the same
        // meridian, so the outgoing bearing is 0. No leg comes before the first note, and its
        // incoming bearing is fixed by the document as 180.
        QCOMPARE(notes.front()["bearing_in"], Json(180.0));
        QCOMPARE(notes.front()["bearing_out"], Json(0.0));
        // The last note has no leg after it, which is written as null and not as a number that
        // could be taken for a turn.
        QVERIFY(notes.back()["cap_small"].is_null());
        // Three of the four points are notes. The null title below is written as an empty text, so
        // the member keeps its kind.
        QCOMPARE(doc["meta"]["note_count"], Json(3));
        QCOMPARE(doc["meta"]["titolo"], Json(""));
    }

    void refused_documents_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // The JSON after the mark is valid, so it is the mark itself that must be refused, with a
        // reason of its own and not as a parse error.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"track\": []}") << "byte-order mark";
        QTest::newRow("invalid") << QByteArray("{\"track\": [") << "parse error";
        QTest::newRow("array") << QByteArray("[1, 2]") << "not a JSON object";
        QTest::newRow("text") << QByteArray("\"x\"") << "not a JSON object";
        // -1e400 is valid JSON but lies beyond the range of a double, which ends near 1.8e308. It
        // is refused at parsing, before an infinity could reach a field that cannot be written
        // back.
        QTest::newRow("number beyond a double") << QByteArray("{\"track\": [{\"lat\": 1, \"lon\": 2}], \"notes\": [{\"idx\": 0, \"cap_hdr\": -1e400}]}") << "overflow";
        QTest::newRow("bad utf-8") << QByteArray("{\"titolo\": \"\xff\"}") << "parse error";
        QTest::newRow("empty") << QByteArray() << "parse error";
    }
    void refused_documents()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        try {
            // The refusal has to come from the parsing step itself, before a title, track or note
            // is looked at.
            roadbook::parse_text(bytes);
            QFAIL("accepted");
        } catch (const FileError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
        }
    }

    // A deep value anywhere in the document: the parser's stack is not the risk, every later
    // copy, dump and comparison of the value is.
    void nesting_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        // The top object counts as a level. With the limit of 256 named in the message, 255 arrays
        // inside it are just accepted, and 256 arrays make 257 levels and are refused.
        const QByteArray limit = nested_arrays(jsonutil::MAX_DEPTH - 1);  // inside the top object
        const QByteArray past = nested_arrays(jsonutil::MAX_DEPTH);
        const QByteArray deep = nested_arrays(100000);
        const QByteArray track = R"("track": [{"lat": 1.0, "lon": 2.0}])";
        QTest::newRow("at the limit") << "{\"x\": " + limit + ", " + track + "}" << true;
        QTest::newRow("one level past") << "{\"x\": " + past + ", " + track + "}" << false;
        // The deep value sits in a key that reading does not use, and in the rows below in fields
        // that it does. The refusal must not depend on where the value is.
        QTest::newRow("unused key") << "{\"x\": " + deep + ", " + track + "}" << false;
        QTest::newRow("title") << "{\"meta\": {\"titolo\": " + deep + "}, " + track + "}" << false;
        QTest::newRow("testo") << "{" + track + R"(, "notes": [{"idx": 0, "testo": )" + deep + "}]}" << false;
        QTest::newRow("cap_hdr") << "{" + track + R"(, "notes": [{"idx": 0, "cap_hdr": )" + deep + "}]}" << false;
        QTest::newRow("icon record") << "{" + track + R"(, "notes": [{"idx": 0, "icons": [{"file": "a.png", "pos": )" + deep + "}]}]}" << false;
        // Builds 100000 nested objects by replacing each brace with a brace and a key. One closing
        // brace more than that is needed for the outer object.
        QTest::newRow("deep objects") << "{\"x\": " + QByteArray(100000, '{').replace("{", "{\"a\":") + "0" + QByteArray(100001, '}') << false;
    }
    void nesting()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        if (accepted) {
            // Being parsed is not enough at the limit: the value must also go through reading and
            // writing, which walk its full depth.
            const Json doc = roadbook::parse_text(bytes);
            QCOMPARE(roadbook::read_document(doc, QStringLiteral("/r/x.json")).store.size(), size_t(1));
            QVERIFY(!roadbook::to_text(doc).empty());
            return;
        }
        try {
            roadbook::parse_text(bytes);
            QFAIL("accepted");
        } catch (const FileError &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("nested deeper than 256")), e.what());
        }
    }

    // Off the globe: skipped and counted, and what opened can be saved again.
    void out_of_range_track_entries()
    {
        // The limits themselves are on the globe, so latitude 90 and longitude -180 are kept,
        // while -90.0000001 is not. Texts are judged by their value, which makes "180.5" off the
        // globe.
        const auto rb = open_text(R"({"track": [
            {"lat": 1.0, "lon": 2.0},
            {"lat": 1e308, "lon": 2.0},
            {"lat": 1.0, "lon": -1e308},
            {"lat": 90.0, "lon": -180.0},
            {"lat": -90.0000001, "lon": 0.0},
            {"lat": "45", "lon": "180.5"},
            {"lat": "abc", "lon": 1.0},
            {"lat": -90.0, "lon": 180.0}],
          "notes": [{"num": 1, "idx": 2, "testo": "last kept"}]})");
        QCOMPARE(rb.store.size(), size_t(3));
        // The four are 1e308, -1e308, -90.0000001 and "180.5". With the unreadable entry also
        // skipped, three of the eight are left.
        QCOMPARE(rb.out_of_range, 4);  // the unreadable "abc" is not one of them
        QCOMPARE(rb.store[1]->lat_trackpoint, 90.0);
        QCOMPARE(rb.store[2]->lon_trackpoint, 180.0);
        // The idx counts the kept points here too: 2 means the third one kept, which is the last
        // entry of the document.
        QCOMPARE(rb.store[2]->testo, QStringLiteral("last kept"));
        const auto metrics = metrics::compute_waypoint_metrics(rb.store);
        QVERIFY(!roadbook::to_text(roadbook::build_document(rb.store, metrics, rb.title)).empty());
    }

    // Notes whose point went with the entries off the globe are counted; notes that were
    // unusable anyway, and entries skipped as unreadable, are not.
    void notes_dropped_with_points_off_the_globe_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("off_globe");
        QTest::addColumn<int>("dropped");
        QFile fixture(QStringLiteral(QV_TEST_DATA_DIR "/hostile/note_off_globe.json"));
        // If the fixture cannot be opened, this leaves the table function at once, and the rows
        // below are not added.
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QTest::newRow("the fixture: the last point off the globe") << fixture.readAll() << 2 << 1 << 1;
        QTest::newRow("off the globe in the middle")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 1}, {"lat": 91, "lon": 1}, {"lat": 2, "lon": 2}],
                             "notes": [{"num": 1, "idx": 0}, {"num": 2, "idx": 1}, {"num": 3, "idx": 2}]})")
            << 2 << 1 << 1;
        QTest::newRow("two off, two notes with the same idx")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 1}, {"lat": 1, "lon": 181}, {"lat": -91, "lon": 1}, {"lat": 2, "lon": 2}],
                             "notes": [{"num": 1, "idx": 0}, {"num": 2, "idx": 2}, {"num": 3, "idx": 2}, {"num": 4, "idx": 3}]})")
            << 2 << 2 << 2;
        // The note with idx 2 has no point left either, but nothing was off the globe, so it is
        // not counted.
        QTest::newRow("only an unreadable entry")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 1}, {"lat": "abc", "lon": 1}, {"lat": 2, "lon": 2}],
                             "notes": [{"num": 1, "idx": 0}, {"num": 2, "idx": 2}]})")
            << 2 << 0 << 0;
        // An idx of 5 lies past the document's own two entries. That note had no point to lose,
        // whatever became of the entry off the globe.
        QTest::newRow("a note past the document's track")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 1}, {"lat": 1e308, "lon": 1}],
                             "notes": [{"num": 1, "idx": 0}, {"num": 2, "idx": 5}]})")
            << 1 << 1 << 0;
        // A note without a number makes no waypoint, so losing its point does not lose a note.
        QTest::newRow("a note without a number")
            << QByteArray(R"({"track": [{"lat": 1, "lon": 1}, {"lat": 1e308, "lon": 1}],
                             "notes": [{"num": 1, "idx": 0}, {"idx": 1, "testo": "no note"}]})")
            << 1 << 1 << 0;
    }
    void notes_dropped_with_points_off_the_globe()
    {
        QFETCH(QByteArray, doc);
        QFETCH(int, points);
        QFETCH(int, off_globe);
        QFETCH(int, dropped);
        const auto rb = open_text(doc);
        QCOMPARE(int(rb.store.size()), points);
        QCOMPARE(rb.out_of_range, off_globe);
        QCOMPARE(rb.notes_dropped, dropped);
    }

    void unreadable_file()
    {
        QTemporaryDir dir;
        // Both a missing file and a folder given as the path must end in FileError, the one kind
        // of exception that callers of reading have to catch.
        QVERIFY_THROWS_EXCEPTION(FileError, roadbook::read_file(dir.filePath(QStringLiteral("missing.json"))));
        QVERIFY_THROWS_EXCEPTION(FileError, roadbook::read_file(dir.path()));
    }

    void unwritable_values_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("NaN heading") << 0;
        QTest::newRow("infinite km") << 1;
        QTest::newRow("invalid UTF-8 in an icon") << 2;
        QTest::newRow("NaN coordinate") << 3;
    }
    // JSON has no form for NaN or infinity, and its texts must be valid UTF-8. Writing has to fail
    // with FileError, as a value silently replaced would be lost without anyone being told.
    void unwritable_values()
    {
        QFETCH(int, which);
        TrackStore db = golden_store();
        if (which == 0)
            db[2]->cap_hdr = std::numeric_limits<double>::quiet_NaN();
        else if (which == 1)
            db[2]->cap_km = std::numeric_limits<double>::infinity();
        else if (which == 2)
            db[2]->icone[0]["size"] = std::string("\xff\xfe");
        else
            db[1]->lat_trackpoint = std::nan("");
        QVERIFY_THROWS_EXCEPTION(FileError, doc_text(db, QStringLiteral("x")));
    }

    void failed_write_keeps_what_was_there()
    {
        // Tests run as root, which ignores permission bits; these failures hold for root too.
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("plain"));
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("keep me");
        }
        // The path asks for a file inside "plain", which is itself a file and cannot act as a
        // folder.
        QVERIFY_THROWS_EXCEPTION(FileError, roadbook::write_file_atomic(blocker + QStringLiteral("/rb.json"), "{}"));
        QCOMPARE(read_all(blocker), QByteArray("keep me"));

        const QString folder = dir.filePath(QStringLiteral("a folder.json"));
        // A folder with something in it stands where the file should go. It can neither be opened
        // as a file nor be replaced by one, and its contents must still be there afterwards.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/inside")));
        QVERIFY_THROWS_EXCEPTION(FileError, roadbook::write_file_atomic(folder, "{}"));
        QVERIFY(QFileInfo(folder + QStringLiteral("/inside")).isDir());
        // Hidden files are listed too, so that a temporary file left behind by the failed writes
        // would show up even with a dot before its name.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("plain")});
    }

    // A write that fails part-way (here the file-size limit, as a full disk would) keeps the old
    // file and says the system's reason, not "Unknown error". A small roadbook stays in the
    // file's write buffer until the end, where only the last flush can fail.
    void failed_write_says_why_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("larger than the write buffer") << 100000;
        QTest::newRow("within the write buffer") << 10000;
    }
    void failed_write_says_why()
    {
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rb.json"));
        // Written before the limit is set, so there is an old file that the failed write could
        // damage.
        roadbook::write_file_atomic(path, "{\"old\": true}");
        QString message;
        {
            // The limit is held in a block of its own so that it ends before the checks. Both
            // sizes are above 4096 bytes, so both writes must fail, one on the way and one at the
            // last flush.
            FileSizeLimit limit(4096);
            try {
                roadbook::write_file_atomic(path, std::string(size_t(size), 'x'));
            } catch (const FileError &e) {
                message = QString::fromUtf8(e.what());
            }
        }
        // If the write were accepted, the message would still be empty and this would fail, so no
        // separate check for the exception is needed.
        QCOMPARE(message, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(read_all(path), QByteArray("{\"old\": true}"));
        // The folder must hold the old file and nothing else, hidden leftovers included.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("rb.json")});
    }

    void replaces_existing_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("rb.json"));
        // The first text is much longer than the second, so writing over the old file without
        // cutting it would leave a tail of x characters after the braces.
        roadbook::write_file_atomic(path, std::string(5000, 'x'));
        roadbook::write_file_atomic(path, "{}");
        QCOMPARE(read_all(path), QByteArray("{}"));
    }
};

// Supplies main() for the test program. The generated moc code has to be included after the class,
// because the class is declared in this source file and not in a header.
QTEST_MAIN(TestRoadbookFile)
#include "tst_roadbook_file.moc"
