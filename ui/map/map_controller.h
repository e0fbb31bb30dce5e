// The map: every script the program sends to the page is built and sent here, through the
// MapPage seam. It keeps what the page was last sent of the track and follows the document's
// signals with it, reads the page's selection and runs move mode; what an answer means for the
// document stays with the window.
#pragma once

#include "app/json_util.h"
#include "track/map_bridge.h"
#include "track/track_point.h"
#include "ui/seams/seams.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QShortcut;
class RoadbookDocument;
struct StoreEdit;
class QTimer;
class QWidget;

class MapController : public QObject {
    Q_OBJECT

public:
    // `window` holds the move mode's Return shortcut and owns the controller.
    explicit MapController(QWidget *window);

    void set_page(std::shared_ptr<MapPage> page) { _page = std::move(page); }
    bool has_page() const { return _page != nullptr; }
    MapPage &page() { return *_page; }

    // ---- the track
    // The whole track; nothing is sent for an empty store.
    void send_track(const TrackStore &store);
    // The page emptied (a loaded file without points), so the last track does not stay on it.
    void clear_track();
    // ---- following the document
    // From now on the page learns the document's edits, undos and redos from the stretches
    // its signals name, once the event that made them is over; the stretches of several
    // edits in between go as one.
    void follow(RoadbookDocument &document);
    // What the signals named and the page has not been sent yet, sent now.
    void flush();
    bool has_unsent_change() const { return _unsent.has_value(); }
    // The track as the page holds it.
    const mapbridge::SentTrack &sent() const { return _sent; }
    // Shows the start of a new track once the map has drawn it (a GPX load, an opened roadbook).
    void recenter();
    void fit_track();

    // ---- selection and the page's coordinates
    // Selection read: cb gets the selected position (a finite number) or nothing.
    void read_selection(std::function<void(std::optional<double>)> cb, int attempt = 0);
    // The selection as the window follows it: an answer to a read asked before the program
    // itself set the selection (or before a new document) is stale and reaches nobody. The
    // last position reported is kept, but not while the page is set again, for it is what
    // the new page gets back.
    void read_current_selection(std::function<void(std::optional<double>)> cb);
    void selection_set_by_program(int idx);
    void forget_selection_reads() { ++_selection_gen; }
    std::optional<int> last_selection() const { return _last_selection; }
    void set_reloading(bool on) { _reloading = on; }
    // The selected point on the map emptied.
    void clear_selected_point();
    // The page's own clearSelection (before a print).
    void clear_selection();
    // Point `idx` selected and the map eased to it.
    void select_point(int idx);
    // [lon, lat] as JSON text under the cursor, or at `at` (page pixels) when given.
    void read_cursor(MapPage::Callback cb);
    void read_lnglat_at(std::optional<QPoint> at, MapPage::Callback cb);

    // ---- a page set again after its web process ended
    // cb(true) once the new page's map has its track source.
    void ask_ready(std::function<void(bool)> cb);
    // Selects `sel` again and shows it (the whole track when it is no position); then `done`.
    void restore_selection(int sel, std::function<void()> done);

    // ---- styles and texts
    void show_labels(bool on);
    void set_outdoor();
    void set_texts(const Json &texts);

    // ---- what the page holds (measurements and checks)
    // Whether the page's map has finished loading its style and sources.
    void read_loaded(std::function<void(bool)> cb);
    // The points the page's track holds (-1: no track source), and the map's zoom.
    void read_point_count(std::function<void(int)> cb);
    void read_zoom(std::function<void(double)> cb);

    // ---- move mode: the page marks a target click, read every 150 ms; the target and the
    // selected point read go to `on_target`, which answers whether it moved the point.
    using TargetHandler = std::function<bool(std::optional<double> sel, double lat, double lon)>;
    void set_move_handlers(std::function<void()> on_exit_key, TargetHandler on_target);
    void start_move_mode();
    // False when move mode was not on.
    bool end_move_mode();
    void move_poll();
    void on_move_target_json(const QVariant &reply);
    // After a move: the page's target and selection emptied.
    void clear_move_target();
    bool move_mode_active() const { return _move_mode_active; }
    QTimer *move_timer() const { return _move_timer; }
    QShortcut *move_exit_shortcut() const { return _shortcut_move_exit; }

private:
    void run(const QString &script, MapPage::Callback cb = {});
    // What the document's edits since the last send changed, as one stretch: the page's
    // `removed` points at `at` are the store's `added` points there now; `to_end`, everything
    // from `at` on may differ; `whole`, a new document.
    struct Unsent {
        size_t at = 0;
        size_t removed = 0;
        size_t added = 0;
        bool to_end = false;
        bool whole = false;
    };
    void _note_unsent(const Unsent &u);
    void _note_edit(const StoreEdit &edit);
    // The stretch the page holds from `first` made what the store holds there: only the run
    // that differs goes, and the whole track when that run covers most of it.
    void _send_stretch(const TrackStore &store, size_t first, size_t sent_end, size_t now_end);

    QWidget *_window;
    std::shared_ptr<MapPage> _page;
    mapbridge::SentTrack _sent;
    RoadbookDocument *_document = nullptr;
    std::optional<Unsent> _unsent;
    bool _flush_scheduled = false;
    // Bumped whenever the program itself sets the map selection.
    unsigned _selection_gen = 0;
    std::optional<int> _last_selection;  // last selection the page reported
    bool _reloading = false;

    bool _move_mode_active = false;
    bool _move_busy = false;
    QTimer *_move_timer = nullptr;
    QShortcut *_shortcut_move_exit = nullptr;
    std::function<void()> _on_move_exit_key;
    TargetHandler _on_move_target;
};
