// Tulip diagram geometry shared by painting, hit tests and the toolbar.
#include "diagram/geometry.h"

#include "track/geo.h"

#include <QFileInfo>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace tulip {

// Folds an angle into the half-open range (-180, 180]: 190 becomes -170, and -180 becomes 180.
double norm180(double a)
{
    // Infinity minus 360 is still infinity, so the loops below would never end on it.
    if (!std::isfinite(a))
        return a;
    // Large values would spin the loops for a long time; fold them first.
    if (std::fabs(a) > 3600.0)
        a = std::fmod(a, 360.0);
    while (a > 180.0)
        a -= 360.0;
    while (a <= -180.0)
        a += 360.0;
    return a;
}


// Takes 36% of the shorter side, but at least 22: a side below about 61 no longer shortens the
// vector.
double vector_length(double w, double h)
{
    return std::max(22.0, 0.36 * std::min(w, h));
}

double turn_angle(double b_in, double b_out)
{
    // In at 180 and out at 0 counts as no turn; the general formula would give -180, which norm180
    // folds to 180.
    if (std::fabs(b_in - 180.0) < 1e-6 && std::fabs(b_out) < 1e-6)
        return 0.0;
    return norm180(b_out - b_in);
}

// Angle 0 points up and 90 points right, clockwise, because y grows downwards on the screen.
QPointF unit_at(double angle_deg)
{
    const double r = geo::deg2rad(angle_deg);
    return QPointF(std::sin(r), -std::cos(r));
}

// `u` must have length 1, or the head changes size. With the tip at (0, 0) and `u` = (0, -1), the
// base corners are (4, 8) and (-4, 8).
std::array<QPointF, 3> arrow_head(QPointF tip, QPointF u)
{
    const QPointF base = tip - 8.0 * u;
    const QPointF n(-u.y(), u.x());
    return {tip, base + 4.0 * n, base - 4.0 * n};
}

std::array<QPointF, 2> selection_tick(QPointF tip, QPointF u)
{
    // The vector starts at the origin, so half the tip is its midpoint.
    const QPointF mid = tip * 0.5;
    const QPointF n(-u.y(), u.x());
    return {mid - 6.0 * n, mid + 6.0 * n};
}

// The tip must differ from the pivot, since the direction is divided by its length.
std::array<std::array<QPointF, 2>, 2> branch_ticks(QPointF pivot, QPointF tip)
{
    const QPointF d = tip - pivot;
    const QPointF b = d / length(d);
    const QPointF m(-b.y(), b.x());
    const QPointF c1 = tip - 6.0 * b, c2 = tip - 12.0 * b;
    return {{{c1 - 6.0 * m, c1 + 6.0 * m}, {c2 - 8.0 * m, c2 + 8.0 * m}}};
}

QPointF handle_point(QPointF pivot, QPointF tip)
{
    const QPointF d = tip - pivot;
    const double lb = length(d);
    if (lb <= LEN_EPS)
        return tip;
    const QPointF b = d / lb;
    // The handle sits `off` back from the tip, yet stays at least 6 from the pivot. A length of
    // 100 gives base 35 and off 42; a length of 20 gives base 18, but off is held to 14.
    const double base = std::max(18.0, std::min(lb - 6.0, 0.35 * lb));
    const double off = std::min(lb - 6.0, base + 7.0);
    return tip - off * b;
}

QPointF new_branch_tip(double w, double h, double b_in, double b_out)
{
    const double L = vector_length(std::max(1.0, w), std::max(1.0, h));
    return 0.9 * L * unit_at(norm180(b_out - b_in + 45.0));
}

// Accepts only an array of exactly two finite numbers, so callers never get NaN or infinity as a
// coordinate.
std::optional<QPointF> read_pair(const Json &v)
{
    if (!v.is_array() || v.size() != 2)
        return std::nullopt;
    const auto x = jsonutil::as_number(v[0]);
    const auto y = jsonutil::as_number(v[1]);
    if (!x || !y || !std::isfinite(*x) || !std::isfinite(*y))
        return std::nullopt;
    return QPointF(*x, *y);
}

Json make_pair_json(QPointF p)
{
    return Json::array({p.x(), p.y()});
}

// Both ends must be readable; one bad end rejects the whole branch.
std::optional<BranchEnds> branch_ends(const Json &bivio)
{
    if (!bivio.is_object())
        return std::nullopt;
    const auto pv = bivio.find("pivot");
    const auto pt = bivio.find("punta");
    if (pv == bivio.end() || pt == bivio.end())
        return std::nullopt;
    const auto p = read_pair(*pv), t = read_pair(*pt);
    if (!p || !t)
        return std::nullopt;
    return BranchEnds{*p, *t};
}

// A finite number under `key` of a record, else `fallback`.
static double number_member(const Json &rec, const char *key, double fallback)
{
    if (rec.is_object()) {
        const auto it = rec.find(key);
        if (it != rec.end())
            if (const auto v = jsonutil::as_number(*it); v && std::isfinite(*v))
                return *v;
    }
    return fallback;
}

// A missing or unusable width gives 2, while a negative one is clamped to 0.
double branch_width(const Json &bivio) { return std::clamp(number_member(bivio, "th", 2.0), 0.0, PEN_LIMIT); }

QString style_color(const Json &sty)
{
    if (sty.is_object()) {
        const auto it = sty.find("color");
        if (it != sty.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("#dcdcdc");
}

double style_thickness(const Json &sty) { return std::clamp(number_member(sty, "thickness", 2.0), 0.0, PEN_LIMIT); }

bool style_dashed(const Json &sty)
{
    // The key is looked up first because reading a missing key from a const record is not allowed.
    return sty.is_object() && sty.contains("dashed") && jsonutil::truthy(sty["dashed"]);
}

std::optional<double> branch_pick_distance(QPointF q, QPointF pivot, QPointF tip)
{
    const QPointF d = tip - pivot;
    const double len2 = dot(d, d);
    if (len2 <= LEN_EPS)
        return std::nullopt;
    // Position along the branch: 0 at the pivot, 1 at the tip.
    const double t = dot(q - pivot, d) / len2;
    const QPointF nearest = pivot + std::clamp(t, 0.0, 1.0) * d;
    const double to_line = length(q - nearest);
    // Only the outer half can be picked, plus 20% past the tip. For a branch from (0, 0) to (100,
    // 0), (60, 5) returns 5, while (40, 5) returns nothing.
    if (t >= 0.5 && t <= 1.2 && to_line <= 12.0)
        return to_line;
    // The circle round the tip reaches slightly further than the band: (100, 13) on that branch
    // still returns 13.
    const double to_tip = length(q - tip);
    if (to_tip <= 14.0)
        return to_tip;
    return std::nullopt;
}

int icon_paint_size(double w, double h, const QString &file)
{
    int s = std::max(28, round_half_even(0.12 * std::min(w, h)));
    // Reduced after the minimum is applied, so this icon may go below 28: a side of 28 becomes 17.
    if (QFileInfo(file).fileName() == QLatin1String("P06_ferrovia.png"))
        s = round_half_even(0.6 * s);
    return s;
}

// The shorter side becomes `side` and the proportions are kept: 200x100 at 30 gives 60x30. Zero
// dimensions count as 1 to avoid dividing by zero.
QSize scaled_icon_size(QSize natural, int side)
{
    const double wn = std::max(1, natural.width()), hn = std::max(1, natural.height());
    const double k = side / std::min(wn, hn);
    return QSize(round_half_even(wn * k), round_half_even(hn * k));
}

// Relative to the diagram's centre: 8 inside the top left corner.
QPointF default_icon_anchor(double w, double h)
{
    return QPointF(-w * 0.5 + 8.0, -h * 0.5 + 8.0);
}

IconHitAreas icon_hit_areas(QPointF centre, QPointF anchor, double angle, bool flip, QSize size)
{
    // Built like the painter's transform so hit areas match the pixels exactly.
    QTransform tr;
    tr.translate(centre.x(), centre.y());
    anchor = drawable(anchor);  // as painted
    tr.translate(anchor.x(), anchor.y());
    // Points pass through these steps in reverse: mirrored first, then rotated about the anchor,
    // then moved.
    if (angle != 0.0)
        tr.rotate(angle);
    if (flip)
        tr.scale(-1.0, 1.0);
    const double iw = size.width(), ih = size.height();
    // A flipped image is laid out left of the anchor, so that mirroring brings it back over the
    // same area.
    const QRectF img(flip ? -iw : 0.0, 0.0, iw, ih);
    IconHitAreas out;
    // For a rotated icon this is the upright bounding box, larger than the image itself.
    out.rect = tr.mapRect(img).toRect();
    out.handle = tr.map(QPointF(flip ? 0.0 : iw, 0.0));
    // Within an icon's size of the clamped anchor, so well inside the int range.
    out.handle_rect = QRect(static_cast<int>(out.handle.x() - 5.0), static_cast<int>(out.handle.y() - 5.0), 10, 10);
    return out;
}

// Here 0 points right and 90 down, unlike unit_at, where 0 points up.
double direction_deg(QPointF from, QPointF to)
{
    return geo::rad2deg(std::atan2(to.y() - from.y(), to.x() - from.x()));
}

} // namespace tulip
