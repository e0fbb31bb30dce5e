// PDF roadbook rules that need no widgets: page geometry, placement and the default file name.
#include "print/pdf_layout.h"

#include <algorithm>
#include <cmath>

namespace pdf_layout {

namespace {

// The integer part of a product, as it comes out: 1889.9999 is 1889.
int trunc_px(double v)
{
    return static_cast<int>(std::trunc(v));
}

constexpr double kMargin = 0.04;
constexpr double kHeaderShare = 0.18;
constexpr double kTitleShare = 0.07;
constexpr double kBlockGapOfMargin = 0.25;
constexpr double kRowMaxMm = 40.0;
constexpr double kRowGapMm = 3.0;

} // namespace

int mm_to_px(double mm, double dpi)
{
    // nearbyint rounds exact halves to the even neighbour, as every rounding here does.
    return static_cast<int>(std::nearbyint(mm * dpi / 25.4));
}

PageGeometry page_geometry(int pw, int ph, int resolution)
{
    PageGeometry g;
    g.pw = std::max(1, pw);
    g.ph = std::max(1, ph);
    g.margin = static_cast<int>(kMargin * std::min(g.pw, g.ph));
    g.avail_w = g.pw - 2 * g.margin;
    g.avail_h = g.ph - 2 * g.margin;
    g.header_max_h = static_cast<int>(g.avail_h * kHeaderShare);
    g.title_max_h = static_cast<int>(g.avail_h * kTitleShare);
    g.gap_after_block = static_cast<int>(g.margin * kBlockGapOfMargin);
    g.dpi = std::max(150.0, static_cast<double>(resolution));
    g.row_max_h = mm_to_px(kRowMaxMm, g.dpi);
    g.row_gap = mm_to_px(kRowGapMm, g.dpi);
    return g;
}

QSize fit_block(QSize image, int avail_w, int max_h)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    const double s = std::min(double(avail_w) / image.width(), double(max_h) / image.height());
    return {trunc_px(image.width() * s), trunc_px(image.height() * s)};
}

QSize fit_row(QSize image, int avail_w, int row_max_h)
{
    if (image.width() <= 0 || image.height() <= 0)
        return {};
    const double f = double(avail_w) / image.width();
    int dw = trunc_px(image.width() * f);
    int dh = trunc_px(image.height() * f);
    if (dh > row_max_h) {
        const double k = double(row_max_h) / dh;
        dw = trunc_px(dw * k);
        dh = trunc_px(dh * k);
    }
    return {dw, dh};
}

QRect PageFlow::centred(QSize drawn) const
{
    return {m_g.margin + (m_g.avail_w - drawn.width()) / 2, m_y, drawn.width(), drawn.height()};
}

std::optional<QRect> PageFlow::place_block(QSize image, int max_h)
{
    const QSize drawn = fit_block(image, m_g.avail_w, max_h);
    if (drawn.isEmpty())
        return std::nullopt;
    const QRect r = centred(drawn);
    m_y += drawn.height() + m_g.gap_after_block;
    m_page_empty = false;
    return r;
}

std::optional<PageFlow::RowPlace> PageFlow::place_row(QSize image)
{
    const QSize drawn = fit_row(image, m_g.avail_w, m_g.row_max_h);
    if (drawn.isEmpty())
        return std::nullopt;
    RowPlace p;
    // A row taller than a whole page goes on the page it finds when that page is still
    // empty: a fresh page would not hold it either and would only stay blank.
    if (m_y + drawn.height() > m_g.margin + m_g.avail_h && !m_page_empty) {
        p.new_page = true;
        ++m_page;
        m_y = m_g.margin;
    }
    p.rect = centred(drawn);
    m_y += drawn.height() + m_g.row_gap;
    m_page_empty = false;
    return p;
}

QString default_pdf_name(const std::optional<QString> &title, const QString &gpx_name)
{
    if (title)
        return *title + QStringLiteral(".pdf");
    return (gpx_name.isEmpty() ? QStringLiteral("roadbook") : gpx_name) + QStringLiteral(".pdf");
}

QString with_pdf_suffix(const QString &path)
{
    if (path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return path;
    return path + QStringLiteral(".pdf");
}

bool title_needs_hint(const QString &title)
{
    return title.toLower().contains(QLatin1String("inserire un nome"));
}

} // namespace pdf_layout
