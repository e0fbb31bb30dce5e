// The tulip canvas's pointer and keyboard editing: selection presses, branch and icon drags, H flip.
#include "diagram/geometry.h"
#include "ui/diagram/vector_canvas.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <cmath>
#include <limits>

using tulip::BranchEnds;
using tulip::length;

// Turns presses, drags and the H key into edits made directly on the JSON of the selected icon or
// the current branch. A press is offered to the icons, then to the branches and the centre, and
// otherwise counts as blank; one that starts a drag keeps copies of the record and its whole list,
// plus the start values. Moves work from those start values, and the release either puts the
// record back or reports the list before and after. Events arrive in widget coordinates, while
// `pos`, `pivot` and `punta` are relative to the centre.
static double icon_angle(const Json &ic)
{
    if (ic.is_object() && ic.contains("angle"))
        if (const auto a = jsonutil::as_number(ic["angle"]); a && std::isfinite(*a))
            return *a;
    return 0.0;
}

static std::optional<QPointF> icon_pos(const Json &ic)
{
    if (ic.is_object() && ic.contains("pos"))
        return tulip::read_pair(ic["pos"]);
    return std::nullopt;
}

// The same place and turn, by value: an icon without `pos` stands at `unplaced`.
static bool same_icon_place(const Json &a, const Json &b, QPointF unplaced)
{
    return icon_pos(a).value_or(unplaced) == icon_pos(b).value_or(unplaced) && icon_angle(a) == icon_angle(b);
}

// If either record has no readable ends the answer is false, so the release reports the change
// instead of undoing it.
static bool same_branch_place(const Json &a, const Json &b)
{
    const auto ea = tulip::branch_ends(a), eb = tulip::branch_ends(b);
    return ea && eb && ea->pivot == eb->pivot && ea->tip == eb->tip;
}

bool VectorCanvas::_press_icons(QPointF p, QPoint pi, QPointF c)
{
    if (_icon_rects_widget.empty() || !icons || !icons->is_array())
        return false;
    const int n_icons = static_cast<int>(icons->size());

    // An icon without `pos` stands at the corner it was painted at; it takes that corner as
    // its `pos` once it really moves or turns, so it does not jump.
    const auto start_at = [&](const Json &ic, int i) {
        // Both copies must be taken before the first move, because moves write into the live
        // record. The record serves to undo a drag that went nowhere, the list is the "before" of
        // the report.
        _press_record = ic;
        _press_field = *icons;
        // A painted corner is in widget coordinates, so the centre is subtracted: corner (30, 20)
        // on a 100 by 80 canvas gives (-20, -20).
        const bool painted = i < static_cast<int>(_icon_rects_widget.size());
        _icon_start_pos = icon_pos(ic).value_or(
            painted ? QPointF(_icon_rects_widget[static_cast<size_t>(i)].topLeft()) - c : QPointF());
    };

    // The selected icon's handle is tried before any icon body, so it can still be grabbed where
    // it lies over another icon.
    if (icon_selected_idx) {
        const int i = *icon_selected_idx;
        if (i >= 0 && i < n_icons && i < static_cast<int>(_icon_rot_rects_widget.size())
            && _icon_rot_rects_widget[i].contains(pi)) {
            Json &ic = (*icons)[static_cast<size_t>(i)];
            if (ic.is_object()) {
                start_at(ic, i);
                _icon_rot_pivot_w = c + _icon_start_pos;
                _icon_rot_start_icon_angle = icon_angle(ic);
                _icon_rot_start_mouse_angle = tulip::direction_deg(_icon_rot_pivot_w, QPointF(pi));
                _icon_rotating = true;
                update();
                return true;
            }
        }
    }

    // Runs backwards because later icons are painted over earlier ones: where icons 1 and 3
    // overlap, the press takes 3.
    for (int i = static_cast<int>(_icon_rects_widget.size()) - 1; i >= 0; --i) {
        // The rectangles date from the last paint, and the list may have shrunk since then.
        if (i >= n_icons || !_icon_rects_widget[i].contains(pi))
            continue;
        Json &ic = (*icons)[static_cast<size_t>(i)];
        if (!ic.is_object())
            continue;
        icon_selected_idx = i;
        start_at(ic, i);
        // Keeps the distance from the icon's corner to the pointer, so the icon does not jump on
        // the first move.
        _icon_drag_offset_w = p - (c + _icon_start_pos);
        _icon_dragging = true;
        update();
        return true;
    }
    return false;
}

bool VectorCanvas::_press_branch(QPointF q)
{
    const Json *current = current_bivio();
    const std::optional<BranchEnds> ends = current ? tulip::branch_ends(*current) : std::nullopt;

    if (ends) {
        const double len = length(ends->tip - ends->pivot);
        if (len > tulip::LEN_EPS) {
            const QPointF hp = tulip::handle_point(ends->pivot, ends->tip);
            const QPointF d = q - hp;
            // Squared distances avoid a root: 81 means within 9 pixels of the handle, and 196
            // below within 14 of the tip. The handle is tested first and wins where the two
            // circles overlap.
            if (tulip::dot(d, d) <= 81.0) {
                if (!bivio_selected)
                    _fire(on_bivio_clicked);
                _drag_mode = DragMode::Translate;
                _press_record = *current;
                _press_field = bivi_lista ? *bivi_lista : Json();
                _drag_handle_offset = d;
                _handle_start = hp;
                _seg_start_pv = ends->pivot;
                _seg_start_pt = ends->tip;
                return true;
            }
        }
        const QPointF dt = q - ends->tip;
        if (tulip::dot(dt, dt) <= 196.0) {
            // The press does not set bivio_selected itself; that is left to the receiver of the
            // callback.
            if (!bivio_selected)
                _fire(on_bivio_clicked);
            _drag_mode = DragMode::Rotate;
            _press_record = *current;
            _press_field = bivi_lista ? *bivi_lista : Json();
            // The rotation multiplies a unit direction by this length, so a zero would keep the
            // branch a dot for good.
            _bivio_len = len > 0.0 ? len : 1.0;
            return true;
        }
    }

    // The centre, 12 pixels in radius, comes after the current branch's handle and tip, so those
    // stay within reach near it, but before the pivot, so a branch starting at the centre does not
    // block a click there.
    if (tulip::dot(q, q) <= 144.0) {
        bivio_selected = false;
        icon_selected_idx.reset();
        update();
        _fire(on_blank_clicked);
        _fire(on_clicked);
        return true;
    }

    // Selects without starting a drag. Presses within 14 pixels of the tip were taken above, so
    // this adds the ring from 14 to 16 and the area round the pivot.
    if (ends && (length(q - ends->pivot) <= 16.0 || length(q - ends->tip) <= 16.0)) {
        _fire(on_bivio_clicked);
        return true;
    }

    // Later branches lie on top, so they are tried first and win ties.
    std::vector<JsonSlot> pool;
    if (bivi_lista) {
        // The test comes before the decrement, so the unsigned index stops after 0 without
        // wrapping: three entries give 2, 1, 0.
        for (size_t i = bivi_count(); i-- > 0;)
            pool.push_back(bivi_slot(i));
    } else if (current) {
        pool.push_back(bivio);
    }
    std::optional<JsonSlot> best;
    double best_dist = std::numeric_limits<double>::infinity();
    for (const JsonSlot &slot : pool) {
        const Json *rec = slot.get();
        const auto be = rec ? tulip::branch_ends(*rec) : std::nullopt;
        if (!be)
            continue;
        const auto dist = tulip::branch_pick_distance(q, be->pivot, be->tip);
        if (dist && *dist < best_dist) {
            best_dist = *dist;
            best = slot;
        }
    }
    if (best) {
        // Set before the callback, so the receiver already finds the new branch in
        // current_bivio(). No drag starts here; moving the branch takes another press.
        bivio = *best;
        _fire(on_bivio_clicked);
        return true;
    }
    return false;
}

void VectorCanvas::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    _icon_dragging = false;

    const QPointF p = event->position();
    _press_pos = p;
    const QPoint pi = tulip::trunc_point(p);
    const QPointF c(width() * 0.5, height() * 0.5);
    event->accept();

    // Icons are painted over the branches, so they get the press first.
    if (_press_icons(p, pi, c))
        return;
    if (_press_branch(p - c))
        return;

    bivio_selected = false;
    icon_selected_idx.reset();
    update();
    _fire(on_blank_clicked);
}

void VectorCanvas::mouseMoveEvent(QMouseEvent *event)
{
    const QPointF p = event->position();
    const QPointF c(width() * 0.5, height() * 0.5);
    Json *ic = selected_icon();

    if (_icon_rotating && ic && ic->is_object()) {
        if (!icon_pos(*ic))
            (*ic)["pos"] = tulip::make_pair_json(_icon_start_pos);
        // Measured from the press: an icon at 30 degrees, grabbed at 10 with the pointer now at
        // 55, goes to 75.
        const double now = tulip::direction_deg(_icon_rot_pivot_w, p);
        // Not wrapped: an icon turned past a full circle keeps counting.
        (*ic)["angle"] = _icon_rot_start_icon_angle + (now - _icon_rot_start_mouse_angle);
        update();
        return;
    }
    // With the pointer at x 90, a grab offset of 10 and the centre at 50, `pos` gets x 30.
    if (_icon_dragging && ic && ic->is_object()) {
        (*ic)["pos"] = tulip::make_pair_json(p - _icon_drag_offset_w - c);
        update();
        return;
    }

    Json *current = current_bivio();
    const auto ends = current ? tulip::branch_ends(*current) : std::nullopt;
    if (_drag_mode == DragMode::Rotate && ends) {
        const QPointF d = (p - c) - ends->pivot;
        const double r = length(d);
        // On the pivot itself there is no direction to take, and the branch keeps its last one.
        // Otherwise the tip goes towards the pointer at the stored length: d = (30, 40) has r =
        // 50, so a length of 100 puts the tip (60, 80) from the pivot.
        if (r > 0.001) {
            (*current)["punta"] = tulip::make_pair_json(ends->pivot + _bivio_len * d / r);
            update();
        }
        return;
    }
    if (_drag_mode == DragMode::Translate && ends) {
        // The shift is taken from the press, not from the previous move, and added to the start
        // ends, so rounding does not build up and the branch keeps its length.
        const QPointF shift = ((p - c) - _drag_handle_offset) - _handle_start;
        (*current)["pivot"] = tulip::make_pair_json(_seg_start_pv + shift);
        (*current)["punta"] = tulip::make_pair_json(_seg_start_pt + shift);
        update();
        return;
    }
    QFrame::mouseMoveEvent(event);
}

void VectorCanvas::mouseReleaseEvent(QMouseEvent *event)
{
    const bool back_at_press = event->position() == _press_pos;
    if (_icon_rotating || _icon_dragging) {
        const Edit::Kind kind = _icon_rotating ? Edit::Kind::IconRotate : Edit::Kind::IconMove;
        // The flags are cleared before the report, so the receiver finds no drag in progress;
        // `kind` has to be read before that.
        _icon_rotating = false;
        _icon_dragging = false;
        Json *ic = selected_icon();
        // The first move gives an icon without `pos` one, so the whole record is restored to take
        // it away again.
        if (ic && (back_at_press || same_icon_place(*ic, _press_record, _icon_start_pos))) {
            *ic = _press_record;
            update();
            return;
        }
        _report_icons(kind, std::move(_press_field));
        return;
    }
    if (_drag_mode != DragMode::None) {
        const Edit::Kind kind = _drag_mode == DragMode::Rotate ? Edit::Kind::BranchRotate : Edit::Kind::BranchMove;
        _drag_mode = DragMode::None;
        // A branch that vanished from under the drag is not reported: an empty record would
        // wipe the note's branches.
        Json *current = current_bivio();
        if (!current)
            return;
        if (back_at_press || same_branch_place(*current, _press_record)) {
            *current = _press_record;
            update();
            return;
        }
        _report(Edit{kind, std::move(_press_field), bivi_lista ? *bivi_lista : Json()});
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void VectorCanvas::keyPressEvent(QKeyEvent *event)
{
    if (event->key() != Qt::Key_H) {
        QFrame::keyPressEvent(event);
        return;
    }
    // H is consumed even when no icon is selected, so it does not travel on to the parent widget.
    event->accept();
    Json *ic = selected_icon();
    if (!ic || !ic->is_object())
        return;
    // Copied before the flip is written, since `ic` points into this same list.
    Json before = *icons;
    const bool flipped = ic->contains("flipX") && jsonutil::truthy((*ic)["flipX"]);
    (*ic)["flipX"] = !flipped;
    update();
    _report_icons(Edit::Kind::IconFlip, std::move(before));
}
