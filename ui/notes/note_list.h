// The note list: one row per note of the document, in a scroll area, built near its viewport,
// following the document's signals row by row. It owns the rows, the note maps, the text edit
// that is open and the note keys; what it needs of the window (the map's selection, the diagram
// tools behind the canvases, the added texts) comes through its hooks.
#pragma once

#include "app/i18n.h"
#include "app/json_util.h"
#include "document/roadbook_document.h"
#include "notes/metrics.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"

#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>
#include <QString>

#include <climits>
#include <functional>
#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

class LongWork;
class NoteSelection;
class QEvent;
class QKeyEvent;
class QMenu;
class QVBoxLayout;
class QWidget;

class NoteList : public QObject {
    Q_OBJECT

public:
    // Row and list sizes.
    static constexpr int FONT_PROG = 28;
    static constexpr int FONT_PARZ = 20;
    static constexpr int FONT_NUM = 18;
    static constexpr int FONT_CAP_BOTTOM = 14;
    static constexpr int FONT_COORD_BOTTOM = 14;
    static constexpr double FONT_CAP_HDR_SCALE = 0.7;
    static constexpr int CAP_HDR_H = 32;
    static constexpr int TEXT_MIN_H = 72;
    static constexpr int TEXT_MAX_LEN = 50;
    static constexpr int NOTE_H = 160;
    static constexpr double SOGLIA_PARZIALE_SHORT_KM = 0.25;

    // What the list needs of the window that owns it. Every hook may be left empty.
    struct Hooks {
        // A text of the added table in the interface language.
        std::function<QString(const QString &key, const I18nArgs &values)> text;
        // The map selects the point at a position (a click on column A).
        std::function<void(int pos)> select_point;
        // The map's selection set by the program, without waiting for the page.
        std::function<void(int pos)> selection_set_by_program;
        // The page's selection, read (a stale answer dropped by the reader).
        std::function<void(std::function<void(std::optional<double>)>)> read_selection;
        // The diagram tools behind a row's canvas.
        std::function<void(int note)> vector_out_clicked;
        std::function<void(int note)> branch_clicked;
        // The Stage menu's questions (an input box) and refusals (a warning).
        std::function<std::optional<QString>(const QString &label, const QString &initial)> ask_text;
        std::function<void(const QString &message)> warn;
        std::function<void()> blank_clicked;
        // The road type chosen on the toolbar (null when none).
        std::function<Json()> pen_style;
        // A sync of the views is wanted once the current event is over; empty: the list
        // schedules its own.
        std::function<void()> schedule_sync;
        // Told each time a row is filled from the store.
        std::function<void(const NoteRow &row)> row_filled;
    };

    explicit NoteList(RoadbookDocument &document, QObject *parent = nullptr);
    ~NoteList() override;

    // The list takes the scroll area's content: its rows go there.
    void attach(QScrollArea *scroll, NoteSelection &selection, Hooks hooks);

    QScrollArea *scroll() const { return _scroll; }
    QWidget *content() const { return _root; }
    QVBoxLayout *rows_layout() const { return _rows; }

    // ---- rows and metrics
    std::vector<NoteMetrics> waypoint_metrics() const;
    std::pair<std::optional<double>, std::optional<double>> bearing_in_out(int idx) const;
    // Road-type style of a stored code (0..4 -> its row, else the toolbar's, else row 0).
    Json road_type_style_of(const Json &code) const;
    // One note's row. A live row is the list's own and reports its clicks and edits; a row that
    // is not live is a copy for drawing elsewhere, built at once.
    NoteRow *make_row(const NoteMetrics &m, QWidget *parent, bool live);
    void fill_row(NoteRow &row, const NoteMetrics &m);
    std::vector<NoteRow *> rows_in_order() const;
    // Every row again from the store (a new document), its progress reported through `work`.
    void rebuild(LongWork *work = nullptr);
    // Builds and shows the rows near the viewport, hides the others, and releases the rows
    // built far from it.
    void build_visible_rows();
    // The diagrams of the rows from position `start_idx` on drawn again.
    void refresh_rows_from_idx(int start_idx);

    // Note number -> row, and note number -> its position in the store.
    std::map<int, NoteRow *> &rows_by_num() { return _rows_by_num; }
    std::map<int, int> &idx_by_num() { return _idx_by_num; }
    const std::map<int, NoteRow *> &rows_by_num() const { return _rows_by_num; }
    const std::map<int, int> &idx_by_num() const { return _idx_by_num; }
    NoteRow *row_of(int note) const;
    VectorCanvas *canvas_of(int note) const;

    // ---- following the document
    // The rows brought in line with what the document said changed since the last sync.
    void sync();
    // The next sync compares every row with the store (a store changed outside the document).
    void mark_all();
    bool sync_pending() const { return _pending.any; }

    // ---- current note
    void click_column_a(int note);
    void clear_highlight();
    void ensure_visible(int note, bool highlight = true);
    void highlight_selected_point();
    // Makes a note current: row highlighted and centred, its point selected.
    void go_to_note(int note);
    // Up/Down, PageUp/PageDown, Home/End where they first land in the list or on a diagram;
    // true when the key moved to another note.
    bool key_press(QObject *obj, QKeyEvent *event);

    // ---- text editing
    void start_edit_text(int note);
    // Stores the note's text as one command and ends its edit.
    void commit_note_text(int note);
    // The text typed in the open editor goes into the store as one command (none when it is
    // what the store holds), and the edit stays open.
    void commit_open_text();
    // The "Stage" menu of a note's number box (a right-click opens it), filled for the note as
    // it stands; each choice is one command.
    void fill_stage_menu_for(int note, QMenu &menu);
    // A gesture a canvas reported (a branch or icons moved, turned, flipped) as the document's
    // command of its kind; the canvas then works on the note's own records.
    void record_canvas_edit(int note, const VectorCanvas::Edit &e);
    // The note's icon list becomes `icons` as one command; `before` when a canvas already wrote it.
    void save_icons(int note, const Json &icons, RoadbookDocument::NoteEdit kind, const QString &text,
                    const Json *before = nullptr);
    // Ends the open edit without storing.
    void end_text_edit();
    QTextEdit *open_editor() const { return _edit_editor.data(); }
    // Every command of `window` starts by storing what is being typed: a press anywhere in it
    // but in the open editor, and every key command. Called with every event the window sees.
    void commit_before_command(QObject *obj, QEvent *event, QWidget *window);
    void fit_two_lines(QTextEdit *editor);

protected:
    bool eventFilter(QObject *obj, QEvent *event) override;

private:
    struct Pending {
        bool any = false;
        bool all = false;
        int from_pos = INT_MAX;   // the first position whose record changed or moved
        int first_note = INT_MAX; // the notes whose values changed, numbers after the change
        int last_note = INT_MIN;
    };

    QString _text(const QString &key, const I18nArgs &values) const;
    void _want_sync();
    void _sync_all(const std::vector<NoteMetrics> &notes);
    bool _sync_from(const std::vector<NoteMetrics> &notes, const Pending &p);
    void _fill_now(NoteRow &row, const NoteMetrics &m);
    bool _fill_deferred(NoteRow &row);
    void _drop_row(NoteRow *row);
    void _place_row(NoteRow *row, const NoteMetrics &m, bool fill);
    std::vector<NoteRow *> _match_rows(const std::vector<NoteRow *> &old_rows, size_t prefix,
                                       const std::vector<NoteMetrics> &notes, const TrackStore &db);
    void _show_recent();
    bool _typing_in(const NoteRow &row) const;
    std::optional<int> _note_at(int pos) const;
    void _release_far_rows(int top, int h);
    std::unordered_set<const QWidget *> _rows_between(int first, int last) const;
    bool _holds_state(NoteRow &row) const;
    void _store_row_text(NoteRow &row, QTextEdit *editor);

    RoadbookDocument &_document;
    NoteSelection *_selection = nullptr;
    Hooks _hooks;
    QPointer<QScrollArea> _scroll;
    QWidget *_root = nullptr;
    QVBoxLayout *_rows = nullptr;
    std::map<int, NoteRow *> _rows_by_num;
    std::vector<QPointer<NoteRow>> _lit; // rows highlighted since the last clear
    std::map<int, int> _idx_by_num;
    std::vector<QPointer<NoteRow>> _rows_shown;  // the rows the list shows now
    std::vector<QPointer<NoteRow>> _rows_built;  // the live rows built now, in no order
    // Rows given their numbers while frames only: they take the rest of their note when built.
    std::unordered_set<const NoteRow *> _unfilled;
    Pending _pending;
    bool _own_sync_scheduled = false;
    std::optional<int> _recent_shown;

    QPointer<QTextEdit> _edit_editor;
    QPointer<NoteRow> _edit_row;
    // The open editor's text as the store last took it (or as the edit found it): anything
    // else in the editor was typed since.
    QString _edit_stored_text;
    QMetaObject::Connection _edit_focus_watch;
};
