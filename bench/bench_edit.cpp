// Benchmark: single edits on a long roadbook, and their undo and redo, each until the event loop is idle.
//
// One waypoint added (W), one plain point deleted (Del), one road type set on a note's OUT
// vector and one icon placed from a tab, on 100,000 points (or as many as the third argument
// says) carrying 500 notes (or as many as the first argument says). Each is timed from the
// command to the event loop going idle, then undone and redone the same way; the document is
// brought back before the next run. With "nomap" as the fourth argument the map view does not
// follow the document, so that the figures are the document's and the note list's alone.
//   build/bench/bench_edit [notes] [runs] [points] [map|nomap]
#include "ui/fonts.h"
#include "tests/support/documents.h"
#include "bench/bench_support.h"
#include "ui/diagram/flow_layout.h"
#include "shell/main_window.h"
#include "ui/diagram/diagram_tools.h"
#include "tests/support/fake_seams.h"
#include "track/store.h"

#include <QAction>
#include <QApplication>
#include <QStatusBar>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace benchsupport;

namespace {

struct Figures {
    std::vector<double> edit, undo, redo;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    use_interface_font();
    isolate_user_settings();

    const int notes = int_arg(argc, argv, 1, 500, 3);
    const int runs = int_arg(argc, argv, 2, 5, 1);
    const int POINTS = int_arg(argc, argv, 3, 100000, 3);
    const bool map_follows = argc <= 4 || QString::fromLocal8Bit(argv[4]) != QLatin1String("nomap");

    FakeSeams fakes;
    std::optional<double> selected;
    fakes.map->responder = [&selected](const QString &s) -> QVariant {
        if (s.contains(QLatin1String("selected-point")) && !s.contains(QLatin1String("setData")))
            return selected ? QVariant(*selected) : QVariant();
        return QVariant();
    };
    MainWindow w(fakes.seams(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin"))));
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();

    // As a roadbook open leaves it: a new document, the map given the track, the rows built.
    {
        TrackStore db = long_roadbook(POINTS, notes);
        const int count = store::count_waypoints(db);
        w.document().start_new(std::move(db), QStringLiteral("lungo"), QStringLiteral("Lungo"), count);
    }
    w.show_new_document(w.document().titolo());
    w.aggiorna_km_totali();
    w.update_menu_traccia();
    w.invia_traccia_a_mappa();
    w.rebuild_notes_from_db();
    if (!map_follows)
        QObject::disconnect(&w.document(), nullptr, &w.map_controller(), nullptr);

    // A tile of the first icon tab that has one.
    QString prefix;
    QToolButton *tile = nullptr;
    for (const auto &[p, tab] : w.diagram_tools()._tab_map) {
        w.diagram_tools().load_tab_icons(p);
        for (int i = 0; tab.second && i < tab.second->count() && !tile; ++i)
            tile = qobject_cast<QToolButton *>(tab.second->itemAt(i)->widget());
        if (tile) {
            prefix = p;
            break;
        }
    }
    if (!tile)
        return std::fprintf(stderr, "no icon tile in the program folder\n"), 1;

    EventCounter counter;
    app.installEventFilter(&counter);
    const auto until_idle = [&](const std::function<void()> &act) {
        QEventLoop loop;
        IdleProbe idle(counter, loop);
        QElapsedTimer t;
        QTimer::singleShot(0, &loop, [&] {
            t.start();
            act();
            idle.arm();
        });
        QTimer::singleShot(60000, &loop, [] { std::fprintf(stderr, "never idle\n"), std::exit(1); });
        loop.exec();
        return t.nsecsElapsed() / 1e6;
    };
    const auto fail = [](const char *what) {
        std::fprintf(stderr, "%s\n", what);
        std::exit(1);
    };

    // A plain point halfway between the notes k and k + 1.
    const auto plain_point_after_note = [&](int k) {
        const int a = w.note_list().idx_by_num().at(k), b = w.note_list().idx_by_num().at(k + 1);
        return a + (b - a) / 2;
    };
    const int mid = notes / 2;

    std::map<std::string, Figures> figures;
    const std::vector<std::string> order = {"W", "Del", "road type", "icon place"};
    for (int run = 0; run < runs; ++run) {
        const size_t depth = static_cast<size_t>(w.document().undo_stack().index());
        for (const std::string &what : order) {
            std::function<void()> edit;
            if (what == "W") {
                selected = plain_point_after_note(mid + run);
                edit = [&] { w.ui().act_aggiungi_waypoint->trigger(); };
            } else if (what == "Del") {
                selected = plain_point_after_note(mid - 1 - run);
                fakes.prompter->answers.push_back(QMessageBox::Yes);
                edit = [&] { w.ui().act_cancella_punto->trigger(); };
            } else if (what == "road type") {
                const int num = mid - 2 - run;
                w.on_click_vector_out(num);
                edit = [&w, num] { w.apply_road_type_out((jsonutil::as_int_or_zero(
                                                        w.database_traccia()[size_t(w.note_list().idx_by_num().at(num))]->road_type_out)
                                                    + 1) % 5); };
            } else {
                w.selection().set_current_note(mid - 3 - run);
                edit = [&] { w.diagram_tools().on_tab_icon_click(prefix, tile); };
            }
            const int before = w.document().undo_stack().index();
            Figures &f = figures[what];
            f.edit.push_back(until_idle(edit));
            if (w.document().undo_stack().index() != before + 1) {
                std::fprintf(stderr, "%s (%s): ", what.c_str(), qPrintable(w.statusBar()->currentMessage()));
                fail("the edit made no command");
            }
            f.undo.push_back(until_idle([&] { w.annulla_modifica(); }));
            f.redo.push_back(until_idle([&] { w.ripeti_modifica(); }));
            if (w.note_list().rows_by_num().size() != size_t(w.note_totali()))
                fail("rows and notes differ");
        }
        while (static_cast<size_t>(w.document().undo_stack().index()) > depth)
            until_idle([&] { w.annulla_modifica(); });
    }

    // A million points: one edit's program side, the map following, within a frame or so.
    const double goal = POINTS >= 1000000 ? 10.0 : notes <= 500 ? 50.0 : 100.0;
    std::printf("single edits on %d points, %d notes, %d runs, %s, command until idle (ms: min, median; goal < %.0f)\n",
                POINTS, notes, runs, map_follows ? "map following" : "no map", goal);
    for (const std::string &what : order) {
        const Figures &f = figures[what];
        std::printf("  %-11s edit %7.1f %7.1f   undo %7.1f %7.1f   redo %7.1f %7.1f\n", what.c_str(),
                    minimum(f.edit), median(f.edit), minimum(f.undo), median(f.undo), minimum(f.redo), median(f.redo));
    }
    return 0;
}
