// The point editing commands, move mode, the reduction command and the single-key shortcuts,
// driven through the real main window with a map page that answers the selection and cursor.
#include "shell/main_window.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/actions.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/point_refusals.h"
#include "support/track_fixtures.h"
#include "track/geo.h"
#include "track/map_bridge.h"
#include "track/reduction.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStatusBar>
#include <QWebEngineView>
#include <QtTest>

#include <cmath>

// Lets a std::vector<int> travel in a QVariant, which the "wps" column of the refusals test needs
// for QFETCH.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

const QString kDash = QString(QChar(0x2014));
// Degrees of latitude in one metre on a sphere with the radius the reduction code uses. Sharing
// that radius puts the first guess of lat_at_exact_metres within rounding of its answer.
constexpr double kDegPerM = 180.0 / (M_PI * reduction::EARTH_RADIUS_M);

// n points going north from (45, 7), about 111 m apart; waypoints at the given positions,
// numbered in order in both copies.
TrackStore track(int n, const std::vector<int> &wps)
{
    // Longitude alternates between 7.0 and 7.0005, roughly 39 m apart at this latitude, so
    // neighbouring points never lie on one straight line. Tests rely on the exact values: point 2
    // is at 45.002, 7.0.
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + (i % 2) * 0.0005}; });
}

// Waypoint numbers along the store, 0 for a plain point.
std::vector<int> numbers(const TrackStore &db)
{
    // For track(5, {0, 4}) this gives 1, 0, 0, 0, 2. Comparing the whole list also catches
    // waypoints that were not renumbered after an edit.
    std::vector<int> out;
    for (const auto &p : db)
        out.push_back(p->is_waypoint() ? int(jsonutil::as_int_or_zero(p->waypoint_nota)) : 0);
    return out;
}

// Reads the second copy of the waypoint number, the `waypoint` field. A null gives -1 rather than
// 0, so a cleared copy can be told from a stored zero.
std::vector<int> copies(const TrackStore &db)
{
    std::vector<int> out;
    for (const auto &p : db)
        out.push_back(p->waypoint.is_null() ? -1 : int(jsonutil::as_int_or_zero(p->waypoint)));
    return out;
}

// The incoming road type of each point in store order. A value that is not an integer reads as 0,
// so unset and 0 look the same here.
std::vector<int> road_in(const TrackStore &db)
{
    std::vector<int> out;
    for (const auto &p : db)
        out.push_back(int(jsonutil::as_int_or_zero(p->road_type_in)));
    return out;
}

// Everything a refused command must leave alone.
struct Snapshot {
    // Holds the point handles, not copies of the points, so comparing it shows points added,
    // removed, replaced or reordered. An edit made inside a point does not show here.
    TrackStore records;
    // Values copied out of the points when the snapshot is taken. They reveal an edit made in
    // place, which leaves the handles in `records` equal.
    std::vector<std::tuple<double, double, Json, Json, Json, Json>> fields;
    explicit Snapshot(const TrackStore &db) : records(db)
    {
        for (const auto &p : db)
            fields.emplace_back(p->lat_trackpoint, p->lon_trackpoint, p->waypoint_nota, p->waypoint,
                                p->road_type_in, p->road_type_out);
    }
    bool operator==(const Snapshot &o) const { return records == o.records && fields == o.fields; }
};

// A latitude whose flat-angle distance to the equator measures exactly `metres`.
double lat_at_exact_metres(double metres)
{
    // The segment runs from a default point to 0.01 degrees east of it, the same equator line
    // add_point_on_line builds.
    TrackPoint a, b;
    b.lon_trackpoint = 0.01;
    // The first guess can be off by a few rounding steps; for 15 m it is about 0.000135 degrees.
    // The loop then moves one representable double at a time, up while the measured distance is
    // short and down while it is long, until the distance equals `metres` exactly.
    double lat = metres * kDegPerM;
    for (int step = 0; step < 64; ++step) {
        const double d = reduction::dist_punto_linea_m(lat, 0.0, a, b);
        if (d == metres)
            return lat;
        lat = std::nextafter(lat, d < metres ? 1.0 : 0.0);
    }
    // Rounding may leave no latitude that measures exactly `metres`, and the search would then
    // swing between two neighbours. NaN makes that visible: add_point_on_line checks that its
    // latitude is finite before using it.
    return std::nan("");
}

} // namespace

// Runs each test on a new MainWindow whose map page is a fake that answers scripts from three
// members: the selection, the cursor and the move target. A test loads a track, sets those
// answers, starts a command and then waits, because the page's reply reaches the command later.
// The checks cover the store, the status line, the prompts, the note list and the scripts sent to
// the page. The answers are read when a script runs, so changing one in the middle of a test plays
// the part of a user acting meanwhile.
class TestPointCommands : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    // A double because that is how a JavaScript number arrives from the web engine. Empty gives an
    // invalid QVariant, meaning nothing is selected.
    std::optional<double> selected;   // what the page's selection answers
    // JSON text in the order longitude, latitude, such as "[7.0,45.0]". An invalid QVariant stands
    // for a page without a cursor position.
    QVariant cursor;                  // readCursorLngLat
    // Same text form as the cursor. The fake does not clear it when the command asks the page to,
    // so it keeps being offered until the test changes it.
    QVariant move_target;             // readMoveTarget

    void load(TrackStore db)
    {
        // The last argument is the name that status_line expects at the start of the status text.
        documents::open(*w, std::move(db), QStringLiteral("Giro"), QStringLiteral("giro"));
        // The page holds the track now; later scripts are the commands' own.
        fakes.map->scripts.clear();
    }

    QString status() const { return w->statusBar()->currentMessage(); }
    QString status_line(const QString &azione) const
    {
        // Gives for example "giro — 5 punti — Aggiunto waypoint sul punto 2". The point count is
        // read at the moment of the call, so for an edit that adds or removes points this must be
        // called after the edit has landed.
        return QStringLiteral("giro %1 %2 punti %1 %3").arg(kDash).arg(w->database_traccia().size()).arg(azione);
    }
    // Counts the scripts that contain the text, at most once per script, among those run since
    // load() emptied the list.
    int count_scripts(const QString &needle) const
    {
        int n = 0;
        for (const auto &s : fakes.map->scripts)
            n += s.contains(needle) ? 1 : 0;
        return n;
    }
    void run(const QString &command)
    {
        // Calls the window's methods directly rather than through their actions, so a command can
        // be tried even where its action would be disabled. An unknown name throws from at().
        static const std::map<QString, void (MainWindow::*)()> ops = {
            {"W", &MainWindow::aggiungi_waypoint}, {"M", &MainWindow::muovi_punto},
            {"A", &MainWindow::aggiungi_punto_intermedio}, {"L", &MainWindow::aggiungi_punto_su_linea},
            {"T", &MainWindow::trasforma_waypoint_in_trackpoint}, {"Del", &MainWindow::cancella_punto}};
        (w.get()->*ops.at(command))();
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void init()
    {
        // The order matters: new fakes first, then the responder on the new map fake, then the
        // window built over them. Replacing the fakes later would throw the responder away.
        fakes = FakeSeams();
        selected.reset();
        cursor = QVariant();
        move_target = QVariant();
        // Picks the answer by a piece of the script's text. It captures `this`, so it sees the
        // current values of the members and not those at the time init() ran.
        fakes.map->responder = [this](const QString &s) -> QVariant {
            if (s.contains("readMoveTarget"))
                return move_target;
            if (s.contains("readCursorLngLat"))
                return cursor;
            // Scripts that empty the highlight also name the selected-point source, but they write
            // it with setData. Only the reading ones are given the selection.
            if (s.contains("selected-point") && !s.contains("setData"))
                return selected ? QVariant(*selected) : QVariant();
            return QVariant();
        };
        w = std::make_unique<MainWindow>(fakes.seams());
    }

    void cleanup()
    {
        // Clears the modified state that most edits leave behind before the window is destroyed.
        // The pointer is null if init() did not get as far as building the window.
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    // ------------------------------------------------------------------- refusals, in order

    void refusals_data() { point_refusals::add_rows(); }

    void refusals()
    {
        QFETCH(QString, command);
        QFETCH(int, points);
        QFETCH(std::vector<int>, wps);
        QFETCH(QVariant, selection);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        load(track(points, wps));
        // A row with an invalid selection leaves `selected` empty, which is the case of no point
        // being highlighted.
        if (selection.isValid())
            selected = selection.toDouble();
        // Taken after loading and before the command, so any difference later comes from the
        // command.
        const Snapshot before(w->database_traccia());

        run(command);
        if (kind == "status") {
            QTRY_COMPARE(status(), status_line(text));
        } else {
            QTRY_VERIFY(fakes.prompter->last(kind) != nullptr);
            QCOMPARE(fakes.prompter->last(kind)->title, title);
            QCOMPARE(fakes.prompter->last(kind)->text, text);
        }
        // Gives a late page reply time to arrive: a command that refused but still went on to edit
        // would otherwise change the store after the checks.
        QTest::qWait(50);
        QVERIFY(Snapshot(w->database_traccia()) == before);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(!w->map_controller().move_mode_active());
        // A refusal has to come before the confirmation that deleting asks for, so no question may
        // have been put.
        QCOMPARE(fakes.prompter->count("question"), 0);
    }

    void commands_on_an_empty_store_do_nothing_data()
    {
        QTest::addColumn<QString>("command");
        for (const char *c : {"W", "A", "L", "T"})
            QTest::newRow(c) << QString(c);
    }

    void commands_on_an_empty_store_do_nothing()
    {
        QFETCH(QString, command);
        // The selection and the cursor are both valid answers, so only the lack of points can stop
        // the command.
        selected = 0.0;
        cursor = QStringLiteral("[7.0,45.0]");
        load(TrackStore());  // a GPX file without points
        const QString before = status();
        run(command);
        QTest::qWait(100);
        // L writes its "reading cursor" line before it looks at the store, so that line stays
        // although the page is then never asked. The other three leave the status as it was.
        QCOMPARE(status(), command == "L" ? status_line("Ctrl+L: lettura cursore…") : before);
        QVERIFY(!fakes.map->ran("readCursorLngLat"));
        QVERIFY(fakes.prompter->calls.empty());
        QVERIFY(w->database_traccia().empty());
        QVERIFY(!w->file_modificato_flag());
    }

    // ------------------------------------------------------------------- add waypoint

    void add_waypoint_between_1_and_2()
    {
        TrackStore db = track(5, {0, 4});
        // Road 3 is set only on the way out of the start, so a 3 found later on the new waypoint
        // or on the finish must have been carried there by the command.
        db[0]->road_type_out = 3;
        load(std::move(db));
        selected = 2.0;
        w->ui().act_aggiungi_waypoint->trigger();

        QTRY_VERIFY(w->file_modificato_flag());
        // The finish was note 2 and becomes note 3, because numbers follow the order of the points
        // and the new waypoint lies before it.
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 2, 0, 3}));
        QCOMPARE(copies(w->database_traccia()), (std::vector<int>{1, -1, 2, -1, 3}));
        // The new waypoint continues the road of the one before and hands it on.
        QCOMPARE(jsonutil::as_int_or_zero(w->database_traccia()[2]->road_type_in), 3);
        QCOMPARE(jsonutil::as_int_or_zero(w->database_traccia()[2]->road_type_out), 3);
        QCOMPARE(jsonutil::as_int_or_zero(w->database_traccia()[4]->road_type_in), 3);
        QCOMPARE(w->note_totali(), 3);
        QCOMPARE(w->ui().lbl_note->text(), QString("3"));
        QCOMPARE(w->selection().recent_note(), std::optional<int>(2));
        QCOMPARE(w->selection().current_note(), std::optional<int>(2));
        QCOMPARE(status(), status_line("Aggiunto waypoint sul punto 2"));
        // The page is given the one point that changed, not the whole track again.
        QTRY_VERIFY(fakes.map->ran("window.updateTrack(2,1,[{\"lat\":45.002,\"lon\":7.0,\"flag\":true}])"));
        // load() emptied the script list, so a loadTrack found here could only come from this
        // command.
        QVERIFY(!fakes.map->ran("window.loadTrack("));
        // Reduction is refused on a modified document, so its action goes off with the first edit.
        QVERIFY(!w->ui().act_riduci_punti_rdp->isEnabled());

        // The deferred rebuild shows the new note and selects it.
        QTRY_COMPARE(w->note_list().rows_by_num().size(), size_t(3));
        // The key is a note number and the value a point index. They are both 2 here only because
        // the new note sits on point 2.
        QCOMPARE(w->note_list().idx_by_num().at(2), 2);
        QCOMPARE(w->note_list().rows_by_num().at(2)->styleSheet(), NoteRow::ROW_STYLE_SELECTED);
        QCOMPARE(w->note_list().rows_by_num().at(2)->box_num()->styleSheet(), NoteRow::BOX_STYLE_RECENT);
    }

    // The note added last is the note on the point it was added on: once an undo takes it away,
    // the note that now has its number (the finish here) is not marked as the one added last.
    void undone_waypoint_leaves_no_recent_mark_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("undo") << "undo";
        QTest::newRow("undo, then redo") << "redo";
    }
    void undone_waypoint_leaves_no_recent_mark()
    {
        QFETCH(QString, after);
        load(track(5, {0, 4}));
        selected = 2.0;
        w->ui().act_aggiungi_waypoint->trigger();
        QTRY_COMPARE(w->note_list().rows_by_num().size(), size_t(3));
        QTRY_VERIFY(w->note_list().rows_by_num().at(2)->is_recent());

        w->annulla_modifica();
        if (after == QLatin1String("redo"))
            w->ripeti_modifica();
        QTRY_COMPARE(w->note_list().rows_by_num().size(), size_t(after == QLatin1String("redo") ? 3 : 2));
        QTest::qWait(50);
        // After the undo the finish is note 2, the number the removed note had. After the redo the
        // added note is 2 again and the finish is 3, so the row decides which number to look up.
        const int finish = after == QLatin1String("redo") ? 3 : 2;
        QVERIFY(!w->note_list().rows_by_num().at(finish)->is_recent());
        if (after == QLatin1String("undo"))
            QCOMPARE(w->selection().recent_note(), std::nullopt);
    }

    void add_waypoint_on_an_existing_one()
    {
        // Point 2 is already a waypoint, so numbering and note count must come out as they went
        // in.
        load(track(5, {0, 2, 4}));
        selected = 2.0;
        run("W");
        QTRY_COMPARE(status(), status_line("Aggiunto waypoint sul punto 2"));
        // The command goes through, so the document counts as changed although no record did.
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 2, 0, 3}));
        QCOMPARE(w->note_totali(), 3);
    }

    void add_waypoint_rechecks_the_store_in_the_callback()
    {
        load(track(5, {0, 4}));
        // Index 3 is valid while the track has five points, but not once the two deletions below
        // leave only indices 0 to 2. The index therefore has to be checked again when the reply
        // arrives, not just when the command starts.
        selected = 3.0;
        run("W");
        // The store shrinks before the page answers.
        w->document().delete_point(1, QStringLiteral("Del"));
        w->document().delete_point(1, QStringLiteral("Del"));
        QCOMPARE(w->database_traccia().size(), size_t(3));
        QTRY_VERIFY(fakes.prompter->last("warning") != nullptr);
        QCOMPARE(fakes.prompter->last("warning")->text, QString("Indice selezionato 3 fuori range."));
        // Nothing but the two deletions was done.
        QCOMPARE(w->document().undo_stack().count(), 2);
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 2}));
    }

    // ------------------------------------------------------------------- insertions

    void add_intermediate_point()
    {
        TrackStore db = track(3, {0, 2});
        db[0]->road_type_out = 2;
        db[1]->road_type_out = 4;
        load(std::move(db));
        // Copies of the two points, not handles: after the insertion, index 1 holds the new point,
        // and the old point 1 has moved to index 2.
        const TrackPoint a = *w->database_traccia()[0], b = *w->database_traccia()[1];
        selected = 0.0;
        run("A");

        QTRY_COMPARE(w->database_traccia().size(), size_t(4));
        const TrackPoint &p = *w->database_traccia()[1];
        // The plain mean of the coordinates: 45.0 and 45.001 give 45.0005, and 7.0 and 7.0005 give
        // 7.00025.
        QCOMPARE(p.lat_trackpoint, (a.lat_trackpoint + b.lat_trackpoint) / 2.0);
        QCOMPARE(p.lon_trackpoint, (a.lon_trackpoint + b.lon_trackpoint) / 2.0);
        QVERIFY(!p.is_waypoint());
        QCOMPARE(jsonutil::as_int_or_zero(p.road_type_in), 2);
        QCOMPARE(jsonutil::as_int_or_zero(p.road_type_out), 2);
        // The new point and the old point 1 behind it both come in on the start's road 2. The
        // finish still reads 0, so the 4 set on the old point 1 is not carried further.
        QCOMPARE(road_in(w->database_traccia()), (std::vector<int>{0, 2, 2, 0}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->database_traccia()[size_t(i)]->indice, i);
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 0, 2}));
        QCOMPARE(w->num_punti_traccia(), 4);
        QCOMPARE(w->km_totali(), geo::track_length_km(w->database_traccia()));
        QVERIFY(w->file_modificato_flag());
        QVERIFY(w->ui().act_cancella_punto->isEnabled());
        QCOMPARE(status(), status_line("Inserito punto intermedio tra 0 e 1"));
    }

    // The history reaching its memory bound is said once on the status line, after the line of
    // the edit that reached it; later trims are silent.
    void full_history_is_said_once()
    {
        load(track(20, {0, 19}));
        w->set_language(QStringLiteral("en"));
        // A limit low enough for the sixteen insertions below to pass it more than once.
        w->document().set_history_limit(4096);
        selected = 0.0;
        int shown = 0, drops = 0;
        for (int k = 0; k < 16; ++k) {
            const size_t points = w->database_traccia().size();
            const int steps = w->document().undo_stack().count();
            run("A");
            QTRY_COMPARE(w->database_traccia().size(), points + 1);
            QTest::qWait(20);
            // An insertion normally adds one undo step. If the count has not grown, at least one
            // older step was dropped to make room: five steps before and five after mean one was
            // lost.
            drops += w->document().undo_stack().count() <= steps ? 1 : 0;
            if (status() == status_line("Undo history at its memory limit: the oldest steps were dropped"))
                ++shown;
            else
                QCOMPARE(status(), status_line("Inserito punto intermedio tra 0 e 1"));
        }
        // At least two trims are needed for the next check to mean anything: the first is
        // announced, and a later one must stay silent.
        QVERIFY(drops >= 2);
        QCOMPARE(shown, 1);
    }

    void add_point_on_line_data()
    {
        // Despite the column's name the value is a latitude in degrees, the one that measures the
        // distance named by the row. 15 m is about 0.000135.
        QTest::addColumn<double>("metres");
        QTest::addColumn<bool>("inserted");
        const double exact = lat_at_exact_metres(15.0);
        QTest::newRow("exactly 15 m") << exact << true;
        // The next representable latitude above the exact one, so the two rows together pin the
        // limit: 15 m itself is accepted and the smallest step beyond it is not.
        QTest::newRow("just over 15 m") << std::nextafter(exact, 1.0) << false;
        QTest::newRow("on the line") << 0.0 << true;
    }

    void add_point_on_line()
    {
        QFETCH(double, metres);
        QFETCH(bool, inserted);
        QVERIFY(std::isfinite(metres));
        // Along the equator: 0, 0.01, 0.02 degrees east.
        TrackStore db = track(3, {0, 2});
        // On the equator the line has latitude 0 throughout, so the cursor's latitude alone sets
        // its distance from the line.
        for (int i = 0; i < 3; ++i) {
            db[size_t(i)]->lat_trackpoint = 0.0;
            db[size_t(i)]->lon_trackpoint = i * 0.01;
        }
        // Tells the two segments apart: a point inserted after segment 1 would come in on road 1,
        // one after segment 0 on road 0.
        db[1]->road_type_out = 1;
        load(std::move(db));
        const double lat = metres, lon = 0.01;  // above point 1: segment 0 and 1 tie, 0 wins
        // The text has to carry the latitude to its last digit, since the first two rows differ by
        // a single representable step.
        cursor = QString::fromStdString(Json::array({lon, lat}).dump());
        run("L");
        // Checked without waiting, because the command writes this line at once, before the page
        // has answered.
        QCOMPARE(status(), status_line("Ctrl+L: lettura cursore…"));

        if (!inserted) {
            QTRY_COMPARE(status(), status_line("Troppo lontano dalla linea (> 15 m). Avvicina il cursore e riprova: L"));
            QCOMPARE(w->database_traccia().size(), size_t(3));
            QVERIFY(!w->file_modificato_flag());
            return;
        }
        QTRY_COMPARE(w->database_traccia().size(), size_t(4));
        const TrackPoint &p = *w->database_traccia()[1];
        QCOMPARE(p.lat_trackpoint, lat);  // at the cursor, not its foot on the line
        QCOMPARE(p.lon_trackpoint, lon);
        QCOMPARE(jsonutil::as_int_or_zero(p.road_type_in), 0);  // from point 0
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 0, 2}));
        QCOMPARE(w->num_punti_traccia(), 4);
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(status(), status_line("Inserito punto su linea dopo segmento 0"));
    }

    void add_point_on_line_without_cursor_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<QString>("azione");
        // No reply or an empty one means the mouse is not over the map, and the user is told so. A
        // reply that is there but is not a pair of numbers leaves the "reading cursor" line
        // standing.
        QTest::newRow("null") << QVariant() << "Muovi il mouse sopra la mappa e riprova: L";
        QTest::newRow("empty text") << QVariant(QString()) << "Muovi il mouse sopra la mappa e riprova: L";
        QTest::newRow("not an array") << QVariant(QString("{\"lon\":7}")) << "Ctrl+L: lettura cursore…";
        QTest::newRow("texts in the array") << QVariant(QString("[\"7\",\"45\"]")) << "Ctrl+L: lettura cursore…";
    }

    void add_point_on_line_without_cursor()
    {
        QFETCH(QVariant, reply);
        QFETCH(QString, azione);
        load(track(3, {0, 2}));
        cursor = reply;
        run("L");
        QTRY_VERIFY(fakes.map->ran("readCursorLngLat"));
        // For the malformed replies the expected line is already showing before the answer, so the
        // test must let the answer be handled before it compares.
        QTest::qWait(50);
        QCOMPARE(status(), status_line(azione));
        QCOMPARE(w->database_traccia().size(), size_t(3));
        QVERIFY(!w->file_modificato_flag());
    }

    // ------------------------------------------------------------------- demote and delete

    void convert_waypoint_to_trackpoint()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->testo = QStringLiteral("bivio");
        db[2]->road_type_out = 4;
        load(std::move(db));
        selected = 2.0;
        run("T");
        QTRY_VERIFY(w->file_modificato_flag());
        // Point 2 loses its number and the finish moves up from 3 to 2. The note text and the
        // outgoing road stay on the point, as the next checks show.
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 0, 0, 2}));
        QCOMPARE(copies(w->database_traccia()), (std::vector<int>{1, -1, -1, -1, 2}));
        QCOMPARE(w->database_traccia()[2]->testo, QString("bivio"));
        QCOMPARE(jsonutil::as_int_or_zero(w->database_traccia()[2]->road_type_out), 4);
        QCOMPARE(w->note_totali(), 2);
        QCOMPARE(w->ui().lbl_note->text(), QString("2"));
        // Only the notes on the two ends are left, and T needs one between them.
        QVERIFY(!w->ui().act_wp_to_tp->isEnabled());
        QCOMPARE(status(), status_line("Trasformato waypoint in trackpoint (idx 2)"));
        QTRY_COMPARE(w->note_list().rows_by_num().size(), size_t(2));
    }

    void delete_the_only_middle_waypoint()
    {
        TrackStore db = track(5, {0, 2, 4});
        // The outgoing roads 1, 2 and 3 differ, so each incoming road found after the deletion
        // shows which point it was taken from.
        db[0]->road_type_out = 1;
        db[1]->road_type_out = 2;
        db[2]->road_type_out = 3;
        db[4]->road_type_in = 3;
        load(std::move(db));
        // Kept so the deleted point can be looked for by identity, since the indices behind it
        // have shifted.
        const TrackPointPtr gone = w->database_traccia()[2];
        selected = 2.0;
        // The answer is queued before the command starts, because the question comes up later,
        // while the test is already waiting.
        fakes.prompter->answers.push_back(QMessageBox::Yes);
        run("Del");

        QTRY_COMPARE(w->database_traccia().size(), size_t(4));
        QCOMPARE(fakes.prompter->last("question")->title, QString("Conferma"));
        QCOMPARE(fakes.prompter->last("question")->text, QString("Vuoi davvero cancellare il punto selezionato?"));
        QCOMPARE(fakes.prompter->last("question")->def, QMessageBox::NoButton);  // the toolkit's default
        for (const auto &p : w->database_traccia())
            QVERIFY(p != gone);
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 0, 2}));
        // The point after the gap continues the road before it; the finish takes the start's OUT.
        QCOMPARE(road_in(w->database_traccia()), (std::vector<int>{0, 0, 2, 1}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(w->database_traccia()[size_t(i)]->indice, i);
        QCOMPARE(w->note_totali(), 2);
        QCOMPARE(w->num_punti_traccia(), 4);
        QCOMPARE(w->km_totali(), geo::track_length_km(w->database_traccia()));
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(status(), status_line("Cancellato punto 2"));
        QTRY_COMPARE(w->note_list().rows_by_num().size(), size_t(2));
        QCOMPARE(w->note_list().idx_by_num().at(1), 0);
        QCOMPARE(w->note_list().idx_by_num().at(2), 3);
    }

    void delete_makes_the_ends_waypoints()
    {
        // A roadbook without notes on its end points.
        load(track(5, {2}));
        selected = 1.0;
        fakes.prompter->answers.push_back(QMessageBox::Yes);
        run("Del");
        QTRY_COMPARE(w->database_traccia().size(), size_t(4));
        // Deleting plain point 1 moves the only note from index 2 to index 1. The start and the
        // finish then become waypoints, which makes that note number 2 between 1 and 3.
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 2, 0, 3}));
        QCOMPARE(copies(w->database_traccia()), (std::vector<int>{1, 2, -1, 3}));
        QCOMPARE(w->note_totali(), 3);
    }

    void delete_answered_no_changes_nothing()
    {
        TrackStore db = track(5, {0, 2, 4});
        // Point 1 goes out on road 2 while point 3 comes in on road 1. Deleting point 2 would join
        // them and change that 1 to 2, so the snapshot would show roads relinked in spite of the
        // answer No.
        db[1]->road_type_out = 2;
        db[3]->road_type_in = 1;
        load(std::move(db));
        const Snapshot before(w->database_traccia());
        selected = 2.0;
        fakes.prompter->answers.push_back(QMessageBox::No);
        run("Del");
        QTRY_COMPARE(fakes.prompter->count("question"), 1);
        QTest::qWait(50);
        QVERIFY(Snapshot(w->database_traccia()) == before);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(!fakes.map->ran("window.loadTrack("));
    }

    // ------------------------------------------------------------------- move mode

    void move_mode_moves_the_point_selected_at_arrival()
    {
        load(track(3, {0, 2}));
        selected = 1.0;
        run("M");
        QTRY_VERIFY(w->map_controller().move_mode_active());
        QCOMPARE(status(), QString("Modalità Muovi punto attiva — clicca nuova posizione o premi Invio per annullare."));
        QVERIFY(fakes.map->ran("window.moveModeStart()"));

        // Polls go on while the page has no target, and past a target it cannot read.
        QTRY_VERIFY(count_scripts("readMoveTarget") >= 2);
        move_target = QStringLiteral("[8.5]");
        // The fake goes on offering the unreadable "[8.5]". Two further polls show that the mode
        // survives such a reply and asks again.
        const int polls = count_scripts("readMoveTarget");
        QTRY_VERIFY(count_scripts("readMoveTarget") >= polls + 2);
        QVERIFY(w->map_controller().move_mode_active());
        QVERIFY(!w->file_modificato_flag());

        selected = 2.0;  // the user picks another point before clicking the target
        move_target = QStringLiteral("[8.5,46.5]");
        QTRY_VERIFY(!w->map_controller().move_mode_active());
        // The target text puts longitude first, so "[8.5,46.5]" becomes latitude 46.5 and
        // longitude 8.5.
        QCOMPARE(w->database_traccia()[2]->lat_trackpoint, 46.5);
        QCOMPARE(w->database_traccia()[2]->lon_trackpoint, 8.5);
        QCOMPARE(w->database_traccia()[1]->lat_trackpoint, 45.001);
        QVERIFY(w->file_modificato_flag());
        QCOMPARE(w->km_totali(), geo::track_length_km(w->database_traccia()));
        QVERIFY(fakes.map->ran("window.clearMoveTarget && window.clearMoveTarget()"));
        QVERIFY(fakes.map->ran("window.moveModeStop && window.moveModeStop()"));
        QTRY_VERIFY(fakes.map->ran("window.updateTrack(2,1,[{\"lat\":46.5,\"lon\":8.5,\"flag\":true}])"));
        QVERIFY(!fakes.map->ran("window.loadTrack("));
        QCOMPARE(status(), status_line("Spostato punto 2"));
        QVERIFY(w->map_controller().move_timer() == nullptr);
        QVERIFY(w->map_controller().move_exit_shortcut() == nullptr);

        // The fake still offers a target, so a poll timer that had outlived the mode would raise
        // this count during the wait.
        const int after = count_scripts("readMoveTarget");
        QTest::qWait(400);
        QCOMPARE(count_scripts("readMoveTarget"), after);
    }

    void move_mode_return_leaves_without_change()
    {
        load(track(3, {0, 2}));
        const Snapshot before(w->database_traccia());
        w->show();
        // The Return key is a shortcut that exists only during move mode, and shortcuts work only
        // in an active window.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        selected = 1.0;
        run("M");
        QTRY_VERIFY(w->map_controller().move_mode_active());
        QTRY_VERIFY(count_scripts("readMoveTarget") >= 1);

        QTest::keyClick(w.get(), Qt::Key_Return);
        QVERIFY(!w->map_controller().move_mode_active());
        QCOMPARE(status(), QString());
        QVERIFY(fakes.map->ran("window.moveModeStop && window.moveModeStop()"));
        QVERIFY(fakes.map->ran("setData({type:'FeatureCollection',features:[]})"));

        // A target clicked afterwards, even one already in flight, is not applied.
        move_target = QStringLiteral("[8.5,46.5]");
        QTest::qWait(400);
        QVERIFY(Snapshot(w->database_traccia()) == before);
        QVERIFY(!w->file_modificato_flag());
    }

    void move_target_in_flight_when_the_mode_ends_is_dropped()
    {
        load(track(3, {0, 2}));
        const Snapshot before(w->database_traccia());
        selected = 1.0;
        run("M");
        QTRY_VERIFY(w->map_controller().move_mode_active());
        // With the timer stopped, the call to _move_poll() below is the only new poll, and the
        // reply under test can be told from any later one.
        w->map_controller().move_timer()->stop();
        move_target = QStringLiteral("[8.5,46.5]");
        w->_move_poll();            // the page's answer is on its way
        w->termina_muovi_punto();   // Return pressed before it lands
        // Long enough for the reply to arrive after the mode has ended, when it must be ignored.
        QTest::qWait(200);
        QVERIFY(Snapshot(w->database_traccia()) == before);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(!w->map_controller().move_mode_active());
    }

    void move_mode_left_by_another_command()
    {
        load(track(3, {0, 2}));
        selected = 1.0;
        run("M");
        QTRY_VERIFY(w->map_controller().move_mode_active());
        // With nothing selected, A can only end in its own hint on the status line, which shows
        // that it ran after closing move mode.
        selected.reset();
        run("A");
        QVERIFY(!w->map_controller().move_mode_active());
        QVERIFY(w->map_controller().move_timer() == nullptr);
        QTRY_COMPARE(status(), status_line("Seleziona un punto e evidenzialo (giallo) e riprova: A"));
    }

    // ------------------------------------------------------------------- reduction

    void reduction_refused_while_modified()
    {
        load(track(4, {0, 3}));  // a zigzag: nothing to reduce at 10 m either
        documents::modify(w->document());
        const Snapshot before(w->database_traccia());
        w->riduci_punti_rdp(10.0);
        QVERIFY(fakes.prompter->last("warning") != nullptr);
        QCOMPARE(fakes.prompter->last("warning")->title, QString("Operazione non consentita"));
        QCOMPARE(fakes.prompter->last("warning")->text,
                 QString("Il file è stato modificato. Salva o ricarica prima di ridurre i punti."));
        QVERIFY(Snapshot(w->database_traccia()) == before);
        // The refusal must come before the points are examined. This track has nothing to reduce,
        // so examining it would have produced the "Nessun punto" line instead.
        QVERIFY(!status().startsWith("Nessun punto"));
    }

    void reduction_with_nothing_to_reduce()
    {
        load(track(4, {0, 3}));
        const Snapshot before(w->database_traccia());
        // Both inner points lie beyond 10 m: point 1 is about 26 m off the line from 0 to 3, and
        // point 2 about 39 m off the line from 1 to 3. So both are kept.
        w->riduci_punti_rdp(10.0);
        QCOMPARE(status(), QString("Nessun punto da ridurre: già ottimizzata: giro (4 punti)"));
        QVERIFY(Snapshot(w->database_traccia()) == before);
        QVERIFY(!w->file_modificato_flag());
        QVERIFY(fakes.prompter->calls.empty());
    }

    void reduction_replaces_the_store_and_resets_waypoints()
    {
        // A V of seven points with four notes, as after opening a roadbook: only the tip is kept.
        TrackStore db = track(7, {0, 2, 4, 6});
        // Longitude climbs to 7.003 at point 3 and falls back: point 5 gets 6 - 5 = 1, so 7.001.
        // The points on each leg lie on a straight line and can go, even those with notes on 2 and
        // 4.
        for (int i = 0; i < 7; ++i)
            db[size_t(i)]->lon_trackpoint = 7.0 + (i <= 3 ? i : 6 - i) * 0.001;
        db[6]->testo = QStringLiteral("arrivo");
        load(std::move(db));
        // Handles taken before the reduction, to check that the surviving points are the same
        // objects and not copies.
        const TrackPointPtr first = w->database_traccia()[0], kept = w->database_traccia()[3],
                            last = w->database_traccia()[6];
        QCOMPARE(w->note_list().rows_by_num().size(), size_t(4));

        w->ui().act_riduci_punti_rdp->trigger();
        // No waiting here: the reduction asks the page nothing and is finished when trigger()
        // returns.
        QCOMPARE(w->database_traccia(), (TrackStore{first, kept, last}));
        QCOMPARE(numbers(w->database_traccia()), (std::vector<int>{1, 0, 2}));
        QVERIFY(kept->waypoint.is_null());
        QCOMPARE(last->testo, QString("arrivo"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(w->database_traccia()[size_t(i)]->indice, i);
        QVERIFY(w->file_modificato_flag());
        QVERIFY(!w->ui().act_riduci_punti_rdp->isEnabled());
        QCOMPARE(w->num_punti_traccia(), 3);
        QCOMPARE(w->note_totali(), 2);
        QCOMPARE(w->ui().lbl_note->text(), QString("2"));
        QCOMPARE(w->km_totali(), geo::track_length_km(w->database_traccia()));
        QCOMPARE(w->note_list().rows_by_num().size(), size_t(2));
        QVERIFY(fakes.map->ran("window.loadTrack("));
        // Unlike the point commands, which send only the changed points, a reduction sends the
        // whole track and recentres the map.
        QVERIFY(fakes.map->ran(mapbridge::RECENTER_SCRIPT));
        QCOMPARE(status(), status_line("Ridotti i punti (RDP=10.0 m)"));
    }

    // ------------------------------------------------------------------- shortcuts

    void single_keys_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focus");  // map, canvas, title
        QTest::addColumn<bool>("triggers");
        // Six keys with three places for the focus make eighteen rows. In the title field the key
        // must edit the text and leave the action alone.
        const std::pair<const char *, int> keys[] = {
            {"act_aggiungi_waypoint", Qt::Key_W}, {"act_muovi_punto", Qt::Key_M},
            {"act_aggiungi_intermedio", Qt::Key_A}, {"act_aggiungi_su_linea", Qt::Key_L},
            {"act_wp_to_tp", Qt::Key_T}, {"act_cancella_punto", Qt::Key_Delete}};
        for (const auto &[act, key] : keys) {
            for (const char *focus : {"map", "canvas", "title"})
                QTest::newRow(qPrintable(QString("%1 %2").arg(act, focus)))
                    << QString(act) << key << QString(focus) << (QString(focus) != "title");
        }
    }

    void single_keys()
    {
        QFETCH(QString, action);
        QFETCH(int, key);
        QFETCH(QString, focus);
        QFETCH(bool, triggers);
        // A note between the two ends is needed for T to be enabled, and a disabled action would
        // not answer its key.
        load(track(5, {0, 2, 4}));
        w->ui().title_edit->setText(QStringLiteral("Giro"));
        // Puts the cursor before the "G", so that Delete has a character to remove. At the end of
        // the text it would change nothing and the last check would fail.
        w->ui().title_edit->setCursorPosition(0);
        w->show();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QWidget *target = nullptr;
        if (focus == "map")
            target = w->ui().web;
        else if (focus == "title")
            target = w->ui().title_edit;
        else
            target = w->note_list().rows_by_num().at(2)->canvasB();
        QVERIFY(target);
        target->setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        // The web view and other composite widgets may hand the focus to a child or a proxy. The
        // key must go to the widget that really holds it, as a user's key press does.
        QWidget *receiver = QApplication::focusWidget();
        QVERIFY(receiver == target || target->isAncestorOf(receiver) || target->focusProxy() == receiver);

        QAction *a = action_named(*w, action);
        QVERIFY(a->isEnabled());
        QSignalSpy spy(a, &QAction::triggered);
        QTest::keyClick(receiver, Qt::Key(key));
        QCOMPARE(spy.count(), triggers ? 1 : 0);
        if (focus == "title")
            QVERIFY(w->ui().title_edit->text() != QStringLiteral("Giro"));  // the field took the key
    }
};

// Supplies main() with the QApplication that widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestPointCommands)
#include "tst_point_commands_widgets.moc"
