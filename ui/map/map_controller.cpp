#include "ui/map/map_controller.h"

#include "app/sequence_diff.h"
#include "document/roadbook_document.h"

#include <QKeySequence>
#include <QShortcut>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

const QString kEmptyTrackScript = QStringLiteral("window.loadTrack && window.loadTrack([])");
const QString kLeaveMoveModeScript = QStringLiteral("window.moveModeStop && window.moveModeStop()");
const QString kClearSelectionScript = QStringLiteral(
    "(()=>{const s=map.getSource('selected-point'); "
    "if(s){s.setData({type:'FeatureCollection',features:[]});}})()");

} // namespace

MapController::MapController(QWidget *window) : QObject(window), _window(window) {}

void MapController::run(const QString &script, MapPage::Callback cb)
{
    _page->runJavaScript(script, std::move(cb));
}

// ------------------------------------------------------------------------------- track

void MapController::send_track(const TrackStore &store)
{
    if (store.empty())
        return;
    run(mapbridge::load_track_script(store));
    _sent.assign(store);
    // The page holds the store as it is: what the signals named before is in it.
    _unsent.reset();
}

void MapController::clear_track()
{
    run(kEmptyTrackScript);
    _sent.clear();
    _unsent.reset();
}

// ------------------------------------------------------------------------------- following the document

void MapController::follow(RoadbookDocument &document)
{
    _document = &document;
    // A window's members go before its children: the controller may outlive its document.
    connect(&document, &QObject::destroyed, this, [this] {
        _document = nullptr;
        _unsent.reset();
    });
    connect(&document, &RoadbookDocument::trackReplaced, this, [this] {
        Unsent u;
        u.whole = true;
        _note_unsent(u);
    });
    connect(&document, &RoadbookDocument::storeEdited, this, &MapController::_note_edit);
}

void MapController::_note_edit(const StoreEdit &edit)
{
    // The run and the other records the edit changed, as the one stretch holding them all.
    const bool run = edit.removed > 0 || edit.added > 0;
    if (!run && edit.changed.empty() && !edit.to_end)
        return;
    size_t lo = static_cast<size_t>(std::max(edit.at, 0)), hi = lo;  // [lo, hi): the store's positions now
    if (run)
        hi = lo + static_cast<size_t>(edit.added);
    if (!edit.changed.empty()) {
        const size_t c0 = static_cast<size_t>(edit.changed.front()), c1 = static_cast<size_t>(edit.changed.back()) + 1;
        if (!run)
            lo = c0, hi = c1;
        lo = std::min(lo, c0);
        hi = std::max(hi, c1);
    }
    Unsent u;
    u.at = lo;
    u.added = hi - lo;
    u.removed = u.added - static_cast<size_t>(edit.added) + static_cast<size_t>(edit.removed);
    u.to_end = edit.to_end;
    _note_unsent(u);
}

void MapController::_note_unsent(const Unsent &u)
{
    if (!_unsent) {
        _unsent = u;
    } else {
        // One stretch covering both. The later edit's positions are those the earlier left:
        // its end maps back through the earlier one's run, the earlier's end forward through its own.
        Unsent &p = *_unsent;
        const size_t lo = std::min(p.at, u.at);
        const size_t mid_end = std::max(p.at + p.added, u.at + u.removed);
        const size_t was_end = mid_end - p.added + p.removed, now_end = mid_end - u.removed + u.added;
        p.at = lo;
        p.removed = was_end - lo;
        p.added = now_end - lo;
        p.to_end = p.to_end || u.to_end;
        p.whole = p.whole || u.whole;
    }
    // After the event that made the edit: a drag or a key may make several, and what the
    // window does next (a selection, a recentring) is sent after the track it acts on.
    if (_flush_scheduled)
        return;
    _flush_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        _flush_scheduled = false;
        flush();
    });
}

void MapController::flush()
{
    if (!_unsent || !_document || !_page)
        return;
    const Unsent u = *_unsent;
    _unsent.reset();
    const TrackStore &store = _document->database_traccia();
    if (store.empty()) {
        if (!_sent.empty())
            run(kEmptyTrackScript);
        _sent.clear();
        return;
    }
    if (u.whole || _sent.empty()) {
        send_track(store);
        return;
    }
    const size_t n_sent = _sent.size(), n_now = store.size();
    // A stretch that does not lead from the page's length to the store's: the store was written
    // behind the document's back, so everything from the stretch on is looked at.
    const bool to_end = u.to_end || u.at + u.removed > n_sent || u.at + u.added > n_now
                     || n_sent - u.removed != n_now - u.added;
    const size_t first = std::min({u.at, n_sent, n_now});
    if (to_end)
        _send_stretch(store, first, n_sent, n_now);
    else
        _send_stretch(store, first, first + u.removed, first + u.added);
}

void MapController::_send_stretch(const TrackStore &store, size_t first, size_t sent_end, size_t now_end)
{
    // A stretch may hold records whose drawn values did not change (a text, an icon, the
    // records between two changes): only the differing run goes. The store is compared where
    // it lies, so an edit on a long track copies only the run it sends.
    const size_t nb = sent_end - first, nn = now_end - first;
    const auto [head, tail] = qv::common_ends(nb, nn, [&](size_t i, size_t j) {
        return mapbridge::same_point(_sent[first + i], mapbridge::sent_point(*store[first + j]));
    });
    if (head == nb && head == nn)
        return;
    const mapbridge::TrackChange change{static_cast<int>(first + head), static_cast<int>(nb - head - tail),
                                        static_cast<int>(nn - head - tail)};
    // A change over most of the track (an undone reduction or inversion) goes as a new track.
    if (change.added > static_cast<int>(store.size()) / 2) {
        send_track(store);
        return;
    }
    run(mapbridge::update_track_script(change, store));
    _sent.replace(static_cast<size_t>(change.start), static_cast<size_t>(change.removed), store,
                  static_cast<size_t>(change.added));
}

void MapController::recenter() { run(mapbridge::RECENTER_SCRIPT); }

void MapController::fit_track() { run(QStringLiteral("window.fitTrack && window.fitTrack()")); }

// ------------------------------------------------------------------------------- selection

void MapController::read_selection(std::function<void(std::optional<double>)> cb, int attempt)
{
    // A click selects on the page a moment after the key press that asks, so a null is
    // retried a few times before it counts as "nothing selected".
    static constexpr int RETRY_MS = 60;
    static constexpr int MAX_RETRIES = 5;
    QPointer<MapController> self(this);
    run(mapbridge::SELECTED_INDEX_SCRIPT, [self, cb, attempt](const QVariant &reply) {
        if (!self)
            return;
        const std::optional<double> v = mapbridge::selection_from_reply(reply);
        if (v || attempt >= MAX_RETRIES) {
            if (cb)
                cb(v);
            return;
        }
        QTimer::singleShot(RETRY_MS, self, [self, cb, attempt] {
            if (self)
                self->read_selection(cb, attempt + 1);
        });
    });
}

void MapController::read_current_selection(std::function<void(std::optional<double>)> cb)
{
    QPointer<MapController> self(this);
    const unsigned gen = _selection_gen;
    read_selection([self, gen, cb = std::move(cb)](std::optional<double> sel) {
        if (!self || self->_selection_gen != gen)
            return;
        if (!self->_reloading) {
            const auto at = sel ? jsonutil::as_integer(Json(*sel)) : std::nullopt;
            self->_last_selection = at ? std::optional<int>(static_cast<int>(*at)) : std::nullopt;
        }
        cb(sel);
    });
}

void MapController::selection_set_by_program(int idx)
{
    ++_selection_gen;
    _last_selection = idx;
}

void MapController::clear_selected_point() { run(kClearSelectionScript); }

void MapController::clear_selection()
{
    run(QStringLiteral("try{ if(window.clearSelection) clearSelection(); }catch(e){};"));
}

void MapController::select_point(int idx)
{
    run(QStringLiteral("(function(){try{"
                       "var idx=%1;"
                       "var ls=map.getSource('track-line');var ld=ls&&ls._data;"
                       "var lf=ld&&(ld.type==='FeatureCollection'?(ld.features&&ld.features[0]):ld);"
                       "var coords=lf&&lf.geometry&&lf.geometry.coordinates;"
                       "if(coords&&idx<coords.length){"
                       "map.easeTo({center:coords[idx],duration:400,essential:true});}"
                       "var ps=map.getSource('track-points');var pd=ps&&ps._data;var feats=pd&&pd.features;"
                       "var sel=map.getSource('selected-point');"
                       "if(feats&&idx<feats.length&&sel){"
                       "sel.setData({type:'FeatureCollection',features:[feats[idx]]});}"
                       "}catch(e){}})();")
            .arg(idx));
}

void MapController::read_cursor(MapPage::Callback cb)
{
    run(QStringLiteral("(function(){ try{return window.readCursorLngLat? window.readCursorLngLat(): null;}"
                       "catch(e){return null;} })()"),
        std::move(cb));
}

void MapController::read_lnglat_at(std::optional<QPoint> at, MapPage::Callback cb)
{
    QString script;
    if (at) {
        script = QStringLiteral("(function(){try{return window.readLngLatAt?window.readLngLatAt(%1,%2)"
                                ":(window.readCursorLngLat?window.readCursorLngLat():null);}"
                                "catch(e){return null;}})()")
                     .arg(QString::number(at->x()), QString::number(at->y()));
    } else {
        script = QStringLiteral("(function(){try{return window.readCursorLngLat?"
                                "window.readCursorLngLat():null;}catch(e){return null;}})()");
    }
    run(script, std::move(cb));
}

// ------------------------------------------------------------------------------- page set again

void MapController::ask_ready(std::function<void(bool)> cb)
{
    run(QStringLiteral("!!(window.map && window.map.getSource && window.map.getSource('track-points'))"),
        [cb = std::move(cb)](const QVariant &ready) { cb(ready.toBool()); });
}

void MapController::restore_selection(int sel, std::function<void()> done)
{
    run(QStringLiteral(
            "(function(){try{var i=%1;var f=map.getSource('track-points')._data.features;"
            "if(i>=0&&i<f.length){map.getSource('selected-point').setData("
            "{type:'FeatureCollection',features:[f[i]]});"
            "map.jumpTo({center:f[i].geometry.coordinates,zoom:Math.max(map.getZoom(),14)});}"
            "else if(window.fitTrack){window.fitTrack();}}catch(e){}return true;})()")
            .arg(sel),
        [done = std::move(done)](const QVariant &) { done(); });
}

// ------------------------------------------------------------------------------- styles, texts

void MapController::show_labels(bool on)
{
    run(on ? QStringLiteral("window.toggleLabels(true)") : QStringLiteral("window.toggleLabels(false)"));
}

void MapController::set_outdoor() { run(QStringLiteral("window.setOutdoor && window.setOutdoor()")); }

void MapController::set_texts(const Json &texts)
{
    run(QStringLiteral("window.setTexts && window.setTexts(") + QString::fromStdString(texts.dump())
        + QStringLiteral(")"));
}

// ------------------------------------------------------------------------------- what the page holds

void MapController::read_loaded(std::function<void(bool)> cb)
{
    run(QStringLiteral("!!(window.map&&map.loaded&&map.loaded())"),
        [cb = std::move(cb)](const QVariant &v) { cb(v.toBool()); });
}

void MapController::read_point_count(std::function<void(int)> cb)
{
    run(QStringLiteral("(function(){try{return map.getSource('track-points')._data.features.length;}"
                       "catch(e){return -1;}})()"),
        [cb = std::move(cb)](const QVariant &v) { cb(v.isValid() ? v.toInt() : -1); });
}

void MapController::read_zoom(std::function<void(double)> cb)
{
    run(QStringLiteral("(function(){try{return map.getZoom();}catch(e){return null;}})()"),
        [cb = std::move(cb)](const QVariant &v) { cb(v.isValid() ? v.toDouble() : -1.0); });
}

// ------------------------------------------------------------------------------- move mode

void MapController::set_move_handlers(std::function<void()> on_exit_key, TargetHandler on_target)
{
    _on_move_exit_key = std::move(on_exit_key);
    _on_move_target = std::move(on_target);
}

void MapController::start_move_mode()
{
    _move_mode_active = true;
    _move_busy = false;
    if (_shortcut_move_exit) {
        _shortcut_move_exit->setEnabled(false);
        _shortcut_move_exit->deleteLater();
    }
    _shortcut_move_exit = new QShortcut(QKeySequence(Qt::Key_Return), _window);
    _shortcut_move_exit->setContext(Qt::WindowShortcut);
    connect(_shortcut_move_exit, &QShortcut::activated, this, [this] {
        if (_on_move_exit_key)
            _on_move_exit_key();
        else
            end_move_mode();
    });
    run(QStringLiteral("window.moveModeStart()"));
    if (_move_timer) {
        _move_timer->stop();
        _move_timer->deleteLater();
    }
    _move_timer = new QTimer(this);
    _move_timer->setInterval(150);
    connect(_move_timer, &QTimer::timeout, this, [this] { move_poll(); });
    _move_timer->start();
}

bool MapController::end_move_mode()
{
    if (!_move_mode_active)
        return false;
    _move_mode_active = false;
    // deleteLater: this may run inside the timer's or the shortcut's own signal.
    if (_move_timer) {
        _move_timer->stop();
        _move_timer->deleteLater();
        _move_timer = nullptr;
    }
    _move_busy = false;
    if (_shortcut_move_exit) {
        _shortcut_move_exit->setEnabled(false);
        _shortcut_move_exit->deleteLater();
        _shortcut_move_exit = nullptr;
    }
    run(kLeaveMoveModeScript);
    run(kClearSelectionScript);
    return true;
}

void MapController::move_poll()
{
    if (_move_busy || !_move_mode_active)
        return;
    _move_busy = true;
    QPointer<MapController> self(this);
    run(QStringLiteral("(function(){var t=window.readMoveTarget();return t?JSON.stringify(t):null})()"),
        [self](const QVariant &reply) {
            if (self)
                self->on_move_target_json(reply);
        });
}

void MapController::on_move_target_json(const QVariant &reply)
{
    // A target that arrives after the mode was left (Return, another command) is not applied.
    if (!_move_mode_active)
        return;
    const auto target = mapbridge::lnglat_from_reply(reply);
    if (!target) {
        _move_busy = false;
        return;
    }
    const double lon = target->lon_deg(), lat = target->lat_deg();
    QPointer<MapController> self(this);
    read_selection([self, lat, lon](std::optional<double> sel) {
        if (!self || !self->_move_mode_active)
            return;
        const bool moved = self->_on_move_target && self->_on_move_target(sel, lat, lon);
        if (self && !moved)
            self->_move_busy = false;
    });
}

void MapController::clear_move_target()
{
    run(QStringLiteral("window.clearMoveTarget && window.clearMoveTarget()"));
    run(kClearSelectionScript);
}
