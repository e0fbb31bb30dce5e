/*
 * Builds the widget tree of the roadbook column's header and hands back pointers to the parts that
 * are filled in or drawn later. The tree has one fixed-height frame holding two rows: the totals,
 * a thin line and the logo's place above, the framed title below. Qt parentage owns the whole
 * tree, so the returned struct is only a set of borrowed pointers that stay valid as long as the
 * column keeps the header. Heights are worked out once from the window height passed in, and
 * nothing here recomputes them on a resize.
 */
#include "ui/roadbook_header.h"

#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Hinting is turned off so that glyph shapes are not bent to the pixel grid, which keeps the
// text's proportions alike at different resolutions.
QFont header_font(int pt)
{
    QFont f(QStringLiteral("Segoe UI"));
    f.setPointSize(pt);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

} // namespace

RoadbookHeader build_roadbook_header(QWidget *column, int window_height, const QString &placeholder, const HeaderFonts &fonts)
{
    RoadbookHeader ui;
    // 6. Header.
    ui.top_rb = new QFrame(column);
    // The frame is parented to the column but not put into a layout here; placing it is left to
    // the caller.
    ui.top_rb->setObjectName(QStringLiteral("TopRB"));
    ui.top_rb->setFrameShape(QFrame::NoFrame);
    // A style sheet without a selector also reaches the child widgets, so the separator, logo and
    // title frame below each set their own background.
    ui.top_rb->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    auto *tv = new QVBoxLayout(ui.top_rb);
    tv->setContentsMargins(4, 4, 4, 4);
    tv->setSpacing(5);
    // The product is cut to whole pixels: a window height of 1010 gives 262.6, so 262.
    ui.top_rb->setFixedHeight(static_cast<int>(0.26 * window_height));

    // 7. Upper row: totals | separator | logo.
    auto *upper = new QHBoxLayout();
    upper->setContentsMargins(0, 0, 0, 0);
    upper->setSpacing(0);

    QWidget *info = new QWidget(ui.top_rb);
    info->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *iv = new QVBoxLayout(info);
    iv->setContentsMargins(0, 0, 0, 0);
    iv->setSpacing(0);
    auto *cap_km = new QLabel(QStringLiteral("Km Totali:"), info);
    cap_km->setFont(header_font(fonts.label));
    cap_km->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui.lbl_km = new QLabel(QStringLiteral("0.00"), info);
    ui.lbl_km->setFont(header_font(fonts.km));
    ui.lbl_km->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    auto *cap_note = new QLabel(QStringLiteral("Note:"), info);
    cap_note->setFont(header_font(fonts.label));
    cap_note->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    ui.lbl_note = new QLabel(QStringLiteral("0"), info);
    ui.lbl_note->setFont(header_font(fonts.note));
    ui.lbl_note->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    iv->addWidget(cap_km);
    iv->addWidget(ui.lbl_km);
    // The stretch takes the spare height, holding the km pair at the top and the notes pair at the
    // bottom.
    iv->addStretch(1);
    iv->addWidget(cap_note);
    iv->addWidget(ui.lbl_note);

    ui.separator = new QFrame(ui.top_rb);
    ui.separator->setFixedWidth(2);
    ui.separator->setStyleSheet(QStringLiteral("background: black;"));

    QWidget *logo_box = new QWidget(ui.top_rb);
    logo_box->setStyleSheet(QStringLiteral("background:#ffffff;"));
    auto *lv = new QVBoxLayout(logo_box);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->setSpacing(0);
    ui.logo = new QLabel(logo_box);
    ui.logo->setAlignment(Qt::AlignCenter);
    ui.logo->setStyleSheet(QStringLiteral("background:#ffffff; border:0; margin:0; padding:0;"));
    ui.logo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    ui.logo->setScaledContents(false);
    lv->addWidget(ui.logo, 1);

    // Stretch 1, 0 and 2: with 302 pixels to share, the line keeps its fixed 2, the totals get 100
    // and the logo 200, as far as minimum sizes allow.
    upper->addWidget(info, 1);
    upper->addWidget(ui.separator, 0);
    upper->addWidget(logo_box, 2);
    tv->addLayout(upper);

    // 9. Title frame.
    ui.title_frame = new QFrame(ui.top_rb);
    ui.title_frame->setObjectName(QStringLiteral("TitleFrame"));
    // The selector ties the border to this frame by its object name; without it the line edit
    // inside would be drawn with a border too.
    ui.title_frame->setStyleSheet(QStringLiteral("QFrame#TitleFrame { border:1px solid #000; background:#ffffff; }"));
    auto *tfv = new QVBoxLayout(ui.title_frame);
    tfv->setContentsMargins(6, 3, 6, 3);
    tfv->setSpacing(0);
    ui.title_frame->setFixedHeight(static_cast<int>(0.05 * window_height));
    ui.title_edit = new QLineEdit(ui.title_frame);
    ui.title_edit->setObjectName(QStringLiteral("titolo_roadbook"));
    ui.title_edit->setAlignment(Qt::AlignCenter);
    ui.title_edit->setPlaceholderText(placeholder);
    ui.title_edit->setStyleSheet(QStringLiteral(
        "QLineEdit { border:0; background:transparent; font-weight:bold; font-size:18pt; }"));
    ui.title_edit->setFixedHeight(45);
    tfv->addWidget(ui.title_edit);
    tv->addWidget(ui.title_frame);
    return ui;
}
