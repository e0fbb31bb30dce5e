// The roadbook column's header: the totals (km and notes), the separator, the logo's place and
// the title frame, as the window and its printed pages show them.
#pragma once

#include <QString>

class QFrame;
class QLabel;
class QLineEdit;
class QWidget;

struct HeaderFonts {
    int km;
    int note;
    int label;
};

struct RoadbookHeader {
    QFrame *top_rb = nullptr;      // the whole header
    QLabel *lbl_km = nullptr;      // the track's km
    QLabel *lbl_note = nullptr;    // the count of notes
    QFrame *separator = nullptr;   // between the totals and the logo
    QLabel *logo = nullptr;        // the logo's place; the window fits the picture into it
    QFrame *title_frame = nullptr;
    QLineEdit *title_edit = nullptr;
};

// The header's widgets, children of `column`; its heights follow the window's height.
RoadbookHeader build_roadbook_header(QWidget *column, int window_height, const QString &placeholder,
                                     const HeaderFonts &fonts);
