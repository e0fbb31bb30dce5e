// NoteRow: the widget of one roadbook note (distances, tulip diagram, CAP and text).
#pragma once

#include <QFont>
#include <QFrame>
#include <QString>

#include <functional>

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

class NoteRow : public QFrame {
    Q_OBJECT

public:
    NoteRow(int num, double km_prog, double km_parz, const NoteRowFonts &fonts,
            const NoteRowSizes &sizes, std::function<void(int)> on_click_a,
            QWidget *parent = nullptr);

    int num() const { return _num; }

    void set_recent(bool recent);
    void set_selected(bool selected);
    void set_short(bool is_short);

    // A font from a point size (with a weight), or a copy of a given font; both drawn with
    // full hinting and antialiasing so the rows photograph alike on every screen.
    static QFont _font_of(const QFont &font);
    static QFont _font_of(double point_size, int weight = QFont::Normal);

    // The row's own length limit, run on every text change of the editor.
    void _enforce_maxlen();

    // The printer photographs these parts, and the note list fills them.
    QFrame *colA = nullptr;
    QLabel *box_num = nullptr;
    QFrame *sep1 = nullptr;
    VectorCanvas *canvasB = nullptr;
    QFrame *sep2 = nullptr;
    QFrame *cap_slot = nullptr;
    QLabel *cap_hdr = nullptr;
    QTextEdit *desc_edit = nullptr;
    QLabel *cap_small = nullptr;
    QLabel *coord_lbl = nullptr;

    static const QString BOX_STYLE;
    static const QString BOX_STYLE_RECENT;
    static const QString ROW_STYLE_INITIAL;
    static const QString ROW_STYLE;
    static const QString ROW_STYLE_SELECTED;
    static const QString COL_A_STYLE;
    static const QString COL_A_STYLE_SHORT;

private:
    int _num;
    int _text_max_len;
};
