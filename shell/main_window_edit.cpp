// Main window: point editing commands, what a move-mode target does, and track reduction.
#include "shell/main_window.h"

#include "track/edits.h"
#include "track/map_bridge.h"
#include "track/reduction.h"
#include "track/store.h"

#include <QKeySequence>
#include <QLabel>
#include <QPointer>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <cmath>
#include <functional>
#include <limits>

namespace {

constexpr double kOnLineMaxM = 15.0;

// The selection as a position, the way the commands without an "integer" check read it:
// truncated toward zero. Values beyond the int range stay out of any store.
long long truncated_position(double v)
{
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<long long>(t);
}

// The selection as a whole number, for the commands that refuse anything else.
std::optional<int> integral_position(double v)
{
    if (!std::isfinite(v) || std::trunc(v) != v)
        return std::nullopt;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// [lon, lat] in degrees from the page's JSON text; anything else gives nothing.
std::optional<std::pair<double, double>> parse_lon_lat(const QVariant &reply)
{
    const auto c = mapbridge::lnglat_from_reply(reply);
    if (!c)
        return std::nullopt;
    return std::make_pair(c->lon_deg(), c->lat_deg());
}

bool empty_reply(const QVariant &reply)
{
    return !reply.isValid() || reply.isNull() || reply.toString().isEmpty();
}

int size_of(const TrackStore &db) { return static_cast<int>(db.size()); }

// The document counted the notes with the command; the label shows its count.
void refresh_note_count(MainWindow &w)
{
    if (w.lbl_note)
        w.lbl_note->setText(QString::number(w.note_totali));
}

// The steps every edit ends with. The map and the note list follow the store after the current
// event, so that the widget whose event started the command is not destroyed under it.
void finish_edit(MainWindow &w, const QString &azione, std::optional<int> scroll_to_idx = std::nullopt)
{
    w.update_menu_traccia();
    QTimer::singleShot(0, &w, [win = &w, scroll_to_idx] { win->_show_edit_result(scroll_to_idx); });
    w.aggiorna_status(azione);
}

// What a command does when the page has no point selected.
using NoSelection = std::function<void(MainWindow &)>;

NoSelection say_in_status(const QString &text)
{
    return [text](MainWindow &w) { w.aggiorna_status(text); };
}

NoSelection say_in_box(const QString &title, const QString &text)
{
    return [title, text](MainWindow &w) { w.prompter().information(&w, title, text); };
}

// Reads the page's selection and runs `act` on it. The answer arrives later: by then the
// window may be gone, and then nothing runs.
void with_selected_point(MainWindow &win, NoSelection none, std::function<void(MainWindow &, double)> act)
{
    QPointer<MainWindow> self(&win);
    win._get_selected_index_from_map(
        [self, none = std::move(none), act = std::move(act)](std::optional<double> sel) {
            if (!self)
                return;
            if (!sel) {
                none(*self);
                return;
            }
            act(*self, *sel);
        });
}

} // namespace

// ------------------------------------------------------------------------------- reduction

void MainWindow::riduci_punti_rdp(double soglia_rdp)
{
    termina_muovi_punto();
    if (file_modificato_flag) {
        prompter().warning(this, QStringLiteral("Operazione non consentita"),
                           QStringLiteral("Il file è stato modificato. Salva o ricarica prima di ridurre i punti."));
        return;
    }
    if (database_traccia.size() < 3)
        return;

    TrackStore reduced = reduction::rdp_reduce(database_traccia, soglia_rdp);
    if (reduced.size() == database_traccia.size()) {
        statusBar()->showMessage(QStringLiteral("Nessun punto da ridurre: già ottimizzata: %1 (%2 punti)")
                                     .arg(nome_file_gpx, QString::number(num_punti_traccia)));
        return;
    }
    document.reduce(std::move(reduced),
                    tx(QStringLiteral("undo.cmd.reduce"), {{QStringLiteral("m"), QString::number(soglia_rdp, 'f', 1)}}));

    update_menu_traccia();
    aggiorna_km_totali();
    refresh_note_count(*this);
    invia_traccia_a_mappa();
    _map->recenter();
    aggiorna_status(QStringLiteral("Ridotti i punti (RDP=%1 m)").arg(soglia_rdp, 0, 'f', 1));
    rebuild_notes_from_db();
    highlight_note_by_selected_point();
}

// ------------------------------------------------------------------------------- move mode

void MainWindow::termina_muovi_punto()
{
    if (_map->end_move_mode())
        statusBar()->clearMessage();
}

void MainWindow::muovi_punto()
{
    with_selected_point(*this,
                        say_in_box(QStringLiteral("Seleziona un punto"),
                                   QStringLiteral("Clicca un punto sulla mappa (giallo) e riprova M.")),
                        [](MainWindow &w, double) {
        w._map->set_move_handlers([win = &w] { win->termina_muovi_punto(); },
                                  [win = &w](std::optional<double> sel, double lat, double lon) {
                                      return win->_move_point_to(sel, lat, lon);
                                  });
        w.statusBar()->showMessage(QStringLiteral(
            "Modalità Muovi punto attiva — clicca nuova posizione o premi Invio per annullare."));
        w._map->start_move_mode();
    });
}

void MainWindow::_move_poll() { _map->move_poll(); }

void MainWindow::_on_move_target_json(const QVariant &reply) { _map->on_move_target_json(reply); }

bool MainWindow::_move_point_to(std::optional<double> sel, double lat, double lon)
{
    const long long i = sel ? truncated_position(*sel) : -1;
    if (!sel || i < 0 || i >= size_of(database_traccia))
        return false;
    document.move_point(static_cast<int>(i), lat, lon,
                        tx(QStringLiteral("undo.cmd.move_pt"), {{QStringLiteral("idx"), i}}));
    update_menu_traccia();
    QTimer::singleShot(0, this, [this] { _show_edit_result(); });
    _map->clear_move_target();
    termina_muovi_punto();
    aggiorna_status(QStringLiteral("Spostato punto %1").arg(i));
    return true;
}

// ------------------------------------------------------------------------------- commands

void MainWindow::aggiungi_waypoint()
{
    clear_vector_selection();
    termina_muovi_punto();
    if (database_traccia.empty())
        return;
    with_selected_point(*this,
                        say_in_box(QStringLiteral("Selezione mancante"),
                                   QStringLiteral("Seleziona un punto sulla mappa per aggiungere un waypoint.")),
                        [](MainWindow &w, double sel) {
        const long long i = truncated_position(sel);
        if (i < 0 || i >= size_of(w.database_traccia)) {
            w.prompter().warning(&w, QStringLiteral("Indice non valido"),
                                 QStringLiteral("Indice selezionato %1 fuori range.").arg(i));
            return;
        }
        const int idx = static_cast<int>(i);
        const int num = w.document.add_waypoint(idx, w.tx(QStringLiteral("undo.cmd.add_wp"), {{QStringLiteral("idx"), idx}}));
        w.selection().set_recent_note(num);
        w.selection().set_current_note(num);
        refresh_note_count(w);
        finish_edit(w, QStringLiteral("Aggiunto waypoint sul punto %1").arg(idx), idx);
    });
}

void MainWindow::aggiungi_punto_intermedio()
{
    termina_muovi_punto();
    if (database_traccia.empty())
        return;
    with_selected_point(*this, say_in_status(QStringLiteral("Seleziona un punto e evidenzialo (giallo) e riprova: A")),
                        [](MainWindow &w, double sel) {
        const long long i = truncated_position(sel);
        if (i < 0 || i >= size_of(w.database_traccia) - 1) {
            w.aggiorna_status(QStringLiteral("Il punto selezionato deve avere un successivo (A)"));
            return;
        }
        const int idx = static_cast<int>(i);
        const TrackPoint &a = *w.database_traccia[static_cast<size_t>(idx)];
        const TrackPoint &b = *w.database_traccia[static_cast<size_t>(idx + 1)];
        w.document.insert_point(idx + 1,
                                edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2.0,
                                                           (a.lon_trackpoint + b.lon_trackpoint) / 2.0),
                                w.tx(QStringLiteral("undo.cmd.add_mid_pt"), {{QStringLiteral("a"), idx}, {QStringLiteral("b"), idx + 1}}));
        finish_edit(w, QStringLiteral("Inserito punto intermedio tra %1 e %2")
                               .arg(QString::number(idx), QString::number(idx + 1)));
    });
}

void MainWindow::aggiungi_punto_su_linea()
{
    aggiorna_status(QStringLiteral("Ctrl+L: lettura cursore…"));
    termina_muovi_punto();
    if (database_traccia.size() < 2)
        return;
    QPointer<MainWindow> self(this);
    _map->read_cursor([self](const QVariant &reply) {
        if (!self)
            return;
        MainWindow &w = *self;
        if (empty_reply(reply)) {
            w.aggiorna_status(QStringLiteral("Muovi il mouse sopra la mappa e riprova: L"));
            return;
        }
        const auto cursor = parse_lon_lat(reply);
        if (!cursor)
            return;
        const double lon = cursor->first, lat = cursor->second;
        const auto near = reduction::nearest_segment(w.database_traccia, lat, lon);
        if (!near)
            return;
        if (!(near->dist_m <= kOnLineMaxM)) {
            w.aggiorna_status(QStringLiteral("Troppo lontano dalla linea (> %1 m). Avvicina il cursore e riprova: L")
                                  .arg(kOnLineMaxM, 0, 'f', 0));
            return;
        }
        const int k = near->k;
        w.document.insert_point(k + 1, edits::make_inserted_point(*w.database_traccia[static_cast<size_t>(k)], lat, lon),
                                w.tx(QStringLiteral("undo.cmd.add_on_line"), {{QStringLiteral("k"), k}}));
        finish_edit(w, QStringLiteral("Inserito punto su linea dopo segmento %1").arg(k));
    });
}

void MainWindow::trasforma_waypoint_in_trackpoint()
{
    termina_muovi_punto();
    if (database_traccia.empty())
        return;
    with_selected_point(*this, say_in_status(QStringLiteral("Seleziona un waypoint (rosso) e riprova: T")),
                        [](MainWindow &w, double sel) {
        const auto i = integral_position(sel);
        if (!i) {
            w.aggiorna_status(QStringLiteral("Indice selezionato non valido (T)"));
            return;
        }
        if (store::count_waypoints(w.database_traccia) <= 2) {
            w.aggiorna_status(QStringLiteral("Operazione non consentita: presenti solo inizio/fine"));
            return;
        }
        const int n = size_of(w.database_traccia);
        if (*i <= 0 || *i >= n - 1) {
            w.aggiorna_status(QStringLiteral("Non consentito sul primo o sull'ultimo waypoint (T)"));
            return;
        }
        if (!w.database_traccia[static_cast<size_t>(*i)]->is_waypoint()) {
            w.aggiorna_status(QStringLiteral("Il punto %1 non è un waypoint").arg(*i));
            return;
        }
        w.document.to_trackpoint(*i, w.tx(QStringLiteral("undo.cmd.wp_to_tp"), {{QStringLiteral("idx"), *i}}));
        refresh_note_count(w);
        finish_edit(w, QStringLiteral("Trasformato waypoint in trackpoint (idx %1)").arg(*i));
    });
}

void MainWindow::cancella_punto()
{
    termina_muovi_punto();
    const QString too_few = QStringLiteral("Servono almeno 3 punti per cancellarne uno");
    if (database_traccia.size() < 3) {
        aggiorna_status(too_few);
        return;
    }
    with_selected_point(*this, say_in_status(QStringLiteral("Seleziona un punto (giallo) e riprova: Del")),
                        [too_few](MainWindow &w, double sel) {
        const auto i = integral_position(sel);
        if (!i) {
            w.aggiorna_status(QStringLiteral("Indice selezionato non valido (Del)"));
            return;
        }
        if (size_of(w.database_traccia) < 3) {
            w.aggiorna_status(too_few);
            return;
        }
        if (*i < 0 || *i >= size_of(w.database_traccia)) {
            w.aggiorna_status(QStringLiteral("Indice fuori range (Del)"));
            return;
        }
        if (*i == 0 || *i == size_of(w.database_traccia) - 1) {
            w.aggiorna_status(QStringLiteral("Il primo e l'ultimo punto non possono essere cancellati"));
            return;
        }
        const int idx = *i;
        const TrackPointPtr target = w.database_traccia[static_cast<size_t>(idx)];
        const QPointer<MainWindow> self(&w);
        const auto answer = w.prompter().question(
            &w, QStringLiteral("Conferma"), QStringLiteral("Vuoi davvero cancellare il punto selezionato?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        if (!self || answer != QMessageBox::Yes)
            return;
        // The box ran an event loop: delete only the point the user was asked about.
        TrackStore &db = w.database_traccia;
        if (idx >= size_of(db) - 1 || db[static_cast<size_t>(idx)] != target)
            return;

        w.document.delete_point(idx, w.tx(QStringLiteral("undo.cmd.del_pt"), {{QStringLiteral("idx"), idx}}));
        refresh_note_count(w);
        finish_edit(w, QStringLiteral("Cancellato punto %1").arg(idx));
    });
}
