// The Edit points commands and what a move-mode target does.
#include "ui/track/track_commands.h"

#include "app/added_texts.h"
#include "track/edits.h"
#include "track/map_bridge.h"
#include "track/reduction.h"
#include "track/store.h"
#include "ui/diagram/note_selection.h"
#include "ui/map/map_controller.h"

#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

#include <cmath>
#include <limits>

namespace {

// Greatest distance in metres between the cursor and the line for aggiungi_punto_su_linea();
// exactly 15 is still accepted.
constexpr double kOnLineMaxM = 15.0;

// The selection as a position, the way the commands without an "integer" check read it:
// truncated toward zero. Values beyond the int range stay out of any store.
long long truncated_position(double v)
{
    // 3.9 becomes 3, and -0.5 becomes 0, which is a valid position.
    const double t = std::trunc(v);
    // The limits are tested before the cast because converting a double outside the target's range
    // is undefined. A clamped value still fails the callers' range checks, since size_of() cannot
    // exceed the int maximum.
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<long long>(t);
}

// The selection as a whole number, for the commands that refuse anything else.
std::optional<int> integral_position(double v)
{
    // 4.0 passes and 4.5 does not. Infinity equals its own truncation, so it needs the finite
    // test.
    if (!std::isfinite(v) || std::trunc(v) != v)
        return std::nullopt;
    // Both int limits are exactly representable as doubles, so the comparison is exact and the
    // cast below cannot overflow.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(v);
}

// [lon, lat] in degrees from the page's JSON text; anything else gives nothing.
std::optional<std::pair<double, double>> parse_lon_lat(const QVariant &reply)
{
    // Longitude comes first in the pair, while the edits take latitude first; the caller has to
    // swap them.
    const auto c = mapbridge::lnglat_from_reply(reply);
    if (!c)
        return std::nullopt;
    return std::make_pair(c->lon_deg(), c->lat_deg());
}

// Separates a reply with no cursor position in it, which earns the user a hint, from one that has
// text but cannot be read as coordinates.
bool empty_reply(const QVariant &reply)
{
    return !reply.isValid() || reply.isNull() || reply.toString().isEmpty();
}

// A signed size lets the callers write size_of() - 1: on an empty store that is -1 and every index
// is refused, where an unsigned size would wrap to a huge number.
int size_of(const TrackStore &db) { return static_cast<int>(db.size()); }

} // namespace

// The window becomes the QObject parent and so deletes this object with itself. The document, map,
// selection and status bar are held by reference and must outlive it.
TrackCommands::TrackCommands(QWidget *window, RoadbookDocument &document, MapController &map,
                             NoteSelection &selection, QStatusBar &status_bar, std::shared_ptr<Prompter> prompter,
                             std::shared_ptr<ProgressView> progress, Hooks hooks)
    : QObject(window),
      _window(window),
      _document(document),
      _map(map),
      _selection(selection),
      _status_bar(status_bar),
      _prompter(std::move(prompter)),
      _progress_view(std::move(progress)),
      _hooks(std::move(hooks))
{
}

QString TrackCommands::tx(const QString &key) const { return i18n::added(_hooks.language(), key); }

QString TrackCommands::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_hooks.language(), key, values);
}

// The document counted the notes with the command; the label shows its count.
void TrackCommands::refresh_note_count() { _hooks.show_notes(_document.note_totali()); }

// The map and the note list follow the store after the current event, so that the widget
// whose event started the command is not destroyed under it.
void TrackCommands::finish_edit(const QString &azione, std::optional<int> scroll_to_idx)
{
    // The menus follow at once, while the redraw waits for the event loop. Passing `this` as the
    // timer's context drops the call if the object is gone by then.
    _hooks.menus();
    QTimer::singleShot(0, this, [this, scroll_to_idx] { _hooks.show_edit_result(scroll_to_idx); });
    _hooks.status(azione);
}

TrackCommands::NoSelection TrackCommands::say_in_status(const QString &text)
{
    // The closure captures only the text and receives the live object when it runs, so it can wait
    // for the page's reply without holding a pointer to the commands.
    return [text](TrackCommands &c) { c._hooks.status(text); };
}

TrackCommands::NoSelection TrackCommands::say_in_box(const QString &title, const QString &text)
{
    return [title, text](TrackCommands &c) { c.prompter().information(c._window, title, text); };
}

// Asks the map for the selected point and runs `act` with it, or `none` when nothing is selected.
// The answer arrives through a callback, so the store may have changed since the command began:
// `act` has to check the index against the store as it is then, whatever was tested before the
// call.
void TrackCommands::with_selected_point(NoSelection none, std::function<void(TrackCommands &, double)> act)
{
    // The guarded pointer turns null if the commands are destroyed before the reply, which is then
    // ignored.
    QPointer<TrackCommands> self(this);
    _map.read_selection([self, none = std::move(none), act = std::move(act)](std::optional<double> sel) {
        if (!self)
            return;
        if (!sel) {
            none(*self);
            return;
        }
        act(*self, *sel);
    });
}

// ------------------------------------------------------------------------------- move mode

void TrackCommands::termina_muovi_punto()
{
    // The message is cleared only if end_move_mode() returns true, so the commands that call this
    // first do not wipe an unrelated message.
    if (_map.end_move_mode())
        _status_bar.clearMessage();
}

void TrackCommands::muovi_punto()
{
    // The selection is needed here only to exist; its value is ignored, because the handler below
    // receives the selection again together with the target.
    with_selected_point(say_in_box(QStringLiteral("Seleziona un punto"),
                                   QStringLiteral("Clicca un punto sulla mappa (giallo) e riprova M.")),
                        [](TrackCommands &c, double) {
        // The handlers are in place before start_move_mode(), so the first click or cancel already
        // finds them.
        c._map.set_move_handlers([cmd = &c] { cmd->termina_muovi_punto(); },
                                 [cmd = &c](std::optional<double> sel, double lat, double lon) {
                                     return cmd->_move_point_to(sel, lat, lon);
                                 });
        c._status_bar.showMessage(QStringLiteral(
            "Modalità Muovi punto attiva — clicca nuova posizione o premi Invio per annullare."));
        c._map.start_move_mode();
    });
}

bool TrackCommands::_move_point_to(std::optional<double> sel, double lat, double lon)
{
    // A missing selection becomes -1 and is refused like an index out of range. On refusal the
    // result is false, the document is untouched and move mode is not ended here.
    const long long i = sel ? truncated_position(*sel) : -1;
    if (!sel || i < 0 || i >= size_of(store()))
        return false;
    _document.move_point(static_cast<int>(i), lat, lon,
                         tx(QStringLiteral("undo.cmd.move_pt"), {{QStringLiteral("idx"), i}}));
    _hooks.menus();
    // Deferred for the same reason as in finish_edit(), with no position to scroll to.
    QTimer::singleShot(0, this, [this] { _hooks.show_edit_result(std::nullopt); });
    _map.clear_move_target();
    termina_muovi_punto();
    // Reported last because termina_muovi_punto() clears the status bar.
    _hooks.status(QStringLiteral("Spostato punto %1").arg(i));
    return true;
}

// ------------------------------------------------------------------------------- commands

void TrackCommands::aggiungi_waypoint()
{
    _hooks.clear_vector_selection();
    termina_muovi_punto();
    // An empty track ends the command without a message and without asking the page.
    if (store().empty())
        return;
    with_selected_point(say_in_box(QStringLiteral("Selezione mancante"),
                                   QStringLiteral("Seleziona un punto sulla mappa per aggiungere un waypoint.")),
                        [](TrackCommands &c, double sel) {
        const long long i = truncated_position(sel);
        // The range is tested on the wide integer, before narrowing to int, and against the store
        // at the time of the reply.
        if (i < 0 || i >= size_of(c.store())) {
            c.prompter().warning(c._window, QStringLiteral("Indice non valido"),
                                 QStringLiteral("Indice selezionato %1 fuori range.").arg(i));
            return;
        }
        const int idx = static_cast<int>(i);
        // The document returns the number of the new note, which is then used to mark it as recent
        // and current. The undo text carries the point's index, not that number.
        const int num = c._document.add_waypoint(idx, c.tx(QStringLiteral("undo.cmd.add_wp"), {{QStringLiteral("idx"), idx}}));
        // The point is read from the store after the command, so the selection gets the entry as
        // the edit left it.
        c._selection.set_recent_note(num, c.store()[size_t(idx)]);
        c._selection.set_current_note(num);
        c.refresh_note_count();
        // The second argument is the position of the point in the track, to which the note list is
        // asked to scroll.
        c.finish_edit(QStringLiteral("Aggiunto waypoint sul punto %1").arg(idx), idx);
    });
}

void TrackCommands::aggiungi_punto_intermedio()
{
    termina_muovi_punto();
    if (store().empty())
        return;
    with_selected_point(say_in_status(QStringLiteral("Seleziona un punto e evidenzialo (giallo) e riprova: A")),
                        [](TrackCommands &c, double sel) {
        const long long i = truncated_position(sel);
        // The last point is refused because it has no successor: with 5 points, 0 to 3 pass and 4
        // does not. If the store has been emptied meanwhile, the limit is -1 and nothing passes.
        if (i < 0 || i >= size_of(c.store()) - 1) {
            c._hooks.status(QStringLiteral("Il punto selezionato deve avere un successivo (A)"));
            return;
        }
        const int idx = static_cast<int>(i);
        // These references into the store are used only to build the new point, before
        // insert_point() changes the store; they must not be used after it.
        const TrackPoint &a = *c.store()[static_cast<size_t>(idx)];
        const TrackPoint &b = *c.store()[static_cast<size_t>(idx + 1)];
        // The new point sits at the mean of the two coordinates: latitudes 45.0 and 45.2 give
        // 45.1. It goes in at idx + 1, so the old successor moves to idx + 2.
        c._document.insert_point(idx + 1,
                                 edits::make_inserted_point(a, (a.lat_trackpoint + b.lat_trackpoint) / 2.0,
                                                            (a.lon_trackpoint + b.lon_trackpoint) / 2.0),
                                 c.tx(QStringLiteral("undo.cmd.add_mid_pt"), {{QStringLiteral("a"), idx}, {QStringLiteral("b"), idx + 1}}));
        c.finish_edit(QStringLiteral("Inserito punto intermedio tra %1 e %2")
                          .arg(QString::number(idx), QString::number(idx + 1)));
    });
}

void TrackCommands::aggiungi_punto_su_linea()
{
    _hooks.status(QStringLiteral("Ctrl+L: lettura cursore…"));
    termina_muovi_punto();
    // A line needs two points; with fewer there is no segment to search.
    if (store().size() < 2)
        return;
    QPointer<TrackCommands> self(this);
    // This command starts from the cursor and not from the selection, so it does not go through
    // with_selected_point() and guards its own lifetime in the same way.
    _map.read_cursor([self](const QVariant &reply) {
        if (!self)
            return;
        TrackCommands &c = *self;
        if (empty_reply(reply)) {
            c._hooks.status(QStringLiteral("Muovi il mouse sopra la mappa e riprova: L"));
            return;
        }
        const auto cursor = parse_lon_lat(reply);
        if (!cursor)
            return;
        const double lon = cursor->first, lat = cursor->second;
        const auto near = reduction::nearest_segment(c.store(), lat, lon);
        if (!near)
            return;
        // Written as a negated comparison so that a distance that is not a number is refused too.
        if (!(near->dist_m <= kOnLineMaxM)) {
            c._hooks.status(QStringLiteral("Troppo lontano dalla linea (> %1 m). Avvicina il cursore e riprova: L")
                                .arg(kOnLineMaxM, 0, 'f', 0));
            return;
        }
        const int k = near->k;
        // Segment k runs from point k to point k + 1, so with k = 3 the new point becomes number 4
        // and the old 4 becomes 5. It takes the cursor's own position, not the nearest place on
        // the line, so the track bends slightly towards it.
        c._document.insert_point(k + 1, edits::make_inserted_point(*c.store()[static_cast<size_t>(k)], lat, lon),
                                 c.tx(QStringLiteral("undo.cmd.add_on_line"), {{QStringLiteral("k"), k}}));
        c.finish_edit(QStringLiteral("Inserito punto su linea dopo segmento %1").arg(k));
    });
}

void TrackCommands::trasforma_waypoint_in_trackpoint()
{
    termina_muovi_punto();
    if (store().empty())
        return;
    with_selected_point(say_in_status(QStringLiteral("Seleziona un waypoint (rosso) e riprova: T")),
                        [](TrackCommands &c, double sel) {
        // Unlike the commands that add points, this one refuses a fractional index instead of
        // truncating it, so it cannot change a neighbour of the point meant.
        const auto i = integral_position(sel);
        if (!i) {
            c._hooks.status(QStringLiteral("Indice selezionato non valido (T)"));
            return;
        }
        // The start and the end count as waypoints, so two or fewer means there is none between
        // them to convert. This is tested before the index so that the user gets the more general
        // reason.
        if (c._document.waypoint_count() <= 2) {
            c._hooks.status(QStringLiteral("Operazione non consentita: presenti solo inizio/fine"));
            return;
        }
        const int n = size_of(c.store());
        // With 10 points only 1 to 8 pass. The test also keeps the store access below within
        // range.
        if (*i <= 0 || *i >= n - 1) {
            c._hooks.status(QStringLiteral("Non consentito sul primo o sull'ultimo waypoint (T)"));
            return;
        }
        if (!c.store()[static_cast<size_t>(*i)]->is_waypoint()) {
            c._hooks.status(QStringLiteral("Il punto %1 non è un waypoint").arg(*i));
            return;
        }
        c._document.to_trackpoint(*i, c.tx(QStringLiteral("undo.cmd.wp_to_tp"), {{QStringLiteral("idx"), *i}}));
        // A waypoint fewer changes the number of notes, so the label is refreshed after the
        // document has counted again.
        c.refresh_note_count();
        c.finish_edit(QStringLiteral("Trasformato waypoint in trackpoint (idx %1)").arg(*i));
    });
}

void TrackCommands::cancella_punto()
{
    termina_muovi_punto();
    const QString too_few = QStringLiteral("Servono almeno 3 punti per cancellarne uno");
    // Tested here to answer without asking the page, and again in the callback because the store
    // may have shrunk before the reply.
    if (store().size() < 3) {
        _hooks.status(too_few);
        return;
    }
    with_selected_point(say_in_status(QStringLiteral("Seleziona un punto (giallo) e riprova: Del")),
                        [too_few](TrackCommands &c, double sel) {
        const auto i = integral_position(sel);
        if (!i) {
            c._hooks.status(QStringLiteral("Indice selezionato non valido (Del)"));
            return;
        }
        if (size_of(c.store()) < 3) {
            c._hooks.status(too_few);
            return;
        }
        if (*i < 0 || *i >= size_of(c.store())) {
            c._hooks.status(QStringLiteral("Indice fuori range (Del)"));
            return;
        }
        // Separate from the range test only to give its own message. With three points, index 1 is
        // the only one that can be deleted.
        if (*i == 0 || *i == size_of(c.store()) - 1) {
            c._hooks.status(QStringLiteral("Il primo e l'ultimo punto non possono essere cancellati"));
            return;
        }
        const int idx = *i;
        // The entry itself is remembered along with its index, because after the question the same
        // index may belong to another point.
        const TrackPointPtr target = c.store()[static_cast<size_t>(idx)];
        // The window, and this object with it, may be destroyed while the box is open; `c` must
        // not be touched afterwards until `self` has been tested.
        const QPointer<TrackCommands> self(&c);
        const auto answer = c.prompter().question(
            c._window, QStringLiteral("Conferma"), QStringLiteral("Vuoi davvero cancellare il punto selezionato?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
        // Anything but Yes keeps the point, including the Cancel that question() returns for a box
        // closed without a button.
        if (!self || answer != QMessageBox::Yes)
            return;
        // The box ran an event loop: delete only the point the user was asked about.
        const TrackStore &db = c.store();
        // The size is tested first, so the store is not read out of range if it shrank. It also
        // refuses an index that has become the last point: with 6 points left, index 5 is no
        // longer deleted.
        if (idx >= size_of(db) - 1 || db[static_cast<size_t>(idx)] != target)
            return;

        c._document.delete_point(idx, c.tx(QStringLiteral("undo.cmd.del_pt"), {{QStringLiteral("idx"), idx}}));
        // The deleted point may have been a waypoint, so the count of notes is shown again.
        c.refresh_note_count();
        c.finish_edit(QStringLiteral("Cancellato punto %1").arg(idx));
    });
}
