// Tulip diagram geometry: vector and arrow shapes, branch ticks and grips, icon sizes and hit areas.
#pragma once

#include "app/json_util.h"
#include "app/rounding.h"

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

// All positions are in the centre frame (origin at the canvas centre, x right, y down) unless a
// name says widget coordinates. Angles are degrees clockwise from straight up.
namespace tulip {

constexpr double LEN_EPS = 1e-6;

// Into (-180, 180]: 180 stays 180, -180 becomes 180.
double norm180(double a);

// Nearest whole number, exact halves to the even neighbour.
using ::round_half_even;

// How far from the centre anything is drawn, in pixels, either way: far beyond any canvas, and
// small enough that a point stays an int and a page's numbers stay plain once scaled to 1200
// dpi. Positions, sizes and widths read from a file are drawn clamped to it (NaN as 0) and
// kept as read.
constexpr double DRAW_LIMIT = 1048576.0;
// Widest pen drawn: more than covers a canvas, and within what the painter accepts.
constexpr double PEN_LIMIT = 1024.0;
inline double drawable(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, -DRAW_LIMIT, DRAW_LIMIT); }
inline QPointF drawable(QPointF p) { return QPointF(drawable(p.x()), drawable(p.y())); }

// Drawing coordinates are truncated toward zero, never rounded.
inline QPoint trunc_point(QPointF p)
{
    p = drawable(p);
    return QPoint(static_cast<int>(p.x()), static_cast<int>(p.y()));
}

// Length of the IN and OUT vectors: 0.36 of the shorter side, at least 22.
double vector_length(double w, double h);

// Turn angle drawn between the IN and OUT vectors. The pair (180, 0) of a track's first and last
// point has no real turn and is drawn straight on.
double turn_angle(double b_in, double b_out);

// Unit vector of a direction: (sin a, -cos a).
QPointF unit_at(double angle_deg);

inline double dot(QPointF a, QPointF b) { return a.x() * b.x() + a.y() * b.y(); }
inline double length(QPointF a) { return std::sqrt(dot(a, a)); }

// Arrow head at tip D along unit u: corners D, B + 4n, B - 4n with B = D - 8u, n = (-u.y, u.x).
std::array<QPointF, 3> arrow_head(QPointF tip, QPointF u);

// OUT selection tick: 12 px through D / 2, perpendicular to the vector.
std::array<QPointF, 2> selection_tick(QPointF tip, QPointF u);

// The two cross ticks near a branch tip (12 px at T - 6b, 16 px at T - 12b); the branch must be
// longer than LEN_EPS.
std::array<std::array<QPointF, 2>, 2> branch_ticks(QPointF pivot, QPointF tip);

// The grip for moving a branch, on its line near the tip. Branches shorter than 6 px put it
// beyond the tip.
QPointF handle_point(QPointF pivot, QPointF tip);

// Tip of a branch added by the toolbar: 0.9 L from the centre, 45 degrees clockwise from OUT.
QPointF new_branch_tip(double w, double h, double b_in, double b_out);

// ---- records

// A pair is a two-element sequence of numbers; anything else gives nothing.
std::optional<QPointF> read_pair(const Json &v);
Json make_pair_json(QPointF p);

struct BranchEnds {
    QPointF pivot;
    QPointF tip;
};
// Both ends of a Bivio record, or nothing when one is missing or malformed.
std::optional<BranchEnds> branch_ends(const Json &bivio);
// Line width of a branch: `th` (at most PEN_LIMIT, at least 0), 2.0 when missing.
double branch_width(const Json &bivio);

// ---- road-type style records of the IN and OUT pens

// `color` as text ("#dcdcdc" when missing), `thickness` (2.0 when missing or not a finite
// number, at most PEN_LIMIT, at least 0), `dashed` (false when absent).
QString style_color(const Json &sty);
double style_thickness(const Json &sty);
bool style_dashed(const Json &sty);

// Distance at which a press at q picks a branch that is not current: on its outer half (or just
// past the tip) within 12 px of the line, else within 14 px of the tip. Nothing when not picked.
std::optional<double> branch_pick_distance(QPointF q, QPointF pivot, QPointF tip);

// ---- icons

// Painted shorter side of an icon on a w x h canvas; the railway sign is drawn smaller.
int icon_paint_size(double w, double h, const QString &file);
// Image scaled so that its shorter side is `side`, proportions kept.
QSize scaled_icon_size(QSize natural, int side);
// Anchor of an icon without `pos`: 8 px in from the canvas's top-left corner.
QPointF default_icon_anchor(double w, double h);

struct IconHitAreas {
    QRect rect;        // axis-aligned bounds of the painted image, widget coordinates
    QPointF handle;    // rotation handle point, widget coordinates
    QRect handle_rect; // 10 x 10 square around the handle
};
// Hit areas of an icon of scaled size `size` anchored at `anchor` (centre frame), rotated by
// `angle` about the anchor and optionally mirrored inside its box, on a canvas centred at `centre`.
IconHitAreas icon_hit_areas(QPointF centre, QPointF anchor, double angle, bool flip, QSize size);

// Direction in degrees, (-180, 180], of `to` seen from `from` (y down, so clockwise is positive).
double direction_deg(QPointF from, QPointF to);

} // namespace tulip
