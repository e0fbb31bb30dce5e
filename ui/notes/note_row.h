// NoteRow: the widget of one roadbook note (distances, tulip diagram, CAP and text).
#pragma once

#include "track/track_point.h"
#include "ui/diagram/note_picture.h"

#include <QFont>
#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QTextEdit;
class VectorCanvas;

// Fonts and limits handed to every row; the window passes its own constants.
struct NoteRowFonts {
    int prog = 28;             // progressive km, bold; base of the CAP header
    int parz = 20;             // partial km; base of the note text
    int num = 18;              // note number, demi-bold
    int cap_btm = 14;          // base of the small CAP
    int coord_btm = 14;        // base of the coordinates
    double cap_hdr_scale = 0.7;
    int cap_hdr_h = 32;        // px, the CAP slot
    int text_min_h = 72;       // px, the text editor's floor
    int text_max_len = 50;     // characters
};

struct NoteRowSizes {
    int note_h = 160;
};

// The note text as one line: every line break (CR LF, CR, LF, U+2028, U+2029) becomes a blank.
QString note_text_one_line(const QString &text);

// A row builds its parts (labels, text editor, diagram) only when it is first shown in the
// list's viewport or asked for one of them: a roadbook holds thousands of rows, and most are
// never looked at. What it shows is set through the setters below, which keep the values of a
// row not built yet and apply them when it is; the parts' accessors build the row.
class NoteRow : public QFrame {
    Q_OBJECT

public:
    NoteRow(int num, double km_prog, double km_parz, const NoteRowFonts &fonts,
            const NoteRowSizes &sizes, std::function<void(int)> on_click_a,
            QWidget *parent = nullptr);

    int num() const { return _num; }
    double km_prog() const { return _km_prog; }
    double km_parz() const { return _km_parz; }

    // ---- what the row shows
    void set_numbers(int num, double km_prog, double km_parz);
    // The note text as stored; the length limit runs on it as on typed text.
    void set_text(const QString &text);
    // The CAP header: shown with a text, hidden (and empty) without.
    void set_cap_header(const std::optional<QString> &text);
    void set_cap_small(const QString &text, bool visible);
    void set_coords(const QString &text);
    // The diagram's point and bearings; a canvas already showing the point's own records
    // keeps its current branch.
    void set_diagram(TrackPointPtr point, std::optional<double> b_in, std::optional<double> b_out,
                     const Json &style_in, const Json &style_out);
    const TrackPointPtr &point() const { return _point; }
    // The mark of the note's stage data under the number box (ui/notes/stage_mark.h). Its line
    // is made for the first mark the row shows and hidden for an empty one, so that a row that
    // never had one has the parts and looks it always had.
    void set_stage_mark(const QString &mark);
    const QString &stage_mark_text() const { return _stage_mark; }

    void set_recent(bool recent);
    void set_selected(bool selected);
    // Told of every change of the highlight, so a list of thousands of rows can clear the few
    // it lit without visiting the others.
    void on_selected_change(std::function<void(NoteRow *, bool)> hook) { _selected_hook = std::move(hook); }
    void set_short(bool is_short);
    bool is_recent() const { return _recent; }
    bool is_selected() const { return _selected; }
    bool is_short() const { return _short; }

    bool is_built() const { return _built; }
    void ensure_built();
    // The parts go and the row is its frame alone again, keeping what it shows for the next
    // build. For a hidden row whose parts nobody holds.
    void release();
    // A row on its own builds when it is first shown. A row of the note list builds only when
    // the list asks for it (in view) or one of its parts is asked for, and the list shows only
    // the rows around its viewport: a hidden row keeps its place in the list's layout.
    void set_built_on_demand(bool on);
    // Runs once, when the row has built its parts: the list connects a live row's editor and
    // diagram there.
    std::function<void(NoteRow &)> on_built;

    // A font from a point size (with a weight), or a copy of a given font; both drawn with
    // full hinting and antialiasing so the rows photograph alike on every screen.
    static QFont _font_of(const QFont &font);
    static QFont _font_of(double point_size, int weight = QFont::Normal);

    // The row's own length limit, run on every text change of the editor.
    void _enforce_maxlen();

    // The parts; each builds the row first.
    QFrame *colA() { return part(_colA); }
    QLabel *lbl_prog() { return part(_lbl_prog); }
    QLabel *lbl_parz() { return part(_lbl_parz); }
    QLabel *box_num() { return part(_box_num); }
    // Null until the row first shows a mark.
    QLabel *stage_mark_lbl() { return part(_stage_mark_lbl); }
    QFrame *sep1() { return part(_sep1); }
    VectorCanvas *canvasB() { return part(_canvasB); }
    QFrame *sep2() { return part(_sep2); }
    QFrame *cap_slot() { return part(_cap_slot); }
    QLabel *cap_hdr() { return part(_cap_hdr); }
    QTextEdit *desc_edit() { return part(_desc_edit); }
    QLabel *cap_small() { return part(_cap_small); }
    QLabel *coord_lbl() { return part(_coord_lbl); }

    static const QString BOX_STYLE;
    static const QString BOX_STYLE_RECENT;
    static const QString ROW_STYLE_INITIAL;
    static const QString ROW_STYLE;
    static const QString ROW_STYLE_SELECTED;
    static const QString COL_A_STYLE;
    static const QString COL_A_STYLE_SHORT;

    // The notes drawing another editor made, shown behind the text; null when none.
    const NotePicture *notes_picture() const { return _notes_picture.get(); }

protected:
    void showEvent(QShowEvent *event) override;
    // Paints the notes picture on the text editor's page before the editor draws its text.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    template <class T> T *part(T *const &p)
    {
        ensure_built();
        return p;
    }
    void _build();
    void _apply_numbers();
    void _apply_text();
    void _fit_text();
    void _apply_diagram();
    void _apply_stage_mark();

    int _num;
    double _km_prog;
    double _km_parz;
    NoteRowFonts _fonts;
    NoteRowSizes _sizes;
    std::function<void(int)> _on_click_a;
    bool _built = false;
    bool _on_demand = false;

    QString _text;
    QSize _text_room;  // the editor's viewport once a layout gave it its size; empty before
    std::optional<QString> _cap_header;
    QString _cap_small_text = QStringLiteral("60º");
    bool _cap_small_visible = true;
    QString _coords = QStringLiteral("—    —");
    TrackPointPtr _point;
    std::optional<double> _b_in, _b_out;
    Json _style_in, _style_out;
    bool _diagram_set = false;
    bool _recent = false;
    bool _selected = false;
    std::function<void(NoteRow *, bool)> _selected_hook;
    bool _short = false;
    QString _stage_mark;
    PictureSlot _notes_picture;

    QFrame *_colA = nullptr;
    QLabel *_lbl_prog = nullptr;
    QLabel *_lbl_parz = nullptr;
    QLabel *_box_num = nullptr;
    QLabel *_stage_mark_lbl = nullptr;
    QFrame *_sep1 = nullptr;
    VectorCanvas *_canvasB = nullptr;
    QFrame *_sep2 = nullptr;
    QFrame *_cap_slot = nullptr;
    QLabel *_cap_hdr = nullptr;
    QTextEdit *_desc_edit = nullptr;
    QLabel *_cap_small = nullptr;
    QLabel *_coord_lbl = nullptr;
};
