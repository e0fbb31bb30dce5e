// The diagram toolbar and the diagram selection on a real main window: buttons, actions, messages.
#include "shell/main_window.h"
#include "diagram/toolbar_config.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

namespace {

// Points going north along a meridian, 0.01° apart; the listed positions are the waypoints.
TrackStore track(int n, const std::vector<int> &wps)
{
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.01, 7.0 + (i % 2) * 0.004}; });
}

Json branch(double x, double y, double th = 2.0)
{
    return Json{{"pivot", {0.0, 0.0}}, {"punta", {x, y}}, {"th", th}};
}

QImage image_of(const QIcon &icon, QSize size)
{
    return icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TstToolbarWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;

    void make(const QString &program_dir = QString())
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(program_dir));
    }
    // A window showing the notes of `db`; `shown` lays the rows out at their real sizes.
    void load(TrackStore db, bool shown = false)
    {
        make();
        w->database_traccia = std::move(db);
        w->database_traccia_defined = true;
        w->rebuild_notes_from_db();
        w->file_modificato_flag = false;
        if (shown) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        }
    }
    TrackPoint &note_point(int num) { return *w->database_traccia[size_t(w->_note_idx_by_num.at(num))]; }
    VectorCanvas *canvas(int num) { return w->_note_widgets_by_num.at(num)->canvasB(); }
    QString status() const { return w->statusBar()->currentMessage(); }
    // The action part of the permanent status line.
    QString action() const { return status().section(QString::fromUtf8(" \u2014 "), 2); }
    QStringList bar_order() const
    {
        QStringList keys;
        for (int i = 0; i < w->buttons_layout->count(); ++i)
            if (auto *b = qobject_cast<QToolButton *>(w->buttons_layout->itemAt(i)->widget()))
                for (const auto &kv : w->bar_buttons)
                    if (kv.second == b)
                        keys << kv.first;
        return keys;
    }

private slots:
    void initTestCase() { isolate_user_settings(); }
    void cleanup() { w.reset(); }

    // ---------------------------------------------------------------- the bar

    void builtin_bar_images_switch_while_held()
    {
        make();
        QCOMPARE(bar_order(), toolbar::builtin_keys());
        const QSize size(88, 34);
        for (const QString &key : toolbar::builtin_keys()) {
            QToolButton *b = w->bar_buttons.at(key);
            QCOMPARE(b->height(), 40);
            QCOMPARE(b->iconSize(), size);
            QVERIFY(b->autoRaise());
            QVERIFY(b->text().isEmpty());
            const QImage off(QStringLiteral(QV_PROGRAM_DIR "/Icons/BOTTONI/%1_off.png").arg(key));
            const QImage on(QStringLiteral(QV_PROGRAM_DIR "/Icons/BOTTONI/%1_on.png").arg(key));
            QCOMPARE(off.size(), size);
            QVERIFY(off != on);
            QCOMPARE(image_of(b->icon(), size), off.convertToFormat(QImage::Format_ARGB32));
            QTest::mousePress(b, Qt::LeftButton);
            QCOMPARE(image_of(b->icon(), size), on.convertToFormat(QImage::Format_ARGB32));
            QTest::mouseRelease(b, Qt::LeftButton);
            QCOMPARE(image_of(b->icon(), size), off.convertToFormat(QImage::Format_ARGB32));
        }
        QCOMPARE(w->bar_buttons.at("cap_push_button")->toolTip(), w->t("tip.insert_cap"));
    }

    void no_configuration_gives_builtin_bar()
    {
        QTemporaryDir dir;
        make(dir.path());
        QCOMPARE(bar_order(), toolbar::builtin_keys());
        // Images missing from that folder: the buttons keep their tooltips and stay usable.
        QToolButton *b = w->bar_buttons.at("off_road_type");
        QVERIFY(b->icon().isNull());
        QCOMPARE(b->toolTip(), w->t("tip.offroad"));
        QCOMPARE(b->height(), 40);
    }

    void release_runs_the_action()
    {
        make();
        QToolButton *b = w->bar_buttons.at("delete_push_button");
        QTest::mousePress(b, Qt::LeftButton);
        QVERIFY(!action().contains("delete_push_button"));
        QTest::mouseRelease(b, Qt::LeftButton);
        QCOMPARE(action(), QStringLiteral("delete_push_button"));
    }

    void configured_bar_and_unknown_key()
    {
        QTemporaryDir dir;
        QImage img(20, 10, QImage::Format_ARGB32);
        img.fill(Qt::red);
        const QString rest = dir.filePath("rest.png");
        QVERIFY(img.save(rest));
        QFile f(dir.filePath("toolbar_buttons.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"cap_push_button": {"order": 2, "tooltip": "ignored"},
                                   "my_extra_tool": {"order": 1, "off": "%1"},
                                   "text_push_button": {"position": "menu", "order": 0}})")
                    .arg(rest).toUtf8());
        f.close();
        make(dir.path());
        QCOMPARE(bar_order(), (QStringList{"my_extra_tool", "cap_push_button"}));
        QToolButton *extra = w->bar_buttons.at("my_extra_tool");
        QCOMPARE(extra->toolTip(), QStringLiteral("my extra tool"));
        QCOMPARE(w->bar_buttons.at("cap_push_button")->toolTip(), w->t("tip.insert_cap"));
        QVERIFY(!extra->icon().isNull());
        // No image for the built-in key in this folder: no picture, still a working button.
        QVERIFY(w->bar_buttons.at("cap_push_button")->icon().isNull());
        QTest::mouseClick(extra, Qt::LeftButton);
        QCOMPARE(action(), QStringLiteral("my_extra_tool"));
    }

    // ---------------------------------------------------------------- selection

    void out_selection_moves_between_notes()
    {
        load(track(6, {0, 2, 4, 5}));
        w->on_click_bivio(3);
        w->on_click_vector_out(1);
        QVERIFY(canvas(1)->is_selected);
        QVERIFY(!canvas(3)->bivio_selected);
        QVERIFY(!w->_selected_bivio);
        w->on_click_vector_out(2);
        QCOMPARE(status(), QStringLiteral("OUT su nota=2  (bivio deselezionato)"));
        QCOMPARE(w->_selected_vector_num, std::optional<int>(2));
        int marked = 0;
        for (const auto &kv : w->_note_widgets_by_num)
            marked += kv.second->canvasB()->is_selected ? 1 : 0;
        QCOMPARE(marked, 1);
        QVERIFY(canvas(2)->is_selected);
    }

    void junction_selection_moves_between_notes()
    {
        load(track(6, {0, 2, 4, 5}));
        w->on_click_bivio(4);
        QVERIFY(canvas(4)->bivio_selected);
        w->on_click_bivio(2);
        QCOMPARE(status(), QStringLiteral("Bivio selezionato su nota 2"));
        QVERIFY(canvas(2)->bivio_selected);
        QVERIFY(!canvas(4)->bivio_selected);
        QCOMPARE(w->_selected_bivio, std::optional<int>(2));
    }

    void blank_press_clears_both()
    {
        load(track(6, {0, 2, 4, 5}));
        w->_current_note_num = 3;
        w->on_click_vector_out(1);
        w->on_click_bivio(2);
        w->on_blank_canvas_click();
        QCOMPARE(status(), QStringLiteral("nota=3  out=None  bivio=None"));
        QVERIFY(!canvas(1)->is_selected);
        QVERIFY(!canvas(2)->bivio_selected);
        w->_current_note_num.reset();
        w->on_blank_canvas_click();
        QCOMPARE(status(), QStringLiteral("nota=None  out=None  bivio=None"));
    }

    void press_on_canvas_centre_selects_out()
    {
        load(track(6, {0, 2, 4, 5}));
        w->on_click_vector_out(1);
        VectorCanvas *c = canvas(3);
        QTest::mousePress(c, Qt::LeftButton, {}, QPoint(c->width() / 2, c->height() / 2));
        QCOMPARE(w->_selected_vector_num, std::optional<int>(3));
        QVERIFY(c->is_selected);
        QVERIFY(!canvas(1)->is_selected);
    }

    void toolbar_press_keeps_out_selection()
    {
        load(track(5, {0, 2, 4}), true);
        w->on_click_vector_out(2);
        QTest::mouseClick(w->bar_buttons.at("off_road_type"), Qt::LeftButton);
        QCOMPARE(note_point(2).road_type_out, Json(4));
        QCOMPARE(note_point(3).road_type_in, Json(4));
        QCOMPARE(w->_selected_vector_num, std::optional<int>(2));
        // A press elsewhere in the roadbook column ends it.
        QTest::mouseClick(w->_note_widgets_by_num.at(1)->cap_small(), Qt::LeftButton);
        QVERIFY(!w->_selected_vector_num);
        QVERIFY(!canvas(2)->is_selected);
    }

    void handlers_for_unknown_note_still_record()
    {
        load(track(4, {0, 3}));
        w->on_click_vector_out(9);
        QCOMPARE(w->_selected_vector_num, std::optional<int>(9));
        w->clear_vector_selection();
        QVERIFY(!w->_selected_vector_num);
    }

    // ---------------------------------------------------------------- road types

    void road_type_hands_over_to_next_note_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("plain_between");
        QTest::newRow("highway") << "highway_road_type" << 1 << "Tipo strada: Autostrada" << false;
        QTest::newRow("asphalt") << "asphalt_road_type" << 2 << "Tipo strada: Asfalto" << false;
        QTest::newRow("dirt") << "dirt_track_road_type" << 3 << "Tipo strada: Pista" << true;
        QTest::newRow("off-road, next is a note") << "off_road_type" << 4 << "Tipo strada: Off-road" << false;
        QTest::newRow("off-road, plain point between") << "off_road_type" << 4 << "Tipo strada: Off-road" << true;
    }
    void road_type_hands_over_to_next_note()
    {
        QFETCH(QString, key);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(bool, plain_between);
        // Note 2 at position 2; the next note at 3, or at 4 with a plain point at 3.
        load(plain_between ? track(7, {0, 2, 4, 6}) : track(7, {0, 2, 3, 6}));
        w->on_click_vector_out(2);
        w->_on_toolbar_click(key);

        QCOMPARE(action(), text);
        QCOMPARE(note_point(2).road_type_out, Json(type));
        QCOMPARE(w->database_traccia[3]->road_type_in, Json(type));
        QCOMPARE(note_point(3).road_type_in, Json(type));
        QCOMPARE(note_point(3).road_type_out, Json(0));
        QCOMPARE(note_point(2).road_type_in, Json(0));
        QCOMPARE(canvas(2)->style_out, road_type_style(type));
        QCOMPARE(canvas(3)->style_in, road_type_style(type));
        QCOMPARE(canvas(3)->style_out, road_type_style(0));
        QCOMPARE(w->current_pen_style, road_type_style(type));
        QVERIFY(w->file_modificato_flag);
        QVERIFY(canvas(2)->is_selected);
    }

    void road_type_with_nothing_selected_changes_no_note()
    {
        load(track(5, {0, 2, 4}));
        const Json before = note_point(2).road_type_out;
        w->_on_toolbar_click("dirt_track_road_type");
        QCOMPARE(action(), QStringLiteral("Tipo strada: Pista"));
        QCOMPARE(w->current_pen_style, road_type_style(3));
        for (const auto &p : w->database_traccia) {
            QCOMPARE(p->road_type_in, Json(0));
            QCOMPARE(p->road_type_out, Json(0));
        }
        QCOMPARE(note_point(2).road_type_out, before);
        QVERIFY(!w->file_modificato_flag);
    }

    void road_type_on_selected_branch_changes_only_its_width_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<double>("th");
        QTest::addColumn<QString>("text");
        QTest::newRow("highway") << "highway_road_type" << 8.0 << "Spessore bivio: Autostrada";
        QTest::newRow("asphalt") << "asphalt_road_type" << 4.0 << "Spessore bivio: Strada asfaltata";
        QTest::newRow("dirt") << "dirt_track_road_type" << 1.5 << "Spessore bivio: Pista";
        QTest::newRow("off-road") << "off_road_type" << 1.5 << "Spessore bivio: Fuoripista";
    }
    void road_type_on_selected_branch_changes_only_its_width()
    {
        QFETCH(QString, key);
        QFETCH(double, th);
        QFETCH(QString, text);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(10, -10), branch(-10, -10)});
        db[2]->road_type_out = 2;
        load(std::move(db));
        canvas(2)->bivio = canvas(2)->bivi_slot(0);
        w->on_click_bivio(2);
        w->_on_toolbar_click(key);

        QCOMPARE(status(), text);
        QCOMPARE(note_point(2).bivio[0]["th"], Json(th));
        QCOMPARE(note_point(2).bivio[1]["th"], Json(2.0));
        QCOMPARE(note_point(2).road_type_out, Json(2));
        QVERIFY(w->current_pen_style.is_null());
        QCOMPARE(canvas(2)->style_out, road_type_style(2));
        QVERIFY(w->file_modificato_flag);
    }

    // ---------------------------------------------------------------- delete

    void delete_branch_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<double>>("left");    // x of the tips that remain
        QTest::addColumn<int>("new_current");
        QTest::newRow("middle of three") << 3 << 1 << QList<double>{1, 3} << 1;
        QTest::newRow("last of three") << 3 << 2 << QList<double>{1, 2} << 1;
        QTest::newRow("first of two") << 2 << 0 << QList<double>{2} << 0;
    }
    void delete_branch()
    {
        QFETCH(int, count);
        QFETCH(int, current);
        QFETCH(QList<double>, left);
        QFETCH(int, new_current);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array();
        for (int i = 1; i <= count; ++i)
            db[2]->bivio.push_back(branch(i, -20));
        load(std::move(db));
        VectorCanvas *c = canvas(2);
        c->bivio = c->bivi_slot(size_t(current));
        w->on_click_bivio(2);
        w->_on_toolbar_click("delete_push_button");

        QCOMPARE(status(), QStringLiteral("Bivio eliminato."));
        const Json &list = note_point(2).bivio;
        QCOMPARE(int(list.size()), left.size());
        for (int i = 0; i < left.size(); ++i)
            QCOMPARE(list[size_t(i)]["punta"][0].get<double>(), left[i]);
        QCOMPARE(c->bivi_count(), size_t(left.size()));
        QCOMPARE(c->current_bivio(), &list[size_t(new_current)]);
        QCOMPARE(c->bivio_selected_idx, std::optional<int>(new_current));
        QVERIFY(c->bivio_selected);
        QVERIFY(w->file_modificato_flag);
    }

    void delete_last_branch_removes_the_field_data()
    {
        QTest::addColumn<bool>("as_list");
        QTest::newRow("one-entry list") << true;
        QTest::newRow("single record") << false;
    }
    void delete_last_branch_removes_the_field()
    {
        QFETCH(bool, as_list);
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = as_list ? Json::array({branch(5, -5)}) : branch(5, -5);
        load(std::move(db));
        w->on_click_bivio(2);
        w->_on_toolbar_click("delete_push_button");
        QCOMPARE(status(), QStringLiteral("Bivio eliminato."));
        QVERIFY(note_point(2).bivio.is_null());
        QCOMPARE(canvas(2)->bivi_count(), size_t(0));
        QVERIFY(!canvas(2)->current_bivio());
        QVERIFY(!canvas(2)->bivio_selected_idx);
        QVERIFY(!canvas(2)->bivio_selected);
        // A second press has nothing left to delete.
        w->_on_toolbar_click("delete_push_button");
        QCOMPARE(action(), QStringLiteral("delete_push_button"));
    }

    void delete_without_current_branch_is_refused()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(5, -5)});
        load(std::move(db));
        canvas(2)->bivio = {};
        w->on_click_bivio(2);
        w->_on_toolbar_click("delete_push_button");
        QCOMPARE(status(), QStringLiteral("Nessun bivio valido selezionato."));
        QCOMPARE(note_point(2).bivio.size(), size_t(1));
        QVERIFY(!w->file_modificato_flag);
    }

    void delete_icon_before_branch()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(5, -5)});
        db[4]->icone = Json::array({Json{{"file", "a.png"}}, Json{{"file", "b.png"}}});
        load(std::move(db));
        w->on_click_bivio(2);
        canvas(3)->icon_selected_idx = 0;
        w->_on_toolbar_click("delete_push_button");
        QCOMPARE(status(), w->t("status.icon_deleted"));
        QCOMPARE(note_point(3).icone, Json::array({Json{{"file", "b.png"}}}));
        QVERIFY(!canvas(3)->icon_selected_idx);
        QCOMPARE(note_point(2).bivio.size(), size_t(1));
        QVERIFY(w->file_modificato_flag);
    }

    // ---------------------------------------------------------------- flip

    void flip_acts_on_first_selected_icon_only()
    {
        TrackStore db = track(8, {0, 1, 2, 3, 4, 5, 6, 7});
        db[2]->icone = Json::array({Json{{"file", "a.png"}, {"flipX", false}}});
        db[6]->icone = Json::array({Json{{"file", "b.png"}}});
        load(std::move(db));
        canvas(3)->icon_selected_idx = 0;
        canvas(7)->icon_selected_idx = 0;
        w->_on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(status(), w->t("status.icon_flipped"));
        QCOMPARE(note_point(3).icone[0]["flipX"], Json(true));
        QVERIFY(!note_point(7).icone[0].contains("flipX"));
        QVERIFY(w->file_modificato_flag);
        w->_on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(note_point(3).icone[0]["flipX"], Json(false));
        // Still the note's own records: an edit through the canvas reaches the store.
        (*canvas(3)->selected_icon())["angle"] = 30.0;
        QCOMPARE(note_point(3).icone[0]["angle"], Json(30.0));
    }

    void flip_without_selected_icon()
    {
        load(track(4, {0, 3}));
        w->_on_toolbar_click("porta_sotto_push_button");
        QCOMPARE(status(), w->t("status.select_icon_first"));
        QVERIFY(!w->file_modificato_flag);
    }

    // ---------------------------------------------------------------- CAP

    void cap_on_and_off()
    {
        load(track(5, {0, 2, 4}));
        w->_current_note_num = 2;
        NoteRow *row = w->_note_widgets_by_num.at(2);
        w->_on_toolbar_click("cap_push_button");
        // Notes 2 and 3 share their longitude: heading due north, 0.02° of latitude.
        TrackPoint &p = note_point(2);
        QCOMPARE(p.cap_hdr, Json(0.0));
        QVERIFY(qAbs(p.cap_km.get<double>() - 6371.0 * 0.02 * M_PI / 180.0) < 1e-9);
        QVERIFY(p.hide_cap_btm);
        QCOMPARE(row->cap_hdr()->text(), QString::fromUtf8("CAP 0º  km 2.22"));
        QVERIFY(row->cap_hdr()->isVisibleTo(row));
        QVERIFY(!row->cap_small()->isVisibleTo(row));
        QVERIFY(w->file_modificato_flag);

        w->document.mark_saved();
        w->_on_toolbar_click("cap_push_button");
        QVERIFY(p.cap_hdr.is_null());
        QVERIFY(p.cap_km.is_null());
        QVERIFY(!p.hide_cap_btm);
        QVERIFY(row->cap_hdr()->text().isEmpty());
        QVERIFY(!row->cap_hdr()->isVisibleTo(row));
        QVERIFY(row->cap_small()->isVisibleTo(row));
        QVERIFY(w->file_modificato_flag);
    }

    void cap_header_heading_text()
    {
        // Due east along the equator: heading 90, one degree of longitude.
        TrackStore db = track(2, {0, 1});
        db[0]->lat_trackpoint = 0.0;
        db[0]->lon_trackpoint = 0.0;
        db[1]->lat_trackpoint = 0.0;
        db[1]->lon_trackpoint = 1.0;
        load(std::move(db));
        w->_recent_note_num = 1;
        w->_on_toolbar_click("cap_push_button");
        QCOMPARE(w->_note_widgets_by_num.at(1)->cap_hdr()->text(), QString::fromUtf8("CAP 90º  km 111.19"));
        QCOMPARE(note_point(1).cap_hdr, Json(90.0));
    }

    void cap_refusals_data()
    {
        QTest::addColumn<int>("note");  // 0: no current note
        QTest::addColumn<QString>("text");
        QTest::newRow("no note") << 0 << "Seleziona una nota (colonna A).";
        QTest::newRow("unknown note") << 9 << "Nota non trovata.";
        QTest::newRow("last note") << 3 << "Nessun waypoint successivo.";
    }
    void cap_refusals()
    {
        QFETCH(int, note);
        QFETCH(QString, text);
        load(track(5, {0, 2, 4}));
        if (note)
            w->_current_note_num = note;
        w->_on_toolbar_click("cap_push_button");
        QCOMPARE(action(), text);
        QVERIFY(!w->file_modificato_flag);
        for (const auto &p : w->database_traccia)
            QVERIFY(p->cap_hdr.is_null());
    }

    // ---------------------------------------------------------------- text

    void text_tool()
    {
        load(track(5, {0, 2, 4}));
        w->_on_toolbar_click("text_push_button");
        QCOMPARE(action(), QStringLiteral("Seleziona una nota (colonna A)."));
        QTextEdit *ed = w->_note_widgets_by_num.at(2)->desc_edit();
        QVERIFY(ed->isReadOnly());
        w->_recent_note_num = 2;
        w->_on_toolbar_click("text_push_button");
        QVERIFY(!ed->isReadOnly());
    }

    // ---------------------------------------------------------------- add branch

    void add_branch_refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("text");
        QTest::newRow("OUT selected") << "out"
            << "Deseleziona il vettore OUT (clic vuoto nel canvas) prima di aggiungere un bivio.";
        QTest::newRow("no note") << "none" << "Seleziona una nota (colonna A) prima di aggiungere il bivio.";
        QTest::newRow("unknown note") << "unknown" << "Nota non trovata.";
        QTest::newRow("no bearings") << "one point" << QString::fromUtf8("Impossibile calcolare il Δ OUT per questa nota.");
        QTest::newRow("no row") << "no row" << "Canvas della nota non disponibile.";
    }
    void add_branch_refusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, text);
        load(track(5, {0, 2, 4}));
        w->_current_note_num = 2;
        if (setup == "out") {
            w->on_click_vector_out(1);
        } else if (setup == "none") {
            w->_current_note_num.reset();
        } else if (setup == "unknown") {
            w->_current_note_num = 7;
        } else if (setup == "one point") {
            // The lists still name the notes of a track cut down to its first point.
            w->database_traccia.resize(1);
            w->_current_note_num = 1;
        } else if (setup == "no row") {
            w->_note_idx_by_num[7] = 3;
            w->_current_note_num = 7;
        }
        w->_on_toolbar_click("bivio_push_button");
        QCOMPARE(action(), text);
        for (const auto &p : w->database_traccia)
            QVERIFY(p->bivio.is_null());
        QVERIFY(!w->file_modificato_flag);
    }

    void add_branch_after_blank_press()
    {
        // Straight north: bearings in and out 0 at the middle note.
        TrackStore db = track(3, {0, 1, 2});
        for (auto &p : db)
            p->lon_trackpoint = 7.0;
        db[1]->bivio = branch(-10, -10);
        load(std::move(db), true);
        w->on_click_bivio(3);
        w->on_click_vector_out(2);
        w->_current_note_num = 2;
        w->_on_toolbar_click("bivio_push_button");
        QVERIFY(note_point(2).bivio.is_object());
        w->on_blank_canvas_click();
        w->on_click_bivio(1);
        w->_on_toolbar_click("bivio_push_button");

        QCOMPARE(action(), QStringLiteral("Bivio aggiunto"));
        VectorCanvas *c = canvas(2);
        QCOMPARE(c->size(), QSize(220, 159));
        const Json &list = note_point(2).bivio;
        QVERIFY(list.is_array());
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0], branch(-10, -10));
        const Json &nb = list[1];
        QCOMPARE(nb["pivot"], Json::array({0.0, 0.0}));
        QCOMPARE(nb["th"], Json(2.0));
        const double x = nb["punta"][0].get<double>(), y = nb["punta"][1].get<double>();
        QVERIFY(qAbs(x - 36.4277) < 1e-3);
        QVERIFY(qAbs(y + 36.4277) < 1e-3);
        QVERIFY(qAbs(std::hypot(x, y) - 51.516) < 1e-3);
        QCOMPARE(c->current_bivio(), &list[1]);
        QCOMPARE(c->bivio_selected_idx, std::optional<int>(1));
        QVERIFY(c->bivio_selected);
        QVERIFY(!canvas(1)->bivio_selected);
        QCOMPARE(w->_selected_bivio, std::optional<int>(2));
        QVERIFY(!w->_selected_vector_num);
        QVERIFY(w->file_modificato_flag);

        // The next blank press elsewhere takes the handles away again.
        w->on_blank_canvas_click();
        QVERIFY(!c->bivio_selected);
    }

    void add_branch_at_track_end_points_down_left()
    {
        load(track(3, {0, 2}), true);
        w->_current_note_num = 1;
        w->_on_toolbar_click("bivio_push_button");
        const Json &nb = note_point(1).bivio[0];
        QVERIFY(nb["punta"][0].get<double>() < -36.4);
        QVERIFY(nb["punta"][1].get<double>() > 36.4);
    }

    // ---------------------------------------------------------------- branch drags

    void branch_drag_is_stored()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->bivio = Json::array({branch(10, -10), branch(-10, -10)});
        db[4]->bivio = branch(3, 3);
        load(std::move(db));

        VectorCanvas *c = canvas(2);
        c->bivio = c->bivi_slot(0);
        const Json before = *c->bivi_lista;
        (*c->current_bivio())["punta"] = Json::array({20.0, -5.0});
        // As the end of a drag reports it: the branches before and after.
        c->on_edited({VectorCanvas::Edit::Kind::BranchMove, before, *c->bivi_lista});
        const Json &list = note_point(2).bivio;
        QCOMPARE(list.size(), size_t(2));
        QCOMPARE(list[0]["punta"], Json::array({20.0, -5.0}));
        QCOMPARE(list[1], branch(-10, -10));
        QCOMPARE(c->current_bivio(), &list[0]);
        QVERIFY(w->file_modificato_flag);

        const Json moved = branch(7, 7, 4.0);
        w->on_bivio_changed(3, moved);
        QCOMPARE(note_point(3).bivio, moved);
        QCOMPARE(*canvas(3)->current_bivio(), moved);

        // A note without a track position is left alone.
        w->document.mark_saved();
        w->on_bivio_changed(9, moved);
        QVERIFY(!w->file_modificato_flag);
    }

    // Repeated H keys on a canvas are one gesture: one undo step, and undo puts the list back
    // into the very record the canvas works on.
    void canvas_key_steps_are_one_undo_step()
    {
        TrackStore db = track(5, {0, 2, 4});
        db[2]->icone = Json::array({Json{{"file", "a.png"}, {"flipX", false}, {"angle", 10.0}}});
        load(std::move(db));
        const Json before = note_point(2).icone;
        VectorCanvas *c = canvas(2);
        c->icon_selected_idx = 0;
        for (int k = 0; k < 3; ++k)
            QTest::keyClick(c, Qt::Key_H);
        QCOMPARE(note_point(2).icone[0]["flipX"], Json(true));
        QCOMPARE(w->document.undo_stack().count(), 1);
        QCOMPARE(w->document.undo_stack().undoText(), w->tx(QStringLiteral("undo.cmd.icon_flip"), {{QStringLiteral("n"), 2}}));
        w->document.undo();
        QCOMPARE(note_point(2).icone, before);
        QCOMPARE(&c->icon_list(), &note_point(2).icone);
        w->document.redo();
        QCOMPARE(c->icon_list()[0]["flipX"], Json(true));
    }

    void catch_all_reports_key()
    {
        load(track(3, {0, 2}));
        w->_on_toolbar_click("whatever_else");
        QCOMPARE(action(), QStringLiteral("whatever_else"));
    }
};

QTEST_MAIN(TstToolbarWidgets)
#include "tst_toolbar_widgets.moc"
