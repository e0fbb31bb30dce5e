// The tulip canvas: model, setters and painting.
#include "ui/diagram/vector_canvas.h"

#include "diagram/geometry.h"

#include <QFileInfo>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>

// Keeps the tulip canvas's model and paints it. The setters take bearings, styles, branches and
// icons; branches and icons that belong to the linked point are shared with it, so an edit lands
// in the store at once. Painting goes back to front in a frame centred on the widget: foreign
// picture, IN and OUT vectors, branches, selection tick, icons, centre disc. The icon pass also
// records hit rectangles in widget coordinates, which the pointer handlers test presses against.
// Finished edits leave through _report, after the model has already changed.
Json *JsonSlot::get() const
{
    if (!holder)
        return nullptr;
    if (!index)
        return holder->is_object() ? holder.get() : nullptr;
    if (!holder->is_array() || *index >= holder->size())
        return nullptr;
    return &(*holder)[*index];
}

static Json default_style()
{
    return Json{{"color", "#dcdcdc"}, {"thickness", 2.0}};
}

static VectorCanvas::IconFinder &icon_finder()
{
    // Built on first use, so a finder can be set at any point of start-up, and every canvas shares
    // this one object.
    static VectorCanvas::IconFinder finder;
    return finder;
}

void VectorCanvas::set_icon_finder(IconFinder finder) { icon_finder() = std::move(finder); }

std::optional<QString> VectorCanvas::icon_image_path(const Json &record)
{
    if (!record.is_object() || !icon_finder())
        return std::nullopt;
    // A missing key and a value that is not a string both read as empty text, so either one falls
    // through to the next source of a name.
    const auto text = [&record](const char *key) {
        const auto it = record.find(key);
        return it != record.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()).trimmed()
                                                     : QString();
    };
    // As the exports read a record: the base name of "file", else "name".
    const QString file = text("file");
    // The later of the two separators wins, so "a/b\c.png" gives "c.png". With no separator both
    // searches return -1 and the + 1 keeps the whole string; a path that ends in a separator
    // leaves nothing, and "name" is used.
    QString name = file.mid(std::max(file.lastIndexOf(QLatin1Char('/')), file.lastIndexOf(QLatin1Char('\\'))) + 1).trimmed();
    if (name.isEmpty())
        name = text("name");
    if (name.isEmpty())
        return std::nullopt;
    return icon_finder()(name);
}

VectorCanvas::VectorCanvas(QWidget *parent)
    : QFrame(parent), style_in(default_style()), style_out(default_style()),
      icons(std::make_shared<Json>(Json::array()))
{
    setObjectName(QStringLiteral("VectorCanvas"));
    setStyleSheet(QStringLiteral("background: transparent;"));
    setCursor(Qt::PointingHandCursor);
    // Without keyboard focus the H key would never reach keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
}

// Compares addresses, not contents: only a reference to the linked point's own field gives an
// alias. The alias shares ownership of the whole point while pointing at the field, so the point
// lives as long as the alias does. An equal value held elsewhere is copied, and edits to that copy
// do not reach the point.
std::shared_ptr<Json> VectorCanvas::_ref_for(const Json &v) const
{
    if (_point) {
        if (&v == &_point->bivio)
            return std::shared_ptr<Json>(_point, &_point->bivio);
        if (&v == &_point->icone)
            return std::shared_ptr<Json>(_point, &_point->icone);
    }
    return std::make_shared<Json>(v);
}

void VectorCanvas::set_point(TrackPointPtr p)
{
    // Must come before the setters below, since _ref_for compares against _point: with the former
    // point still in place, the new fields would be copied instead of linked.
    _point = std::move(p);
    if (_point) {
        set_bivio(_point->bivio);
        set_icons(_point->icone);
        set_picture(picture_member(_point->picture, "tulip"));
    } else {
        set_bivio(Json());
        set_icons(Json::array());
        set_picture(Json());
    }
}

void VectorCanvas::set_bearings(std::optional<double> in, std::optional<double> out,
                                const Json &sin, const Json &sout)
{
    // An empty bearing is stored too and clears the former one; the OUT vector and the branches
    // are then not painted.
    b_in = in;
    b_out = out;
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
    // `bivio` keeps its slot here. The slot shares ownership of the value it was made from, so it
    // can still be resolved after the list has been replaced.
    if (data.is_array() || data.is_object())
        bivi_lista = _ref_for(data);
    else
        bivi_lista.reset();
    update();
}

void VectorCanvas::set_bivio(const Json &d)
{
    set_bivi_lista(d);
    // The empty list is ruled out before the last index is computed, because size() - 1 would wrap
    // round on it. A list of three entries makes index 2 current; a single record needs no index.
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
    // Assigns into the shared value instead of replacing the pointer, so when `icons` is an alias
    // the point's own field becomes the list.
    if (!icons->is_array())
        *icons = Json::array();
    // Growing the list may move its entries, so a pointer obtained earlier from selected_icon()
    // must not be used after this.
    icons->push_back(icon_dict);
    update();
}

// A single record counts as one, so a loop over bivi_count() and bivi_at() works for both stored
// forms.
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
    // The index is not checked here; JsonSlot::get() does that at each use, and one past the end
    // resolves to null.
    return {bivi_lista, i};
}

Json *VectorCanvas::selected_icon() const
{
    if (!icon_selected_idx || !icons || !icons->is_array())
        return nullptr;
    // The index is kept apart from the list and may outlive the entry it named, hence the range
    // check.
    const int i = *icon_selected_idx;
    if (i < 0 || i >= static_cast<int>(icons->size()))
        return nullptr;
    return &(*icons)[static_cast<size_t>(i)];
}

void VectorCanvas::_report_icons(Edit::Kind kind, Json before)
{
    if (!icons)
        icons = std::make_shared<Json>(Json::array());
    // The receiver may destroy this canvas while handling the report, so no member may be touched
    // afterwards until `alive` has been tested.
    const QPointer<VectorCanvas> alive(this);
    _report(Edit{kind, std::move(before), *icons});
    if (!alive || !_point || icons.get() == &_point->icone)
        return;
    // Relinks only if the receiver stored an equal list. The switch from the canvas's copy to the
    // point's field then changes nothing on screen, and later edits go straight into the point.
    if (_point->icone.is_array() && _point->icone == *icons)
        icons = std::shared_ptr<Json>(_point, &_point->icone);
}

void VectorCanvas::_fire(const std::function<void()> &cb)
{
    if (cb)
        cb();
}

void VectorCanvas::_report(const Edit &e)
{
    // The gesture is over whatever the receiver does with it.
    if (!on_edited)
        return;
    // Qt does not support exceptions leaving an event handler, and the callback runs inside one.
    try {
        on_edited(e);
    } catch (...) {
    }
}

static QColor color_of(const Json &sty) { return QColor(tulip::style_color(sty)); }

static double thickness_of(const Json &sty) { return tulip::style_thickness(sty); }

QPen VectorCanvas::_pen_for(const Json &sty) const
{
    QPen pen(color_of(sty));
    // At least 1, because Qt treats a width of 0 as a cosmetic pen, one device pixel wide at any
    // scale.
    pen.setWidth(std::max(1, tulip::round_half_even(thickness_of(sty))));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setStyle(tulip::style_dashed(sty) ? Qt::DashLine : Qt::SolidLine);
    return pen;
}

void VectorCanvas::set_picture(const Json &source)
{
    if (_picture.set(source))
        update();
}

void VectorCanvas::paintEvent(QPaintEvent *)
{
    const NotePicture *picture = _picture.get();
    if (!b_in && !b_out && !picture)
        return;

    QPainter p(this);
    // The screen cuts the painting at the widget's edge; a widget drawn onto a page is not cut,
    // and a branch or icon reaching past the diagram would print over the columns beside it.
    p.setClipRect(rect());
    // Another editor's drawing lies under the note's own, which is drawn and edited over it.
    if (picture)
        picture->paint(p, QRectF(rect()));
    // A picture without bearings stands alone: no vectors, icons or centre disc are drawn over it.
    if (!b_in && !b_out)
        return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const double w = width(), h = height();
    const double L = tulip::vector_length(w, h);
    // From here on the origin is the widget's centre with y growing downwards. The branch and icon
    // passes rely on this frame.
    p.translate(w * 0.5, h * 0.5);
    using tulip::trunc_point;

    p.setPen(_pen_for(style_in));
    // The IN vector runs straight down from the centre whatever its bearing is; the turn between
    // the two bearings shows only in the direction of the OUT vector.
    p.drawLine(QPoint(0, 0), QPoint(0, static_cast<int>(L)));

    const bool both = b_in && b_out;
    QPointF u, tip;
    if (both) {
        const double delta = tulip::turn_angle(*b_in, *b_out);
        u = tulip::unit_at(delta);
        tip = L * u;
        const QPen out_pen = _pen_for(style_out);
        p.setPen(out_pen);
        p.drawLine(QPoint(0, 0), trunc_point(tip));

        const auto head = tulip::arrow_head(tip, u);
        QPolygon tri;
        for (const QPointF &c : head)
            tri << trunc_point(c);
        p.setBrush(color_of(style_out));
        p.drawPolygon(tri);
        p.setBrush(Qt::NoBrush);

        _paint_branches(p);
    }

    if (is_selected && both) {
        QPen tick(QColor(QStringLiteral("#e53935")));
        tick.setWidth(std::max(2, tulip::round_half_even(thickness_of(style_out))));
        tick.setCapStyle(Qt::RoundCap);
        p.setPen(tick);
        const auto seg = tulip::selection_tick(tip, u);
        p.drawLine(trunc_point(seg[0]), trunc_point(seg[1]));
    }

    _paint_icons(p);

    // Painted last, so that the disc covers the ends of the vectors meeting at the centre and
    // stays visible over an icon placed there.
    p.setPen(QPen(QColor(QStringLiteral("#222")), 1));
    p.setBrush(QColor(QStringLiteral("#fff")));
    p.drawEllipse(QPoint(0, 0), 6, 6);
}

void VectorCanvas::_paint_branches(QPainter &p)
{
    const Json *current = current_bivio();
    std::vector<const Json *> drawn;
    if (bivi_lista) {
        // List order puts later branches on top, which is why _press_branch searches from the end.
        for (size_t i = 0, n = bivi_count(); i < n; ++i)
            drawn.push_back(bivi_at(i));
    } else if (current) {
        drawn.push_back(current);
    }

    for (const Json *rec : drawn) {
        const auto ends = rec ? tulip::branch_ends(*rec) : std::nullopt;
        if (!ends)
            continue;
        // Not cosmetic: on the canvas (no scale) the width is the same either way, but on a
        // 1200 dpi page a cosmetic pen keeps its width in device pixels and prints a hairline.
        QPen pen(QColor(QStringLiteral("#9e9e9e")));
        pen.setWidthF(tulip::branch_width(*rec));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPoint a = tulip::trunc_point(ends->pivot), b = tulip::trunc_point(ends->tip);
        // Qt draws nothing for a line whose ends coincide; a branch of no length is a dot.
        if (a == b)
            p.drawPoint(a);
        else
            p.drawLine(a, b);

        // A branch this short gets neither ticks nor handles, even when selected; _press_branch
        // uses the same limit before it offers the move handle.
        if (tulip::length(ends->tip - ends->pivot) <= tulip::LEN_EPS)
            continue;
        for (const auto &tick : tulip::branch_ticks(ends->pivot, ends->tip))
            p.drawLine(tulip::trunc_point(tick[0]), tulip::trunc_point(tick[1]));

        // An address comparison: handles appear only when the current slot resolves to the very
        // record being drawn, not to an equal copy.
        if (bivio_selected && rec == current) {
            const auto circle = [&](QPointF at, const char *line, const char *fill) {
                p.setPen(QPen(QColor(QLatin1String(line)), 2));
                p.setBrush(QColor(QLatin1String(fill)));
                p.drawEllipse(tulip::trunc_point(at), 5, 5);
            };
            circle(ends->pivot, "#1976D2", "#ffffff");
            circle(ends->tip, "#B71C1C", "#ffffff");
            circle(tulip::handle_point(ends->pivot, ends->tip), "#212121", "#FAFAFA");
            p.setBrush(Qt::NoBrush);
        }
    }
}

void VectorCanvas::_paint_icons(QPainter &p)
{
    _icon_rects_widget.clear();
    if (!icons || !icons->is_array() || icons->empty())
        return;
    _icon_rot_rects_widget.clear();

    const double w = width(), h = height();
    const QPointF centre(w * 0.5, h * 0.5);
    const QPointF default_anchor = tulip::default_icon_anchor(w, h);

    for (size_t i = 0; i < icons->size(); ++i) {
        const Json &ic = (*icons)[i];
        // Keeping both lists indexed like `icons`: a skipped icon leaves empty rectangles.
        _icon_rects_widget.resize(i);
        // If icon 0 was skipped, this resize at i = 1 adds one empty rectangle, and the push_back
        // below lands at index 1. Icons skipped at the end leave the lists shorter than `icons`,
        // so readers must check both sizes.
        _icon_rot_rects_widget.resize(i);

        const std::optional<QString> found = icon_image_path(ic);
        if (!found)
            continue;
        const QString &file = *found;
        const QImage img(file);  // loaded on every paint: the library may replace the file
        if (img.isNull())
            continue;

        double angle = 0.0;
        if (ic.contains("angle"))
            if (const auto a = jsonutil::as_number(ic["angle"]); a && std::isfinite(*a))
                angle = *a;
        const bool flip = ic.contains("flipX") && jsonutil::truthy(ic["flipX"]);
        const int side = tulip::icon_paint_size(w, h, file);
        const QSize sz = tulip::scaled_icon_size(img.size(), side);
        const QImage scaled = img.scaled(sz, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // A `pos` that cannot be read is treated like a missing one, and the icon goes to the
        // default corner.
        std::optional<QPointF> pos = ic.contains("pos") ? tulip::read_pair(ic["pos"]) : std::nullopt;
        const QPointF anchor = tulip::drawable(pos ? *pos : default_anchor);
        const bool selected = icon_selected_idx && *icon_selected_idx == static_cast<int>(i);
        const int iw = sz.width(), ih = sz.height();

        p.save();
        p.translate(anchor);
        if (angle != 0.0)
            p.rotate(angle);
        // The mirror acts about the anchor, so the image is drawn from -iw to end up in the same
        // span as an unflipped one: with iw = 40, local x -40 lands at 40 and local 0 stays at 0.
        if (flip) {
            p.scale(-1.0, 1.0);
            p.drawImage(QPoint(-iw, 0), scaled);
        } else {
            p.drawImage(QPoint(0, 0), scaled);
        }
        if (selected) {
            QPen dash(QColor(QStringLiteral("#FF9800")), 2, Qt::DashLine);
            p.setPen(dash);
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRect(flip ? -iw : 0, 0, iw, ih));
            const QColor red(QStringLiteral("#B71C1C"));
            p.setPen(red);
            p.setBrush(red);
            p.drawEllipse(QPoint(flip ? 0 : iw, 0), 5, 5);
        }
        // Back to the centred frame; otherwise the next icon would be placed relative to this one.
        p.restore();

        const auto areas = tulip::icon_hit_areas(centre, anchor, angle, flip, sz);
        _icon_rects_widget.push_back(areas.rect);
        // Only the selected icon gets a handle area. The others hold an empty rectangle, which
        // contains no point, so a press cannot start turning them.
        _icon_rot_rects_widget.push_back(selected ? areas.handle_rect : QRect());
    }
}
