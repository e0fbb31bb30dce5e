// PDF roadbook rules that need no widgets: page geometry, placement of header, title and rows,
// and the default file name.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

namespace pdf_layout {

// Sizes in the printer's device pixels.
struct PageGeometry {
    int pw = 1, ph = 1;        // the whole sheet (full-page mode)
    int margin = 0;            // on all four sides
    int avail_w = 0, avail_h = 0;
    int header_max_h = 0;      // 18 % of avail_h
    int title_max_h = 0;       // 7 % of avail_h
    int gap_after_block = 0;   // after the header and after the title
    double dpi = 150.0;        // for millimetre sizes
    int row_max_h = 0;         // 40 mm
    int row_gap = 0;           // 3 mm
};

int mm_to_px(double mm, double dpi);

// Geometry of a printer page of pw x ph device pixels at `resolution` dots per inch.
PageGeometry page_geometry(int pw, int ph, int resolution);

// Header or title: scaled by the smaller of avail_w / w and max_h / h, truncated.
QSize fit_block(QSize image, int avail_w, int max_h);

// A row: scaled to avail_w, then, when taller than row_max_h, shrunk to that height.
QSize fit_row(QSize image, int avail_w, int row_max_h);

// Places header, title and rows one under the other, starting new pages as needed.
class PageFlow {
public:
    explicit PageFlow(const PageGeometry &g) : m_g(g), m_y(g.margin) {}

    // The rectangle for the header or title image of `image` size (logical pixels), or
    // nothing for an empty size.
    std::optional<QRect> place_block(QSize image, int max_h);

    struct RowPlace {
        bool new_page = false;  // the row starts a new page
        QRect rect;
    };
    // The place for a row image of `image` size, or nothing for an empty size.
    std::optional<RowPlace> place_row(QSize image);

    int page() const { return m_page; }     // 0-based page of the last placement
    int page_count() const { return m_page + 1; }

private:
    QRect centred(QSize drawn) const;

    PageGeometry m_g;
    int m_y;
    int m_page = 0;
    bool m_page_empty = true;
};

// What the save dialog proposes: the title as it stands plus ".pdf"; without a title editor
// the GPX name or "roadbook".
QString default_pdf_name(const std::optional<QString> &title, const QString &gpx_name);

// The chosen name with ".pdf" appended unless it already ends so, in any case.
QString with_pdf_suffix(const QString &path);

// True when the title still holds the placeholder words the user should replace.
bool title_needs_hint(const QString &title);

} // namespace pdf_layout
