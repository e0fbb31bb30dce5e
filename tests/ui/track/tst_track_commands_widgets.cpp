// The track commands over a bare document and a map controller on a fake page, no main window:
// what they ask of the window is the hooks. One window test at the end checks the wiring.
#include "ui/track/track_commands.h"

#include "app/added_texts.h"
#include "shell/main_window.h"
#include "support/actions.h"
#include "support/fake_seams.h"
#include "support/point_refusals.h"
#include "support/track_fixtures.h"
#include "track/gpx.h"
#include "track/store.h"
#include "ui/diagram/note_selection.h"
#include "ui/map/map_controller.h"

#include <QAction>
#include <QFile>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <cmath>

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

constexpr double kEarthKm = 6371.0;
constexpr double kDegToRad = M_PI / 180.0;

// n points going north from (45, 7), 0.001 degrees apart, zigzagging east by 0.0005.
TrackStore zigzag(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + (i % 2) * 0.0005}; });
}

// Waypoint numbers along the store, 0 for a plain point.
std::vector<int> numbers(const TrackStore &db)
{
    std::vector<int> out;
    for (const auto &p : db)
        out.push_back(p->is_waypoint() ? int(jsonutil::as_int_or_zero(p->waypoint_nota)) : 0);
    return out;
}

// Deep copies of the records, to tell a refused command from one that changed a field.
struct Copy {
    TrackStore order;
    std::vector<TrackPoint> values;
    explicit Copy(const TrackStore &db) : order(db)
    {
        for (const auto &p : db)
            values.push_back(*p);
    }
    bool same_as(const TrackStore &db) const
    {
        if (db != order)
            return false;
        for (size_t i = 0; i < db.size(); ++i)
            if (!same_record(*db[i], values[i]))
                return false;
        return true;
    }
};

// A prompter that runs `during` inside the question, as the modal box's event loop would let
// anything else run.
class AskingPrompter : public FakePrompter {
public:
    std::function<void()> during;
    QMessageBox::StandardButton question(QWidget *w, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons b, QMessageBox::StandardButton def,
                                         QMessageBox::Icon icon) override
    {
        if (during)
            during();
        return FakePrompter::question(w, title, text, b, def, icon);
    }
};

QString undo_text(const char *key, const I18nArgs &args = {})
{
    return i18n::added(QStringLiteral("en"), QString::fromLatin1(key), args);
}

// A GPX file of `n` points along the meridian 7°E, `step` degrees of latitude apart.
QString write_meridian_gpx(const QString &path, int n, double step)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><gpx xmlns=\"http://www.topografix.com/GPX/1/1\" "
                                  "version=\"1.1\"><trk><trkseg>");
    for (int i = 0; i < n; ++i)
        text += QStringLiteral("<trkpt lat=\"%1\" lon=\"7\"/>").arg(QString::number(45.0 + i * step, 'f', 6));
    text += QStringLiteral("</trkseg></trk></gpx>");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0)
        return {};
    return path;
}

} // namespace

class TestTrackCommands : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::shared_ptr<AskingPrompter> prompter;
    std::unique_ptr<RoadbookDocument> doc;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<NoteSelection> selection;
    MapController *map = nullptr;
    QStatusBar *bar = nullptr;
    TrackCommands *cmds = nullptr;
    std::optional<double> selected;
    QVariant cursor;

    // What the hooks were asked, in order: "status:<action>", "result:<idx or ->", "menus",
    // "km:<text>", "notes:<n>", "new:<title>", "send", "rebuild:<work or ->", "highlight",
    // "commit", "save?", "unselect", and the prompter's "ask:<title>" from inside a question.
    QStringList events;
    bool save_answer = true;
    int closed_at_question = -1;   // progress dialogs closed when the reduction was offered

    void make(TrackStore db, const QString &name = QStringLiteral("giro"))
    {
        fakes = FakeSeams();
        prompter = std::make_shared<AskingPrompter>();
        doc = std::make_unique<RoadbookDocument>();
        window = std::make_unique<QWidget>();
        selection = std::make_unique<NoteSelection>();
        map = new MapController(window.get());
        map->set_page(fakes.map);
        bar = new QStatusBar(window.get());
        events.clear();
        selected.reset();
        cursor = QVariant();
        save_answer = true;
        closed_at_question = -1;
        fakes.map->responder = [this](const QString &s) -> QVariant {
            if (s.contains("readCursorLngLat"))
                return cursor;
            if (s.contains("selected-point") && !s.contains("setData"))
                return selected ? QVariant(*selected) : QVariant();
            return QVariant();
        };
        TrackCommands::Hooks h;
        h.commit_open_text = [this] { events << "commit"; };
        h.save_question = [this] {
            events << "save?";
            return save_answer;
        };
        h.language = [] { return QStringLiteral("en"); };
        h.status = [this](const QString &a) {
            events << "status:" + a;
            bar->showMessage(a);
        };
        h.menus = [this] { events << "menus"; };
        h.show_km = [this](const QString &km) { events << "km:" + km; };
        h.show_notes = [this](int n) { events << QStringLiteral("notes:%1").arg(n); };
        h.new_track = [this](const QString &t) { events << "new:" + t; };
        h.send_track = [this] { events << "send"; };
        h.rebuild_notes = [this](LongWork *work) {
            if (work)
                work->step(1, 1, [] { return QStringLiteral("row"); });
            events << (work ? "rebuild:work" : "rebuild:-");
        };
        h.highlight_selected_note = [this] { events << "highlight"; };
        h.show_edit_result = [this](std::optional<int> idx) {
            events << (idx ? QStringLiteral("result:%1").arg(*idx) : QStringLiteral("result:-"));
        };
        h.clear_vector_selection = [this] { events << "unselect"; };
        prompter->during = [this] {
            events << "ask";
            closed_at_question = fakes.progress->closed;
        };
        cmds = new TrackCommands(window.get(), *doc, *map, *selection, *bar, prompter, fakes.progress, std::move(h));
        const int notes = store::count_waypoints(db);
        doc->start_new(std::move(db), name, name, notes);
    }

    QStringList matching(const QString &prefix) const
    {
        QStringList out;
        for (const auto &e : events)
            if (e.startsWith(prefix))
                out << e;
        return out;
    }

    void run(const QString &command)
    {
        static const std::map<QString, void (TrackCommands::*)()> ops = {
            {"W", &TrackCommands::aggiungi_waypoint}, {"M", &TrackCommands::muovi_punto},
            {"A", &TrackCommands::aggiungi_punto_intermedio}, {"L", &TrackCommands::aggiungi_punto_su_linea},
            {"T", &TrackCommands::trasforma_waypoint_in_trackpoint}, {"Del", &TrackCommands::cancella_punto}};
        (cmds->*ops.at(command))();
    }

private slots:
    void initTestCase() { isolate_user_settings(); }

    void cleanup()
    {
        window.reset();
        doc.reset();
    }

    // ------------------------------------------------------------------- point commands

    // A refused command says why in the way its menu entry always has, and leaves the
    // document without a step.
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
        make(zigzag(points, wps));
        if (selection.isValid())
            selected = selection.toDouble();
        const Copy before(doc->database_traccia());

        run(command);
        if (kind == "status") {
            QTRY_COMPARE(matching("status:").value(0), "status:" + text);
        } else {
            QTRY_VERIFY(prompter->last(kind) != nullptr);
            QCOMPARE(prompter->last(kind)->title, title);
            QCOMPARE(prompter->last(kind)->text, text);
        }
        QTest::qWait(50);
        QCOMPARE(matching("status:").size(), kind == "status" ? 1 : 0);
        QVERIFY(before.same_as(doc->database_traccia()));
        QCOMPARE(doc->undo_stack().count(), 0);
        QVERIFY(matching("result:").isEmpty());
        QVERIFY(!map->move_mode_active());
        QCOMPARE(prompter->count("question"), 0);
    }

    // Each edit is one step named after it; the status line says what was done, and the views
    // are given the result only after the event that asked for it.
    void edits_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<std::vector<int>>("wps");
        QTest::addColumn<double>("sel");
        QTest::addColumn<std::vector<int>>("after");    // waypoint numbers after the edit
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("result");            // the row scrolled to, or "-"
        QTest::addColumn<int>("notes");                 // the label's count, -1: not shown
        const std::vector<int> ends{0, 4}, three{0, 2, 4};
        QTest::newRow("W") << "W" << ends << 2.0 << std::vector<int>{1, 0, 2, 0, 3}
            << undo_text("undo.cmd.add_wp", {{"idx", 2}}) << "Aggiunto waypoint sul punto 2" << "2" << 3;
        QTest::newRow("W truncates the selection") << "W" << ends << 3.99 << std::vector<int>{1, 0, 0, 2, 3}
            << undo_text("undo.cmd.add_wp", {{"idx", 3}}) << "Aggiunto waypoint sul punto 3" << "3" << 3;
        QTest::newRow("A") << "A" << ends << 1.0 << std::vector<int>{1, 0, 0, 0, 0, 2}
            << undo_text("undo.cmd.add_mid_pt", {{"a", 1}, {"b", 2}}) << "Inserito punto intermedio tra 1 e 2"
            << "-" << -1;
        QTest::newRow("L") << "L" << ends << 0.0 << std::vector<int>{1, 0, 0, 0, 0, 2}
            << undo_text("undo.cmd.add_on_line", {{"k", 2}}) << "Inserito punto su linea dopo segmento 2"
            << "-" << -1;
        QTest::newRow("T") << "T" << three << 2.0 << std::vector<int>{1, 0, 0, 0, 2}
            << undo_text("undo.cmd.wp_to_tp", {{"idx", 2}}) << "Trasformato waypoint in trackpoint (idx 2)"
            << "-" << 2;
        QTest::newRow("Del") << "Del" << three << 2.0 << std::vector<int>{1, 0, 0, 2}
            << undo_text("undo.cmd.del_pt", {{"idx", 2}}) << "Cancellato punto 2" << "-" << 2;
    }

    void edits()
    {
        QFETCH(QString, command);
        QFETCH(std::vector<int>, wps);
        QFETCH(double, sel);
        QFETCH(std::vector<int>, after);
        QFETCH(QString, step);
        QFETCH(QString, action);
        QFETCH(QString, result);
        QFETCH(int, notes);
        make(zigzag(5, wps));
        selected = sel;
        // Halfway between points 2 and 3, where no other segment comes as near.
        const TrackPoint &p2 = *doc->database_traccia()[2], &p3 = *doc->database_traccia()[3];
        const double mid_lat = (p2.lat_trackpoint + p3.lat_trackpoint) / 2, mid_lon = (p2.lon_trackpoint + p3.lon_trackpoint) / 2;
        cursor = QString::fromStdString(Json::array({mid_lon, mid_lat}).dump());
        prompter->answers.push_back(QMessageBox::Yes);

        run(command);
        QTRY_COMPARE(matching("result:"), QStringList{"result:" + result});
        // The views are given the result after the command has said what it did.
        QVERIFY(events.indexOf("status:" + action) >= 0);
        QVERIFY(events.indexOf("status:" + action) < events.indexOf("result:" + result));
        QCOMPARE(numbers(doc->database_traccia()), after);
        QCOMPARE(doc->undo_stack().count(), 1);
        QCOMPARE(doc->undo_stack().text(0), step);
        QVERIFY(doc->file_modificato_flag());
        QVERIFY(events.contains("menus"));
        QCOMPARE(matching("notes:"), notes < 0 ? QStringList() : QStringList{QStringLiteral("notes:%1").arg(notes)});
        if (command == "W") {
            // The new note is the one in focus and the one added last.
            const int num = after[size_t(std::trunc(sel))];
            QCOMPARE(selection->current_note(), std::optional<int>(num));
            QCOMPARE(selection->recent_note(), std::optional<int>(num));
            QCOMPARE(events.first(), QString("unselect"));
        }
        if (command == "A") {
            QCOMPARE(doc->database_traccia()[2]->lat_trackpoint, (45.001 + 45.002) / 2);
            QCOMPARE(doc->database_traccia()[2]->lon_trackpoint, (7.0005 + 7.0) / 2);
        }
        if (command == "L") {
            QCOMPARE(doc->database_traccia()[3]->lat_trackpoint, mid_lat);
            QCOMPARE(doc->database_traccia()[3]->lon_trackpoint, mid_lon);
        }
    }

    // The question runs an event loop: what happened meanwhile decides whether the point the
    // user was asked about is still there to delete.
    void delete_asks_about_the_point_it_deletes_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::addColumn<int>("points");   // after the command
        QTest::addColumn<bool>("deleted"); // the point asked about is gone
        QTest::newRow("nothing") << "nothing" << 4 << true;
        QTest::newRow("a point inserted before it") << "insert" << 6 << false;
        QTest::newRow("the point before it deleted") << "delete" << 4 << false;
        QTest::newRow("the window closed") << "close" << 5 << false;
    }

    void delete_asks_about_the_point_it_deletes()
    {
        QFETCH(QString, meanwhile);
        QFETCH(int, points);
        QFETCH(bool, deleted);
        make(zigzag(5, {0, 2, 4}));
        const TrackPointPtr asked = doc->database_traccia()[2];
        selected = 2.0;
        prompter->answers.push_back(QMessageBox::Yes);
        prompter->during = [this, meanwhile] {
            if (meanwhile == "insert") {
                auto p = std::make_shared<TrackPoint>(*doc->database_traccia()[0]);
                p->waypoint_nota = Json();
                p->waypoint = Json();
                doc->insert_point(1, p, QStringLiteral("insert"));
            } else if (meanwhile == "delete") {
                doc->delete_point(1, QStringLiteral("delete"));
            } else if (meanwhile == "close") {
                window.reset();   // the commands, the map and the status bar with it
                cmds = nullptr, map = nullptr, bar = nullptr;
            }
        };
        run("Del");
        QTRY_COMPARE(prompter->count("question"), 1);
        QTest::qWait(50);
        QCOMPARE(int(doc->database_traccia().size()), points);
        const bool present = std::find(doc->database_traccia().begin(), doc->database_traccia().end(), asked)
            != doc->database_traccia().end();
        QCOMPARE(!present, deleted);
        QCOMPARE(events.contains("status:Cancellato punto 2"), deleted);
    }

    // The target clicked in move mode moves the point selected at its arrival; a selection
    // that names no point leaves the mode waiting.
    void move_target_data()
    {
        QTest::addColumn<QVariant>("sel");
        QTest::addColumn<int>("moved");   // -1: none
        QTest::newRow("nothing selected") << QVariant() << -1;
        QTest::newRow("negative") << QVariant(-1.0) << -1;
        QTest::newRow("past the end") << QVariant(5.0) << -1;
        QTest::newRow("beyond the int range") << QVariant(1e300) << -1;
        QTest::newRow("a fraction, truncated") << QVariant(1.9) << 1;
        QTest::newRow("the last") << QVariant(4.0) << 4;
    }

    void move_target()
    {
        QFETCH(QVariant, sel);
        QFETCH(int, moved);
        make(zigzag(5, {0, 4}));
        const Copy before(doc->database_traccia());
        selected = 0.0;
        cmds->muovi_punto();
        QTRY_VERIFY(map->move_mode_active());
        map->move_timer()->stop();
        const QString waiting = bar->currentMessage();
        QVERIFY(waiting.startsWith(QStringLiteral("Modalità Muovi punto attiva")));

        const std::optional<double> s = sel.isValid() ? std::optional<double>(sel.toDouble()) : std::nullopt;
        QCOMPARE(cmds->_move_point_to(s, 46.5, 8.5), moved >= 0);
        if (moved < 0) {
            QVERIFY(map->move_mode_active());
            QCOMPARE(bar->currentMessage(), waiting);
            QVERIFY(before.same_as(doc->database_traccia()));
            QCOMPARE(doc->undo_stack().count(), 0);
            return;
        }
        QVERIFY(!map->move_mode_active());
        for (int i = 0; i < 5; ++i) {
            const TrackPoint &p = *doc->database_traccia()[size_t(i)];
            QCOMPARE(p.lat_trackpoint, i == moved ? 46.5 : before.values[size_t(i)].lat_trackpoint);
            QCOMPARE(p.lon_trackpoint, i == moved ? 8.5 : before.values[size_t(i)].lon_trackpoint);
        }
        QCOMPARE(doc->undo_stack().text(0), undo_text("undo.cmd.move_pt", {{"idx", moved}}));
        QCOMPARE(bar->currentMessage(), QStringLiteral("Spostato punto %1").arg(moved));
        QVERIFY(fakes.map->ran("window.clearMoveTarget && window.clearMoveTarget()"));
        QTRY_COMPARE(matching("result:"), QStringList{"result:-"});
    }

    // A command whose page answer comes after the commands are gone (the window closed) does nothing.
    void answer_after_the_commands_are_gone_does_nothing()
    {
        make(zigzag(5, {0, 4}));
        selected = 2.0;
        cmds->aggiungi_waypoint();
        delete cmds;   // the answer is on its way
        cmds = nullptr;
        QTRY_VERIFY(fakes.map->ran("selected-point"));
        QTest::qWait(100);
        QCOMPARE(numbers(doc->database_traccia()), (std::vector<int>{1, 0, 0, 0, 2}));
        QCOMPARE(doc->undo_stack().count(), 0);
        QVERIFY(prompter->calls.empty());
        QVERIFY(matching("status:").isEmpty());
    }

    // ------------------------------------------------------------------- track commands

    // A load puts the file's track in a new document and offers the reduction once the note
    // list (and its progress) is done; Yes reduces it as one step, No keeps every point.
    void load_then_offer_the_reduction_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("No") << false;
        QTest::newRow("Yes") << true;
    }

    void load_then_offer_the_reduction()
    {
        QFETCH(bool, reduce);
        QTemporaryDir tmp;
        // Seven points in a straight line along a meridian: a reduction keeps the two ends.
        const QString file = write_meridian_gpx(tmp.filePath(QStringLiteral("dritto.gpx")), 7, 0.001);
        QVERIFY(!file.isEmpty());
        make(zigzag(3, {0, 2}));
        doc->delete_point(1, QStringLiteral("an edit the load must ask about"));
        fakes.progress->ms_per_reading = 5000;   // the load lasts: its progress shows
        prompter->files.push_back(file);
        prompter->answers.push_back(reduce ? QMessageBox::Yes : QMessageBox::No);
        events.clear();

        cmds->carica_gpx();
        QCOMPARE(events.value(0), QString("commit"));
        QCOMPARE(events.value(1), QString("save?"));
        QCOMPARE(prompter->last("open_file")->title, QString("Seleziona un file GPX"));
        QCOMPARE(events.filter("new:"), QStringList{"new:dritto"});
        QCOMPARE(doc->nome_file_gpx(), QString("dritto"));
        // The note list is built under the load's progress, which ends before the question.
        QVERIFY(events.indexOf("rebuild:work") >= 0);
        QVERIFY(events.indexOf("rebuild:work") < events.indexOf("ask"));
        QCOMPARE(int(fakes.progress->opened.size()), 1);
        QCOMPARE(closed_at_question, 1);
        QCOMPARE(prompter->last("question")->text, QString("Hai caricato 7 punti, vuoi provare a ridurli?"));
        // Along a meridian the great-circle distance is the radius times the latitude step.
        const double km_all = kEarthKm * 6 * 0.001 * kDegToRad;
        QCOMPARE(events.filter("km:").value(0), "km:" + QString::number(km_all, 'f', 2));
        QCOMPARE(events.filter("notes:").value(0), QString("notes:2"));

        if (!reduce) {
            QCOMPARE(int(doc->database_traccia().size()), 7);
            QCOMPARE(doc->undo_stack().count(), 0);
            QVERIFY(!doc->file_modificato_flag());
            QCOMPARE(events.last(), QString("status:Caricata traccia GPX"));
            return;
        }
        QCOMPARE(int(doc->database_traccia().size()), 2);
        QCOMPARE(numbers(doc->database_traccia()), (std::vector<int>{1, 2}));
        QCOMPARE(doc->undo_stack().count(), 1);
        QCOMPARE(doc->undo_stack().text(0), undo_text("undo.cmd.reduce", {{"m", "10.0"}}));
        QVERIFY(doc->file_modificato_flag());
        QCOMPARE(events.filter("rebuild:"), (QStringList{"rebuild:work", "rebuild:-"}));
        QVERIFY(events.contains("status:Ridotti i punti (RDP=10.0 m)"));
    }

    // A changed document is saved first, or the load goes no further.
    void load_stops_when_the_changes_are_kept()
    {
        make(zigzag(5, {0, 4}));
        doc->delete_point(1, QStringLiteral("edit"));
        const Copy before(doc->database_traccia());
        save_answer = false;
        events.clear();
        cmds->carica_gpx(QStringLiteral(QV_TEST_DATA_DIR "/gpx/two_segments.gpx"));
        QCOMPARE(events, (QStringList{"commit", "save?"}));
        QVERIFY(before.same_as(doc->database_traccia()));
        QVERIFY(doc->file_modificato_flag());
        QCOMPARE(doc->undo_stack().count(), 1);
        QVERIFY(prompter->calls.empty());
    }

    // Inversion is allowed with only the start and finish notes: the same records in the other
    // order, the new first point numbered 1.
    void invert_data()
    {
        QTest::addColumn<std::vector<int>>("wps");
        QTest::addColumn<bool>("inverted");
        QTest::newRow("start and finish") << std::vector<int>{0, 4} << true;
        QTest::newRow("three notes") << std::vector<int>{0, 2, 4} << false;
    }

    void invert()
    {
        QFETCH(std::vector<int>, wps);
        QFETCH(bool, inverted);
        make(zigzag(5, wps));
        const Copy before(doc->database_traccia());
        events.clear();
        cmds->inverti_gpx();
        if (!inverted) {
            QCOMPARE(prompter->last("warning")->title, QString("Operazione non consentita"));
            QCOMPARE(prompter->last("warning")->text,
                     QString("Puoi invertire solo se esistono le sole due note iniziali/finali."));
            QVERIFY(before.same_as(doc->database_traccia()));
            QCOMPARE(doc->undo_stack().count(), 0);
            QVERIFY(!events.contains("send"));
            return;
        }
        QCOMPARE(doc->database_traccia(), (TrackStore(before.order.rbegin(), before.order.rend())));
        QCOMPARE(numbers(doc->database_traccia()), (std::vector<int>{1, 0, 0, 0, 2}));
        for (int i = 0; i < 5; ++i)
            QCOMPARE(doc->database_traccia()[size_t(i)]->indice, i);
        QCOMPARE(doc->undo_stack().text(0), undo_text("undo.cmd.invert"));
        QVERIFY(events.contains("send"));
        QVERIFY(fakes.map->ran("recenterFirst"));
        QVERIFY(events.contains("status:Invertita la traccia"));
        QCOMPARE(events.mid(events.size() - 2), (QStringList{"rebuild:-", "highlight"}));
    }

    // The saved file reads back as the store to six decimals; the name gets ".gpx" unless it
    // has it in any case; the roadbook's modified flag is not the GPX's business.
    void save_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("without the ending") << "uscita" << "uscita.gpx";
        QTest::newRow("upper-case ending") << "uscita.GPX" << "uscita.GPX";
    }

    void save()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        QTemporaryDir tmp;
        make(zigzag(5, {0, 4}));
        doc->delete_point(1, QStringLiteral("edit"));
        prompter->files.push_back(tmp.filePath(chosen));
        cmds->salva_gpx();
        QCOMPARE(prompter->last("save_file")->text, QString("giro.gpx"));
        const gpx::ReadResult back = gpx::read_file(tmp.filePath(written));
        QVERIFY2(back.ok, qPrintable(back.error));
        QCOMPARE(back.points.size(), doc->database_traccia().size());
        for (size_t i = 0; i < back.points.size(); ++i) {
            QVERIFY(std::abs(back.points[i].lat - doc->database_traccia()[i]->lat_trackpoint) <= 5e-7);
            QVERIFY(std::abs(back.points[i].lon - doc->database_traccia()[i]->lon_trackpoint) <= 5e-7);
        }
        QVERIFY(doc->file_modificato_flag());
        QCOMPARE(events.last(), QString("status:Salvata traccia GPX"));
    }

    // ------------------------------------------------------------------- the window's wiring

    // Every entry of the Track and Edit points menus reaches its command: each answers here
    // in a way only that command does.
    void menu_entries_reach_the_commands_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("kind");   // a prompter call, or "status"
        QTest::addColumn<QString>("text");   // its title, or the status line's end
        QTest::newRow("load") << "act_load_gpx" << "open_file" << "Seleziona un file GPX";
        QTest::newRow("reduce") << "act_riduci_punti_rdp" << "status" << "Nessun punto da ridurre: già ottimizzata: giro (5 punti)";
        QTest::newRow("invert") << "act_inverti_gpx" << "status" << "Invertita la traccia";
        QTest::newRow("save") << "act_salva_gpx" << "save_file" << "Salva traccia GPX";
        QTest::newRow("W") << "act_aggiungi_waypoint" << "information" << "Selezione mancante";
        QTest::newRow("M") << "act_muovi_punto" << "information" << "Seleziona un punto";
        QTest::newRow("A") << "act_aggiungi_intermedio" << "status" << "Seleziona un punto e evidenzialo (giallo) e riprova: A";
        QTest::newRow("L") << "act_aggiungi_su_linea" << "status" << "Muovi il mouse sopra la mappa e riprova: L";
        QTest::newRow("T") << "act_wp_to_tp" << "status" << "Seleziona un waypoint (rosso) e riprova: T";
        QTest::newRow("Del") << "act_cancella_punto" << "status" << "Seleziona un punto (giallo) e riprova: Del";
    }

    void menu_entries_reach_the_commands()
    {
        QFETCH(QString, action);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        FakeSeams seams;
        MainWindow w(seams.seams());
        // A zigzag that no reduction thins at 10 m, with three notes so that T is enabled;
        // the invert row needs exactly two.
        w.document().start_new(fixtures::track(5, action == "act_inverti_gpx" ? std::vector<int>{0, 4}
                                                                              : std::vector<int>{0, 2, 4},
                                             [](int i) { return gpx::LatLon{45.0 + i * 0.001, 7.0 + (i % 2) * 0.001}; }),
                             QStringLiteral("giro"), QStringLiteral("giro"), 3);
        w.update_menu_traccia();
        QAction *a = action_named(w, action);
        QVERIFY(a->isEnabled());
        a->trigger();
        if (kind == "status") {
            QTRY_VERIFY2(w.statusBar()->currentMessage().endsWith(text), qPrintable(w.statusBar()->currentMessage()));
        } else {
            QTRY_VERIFY(seams.prompter->last(kind) != nullptr);
            QCOMPARE(seams.prompter->last(kind)->title, text);
        }
    }
};

QTEST_MAIN(TestTrackCommands)
#include "tst_track_commands_widgets.moc"
