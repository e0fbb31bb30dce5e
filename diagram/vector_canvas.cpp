// The tulip canvas: model, setters and painting.
#include "diagram/vector_canvas.h"

#include <QPaintEvent>

// Keeps the data the canvas works on: branches, icons, bearings, styles and selection. set_point
// passes the point's JSON fields to set_bivio and set_icons, where _ref_for links to those fields
// instead of copying them, so a change made through the canvas lands in the point itself. A branch
// is addressed by a JsonSlot, a shared holder with an optional index, and is looked up again on
// each use because a plain pointer into an array dies when the array grows. The setters finish by
// asking for a repaint.
Json *JsonSlot::get() const
{
    if (!holder)
        return nullptr;
    if (!index)
        return holder->is_object() ? holder.get() : nullptr;
    // The list may have shrunk since the slot was made, so the index is checked at each lookup.
    if (!holder->is_array() || *index >= holder->size())
        return nullptr;
    return &(*holder)[*index];
}

static Json default_style()
{
    return Json{{"color", "#dcdcdc"}, {"thickness", 2.0}};
}

VectorCanvas::VectorCanvas(QWidget *parent)
    : QFrame(parent), style_in(default_style()), style_out(default_style()),
      icons(std::make_shared<Json>(Json::array()))
{
    setObjectName(QStringLiteral("VectorCanvas"));
    setStyleSheet(QStringLiteral("background: transparent;"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, false);
    // Without tracking, move events arrive just while a mouse button is held.
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
}

std::shared_ptr<Json> VectorCanvas::_ref_for(const Json &v) const
{
    if (_point) {
        // The test is by address, not by content: only the point's own field is linked, an equal
        // value elsewhere is copied. The returned pointer shares ownership of the whole point,
        // which therefore lives as long as the link.
        if (&v == &_point->bivio)
            return std::shared_ptr<Json>(_point, &_point->bivio);
        if (&v == &_point->icone)
            return std::shared_ptr<Json>(_point, &_point->icone);
    }
    return std::make_shared<Json>(v);
}

void VectorCanvas::set_point(TrackPointPtr p)
{
    // Must come before the setters below: _ref_for compares against _point, and with the old point
    // still in place the new fields would be copied and edits would not reach them.
    _point = std::move(p);
    if (_point) {
        set_bivio(_point->bivio);
        set_icons(_point->icone);
    } else {
        set_bivio(Json());
        set_icons(Json::array());
    }
}

void VectorCanvas::set_bearings(std::optional<double> in, std::optional<double> out,
                                const Json &sin, const Json &sout)
{
    b_in = in;
    b_out = out;
    // A style that is not an object leaves the previous one in force, whereas the bearings are
    // replaced even when empty.
    if (sin.is_object())
        style_in = sin;
    if (sout.is_object())
        style_out = sout;
    update();
}

void VectorCanvas::set_selected(bool sel)
{
    is_selected = sel;
    update();
}

void VectorCanvas::set_bivio_selected(bool sel)
{
    bivio_selected = sel;
    update();
}

void VectorCanvas::set_bivi_lista(const Json &data)
{
    if (data.is_array() || data.is_object())
        bivi_lista = _ref_for(data);
    else
        bivi_lista.reset();
    update();
}

void VectorCanvas::set_bivio(const Json &d)
{
    set_bivi_lista(d);
    // The last branch becomes the current one: a list of three gives index 2. The empty list is
    // handled first because size() - 1 would wrap around on it. A single object has no index.
    if (!bivi_lista)
        bivio = {};
    else if (bivi_lista->is_object())
        bivio = {bivi_lista, std::nullopt};
    else if (bivi_lista->empty())
        bivio = {};
    else
        bivio = {bivi_lista, bivi_lista->size() - 1};
    update();
}

void VectorCanvas::set_icons(const Json &icons_list)
{
    if (icons_list.is_array())
        icons = _ref_for(icons_list);
    else
        icons = std::make_shared<Json>(Json::array());
    update();
}

void VectorCanvas::add_icon(const Json &icon_dict)
{
    if (!icon_dict.is_object())
        return;
    if (!icons)
        icons = std::make_shared<Json>(Json::array());
    // Resetting the value in place, not the pointer, keeps the link to the point.
    if (!icons->is_array())
        *icons = Json::array();
    icons->push_back(icon_dict);
    update();
}

size_t VectorCanvas::bivi_count() const
{
    if (!bivi_lista)
        return 0;
    if (bivi_lista->is_object())
        return 1;
    return bivi_lista->is_array() ? bivi_lista->size() : 0;
}

Json *VectorCanvas::bivi_at(size_t i) const
{
    return bivi_slot(i).get();
}

JsonSlot VectorCanvas::bivi_slot(size_t i) const
{
    if (!bivi_lista)
        return {};
    if (bivi_lista->is_object())
        return i == 0 ? JsonSlot{bivi_lista, std::nullopt} : JsonSlot{};
    // The index is passed on unchecked; JsonSlot::get returns null when it is out of range.
    return {bivi_lista, i};
}

Json *VectorCanvas::selected_icon() const
{
    if (!icon_selected_idx || !icons || !icons->is_array())
        return nullptr;
    const int i = *icon_selected_idx;
    // set_icons does not clear the selection, so the index may refer to a longer list than the
    // present one.
    if (i < 0 || i >= static_cast<int>(icons->size()))
        return nullptr;
    return &(*icons)[static_cast<size_t>(i)];
}

QPen VectorCanvas::_pen_for(const Json &) const
{
    return QPen();
}

void VectorCanvas::_fire(const std::function<void()> &cb)
{
    if (cb)
        cb();
}

void VectorCanvas::_fire(const std::function<void(const Json &)> &cb, const Json &arg)
{
    if (!cb)
        return;
    // Whatever the callback throws ends here and the caller carries on; the overload without an
    // argument lets exceptions through.
    try {
        cb(arg);
    } catch (...) {
    }
}

void VectorCanvas::paintEvent(QPaintEvent *event)
{
    QFrame::paintEvent(event);
}

void VectorCanvas::mousePressEvent(QMouseEvent *event) { QFrame::mousePressEvent(event); }
void VectorCanvas::mouseMoveEvent(QMouseEvent *event) { QFrame::mouseMoveEvent(event); }
void VectorCanvas::mouseReleaseEvent(QMouseEvent *event) { QFrame::mouseReleaseEvent(event); }
void VectorCanvas::keyPressEvent(QKeyEvent *event) { QFrame::keyPressEvent(event); }
