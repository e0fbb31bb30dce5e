// The main window: builds the window, its menus and the wiring of its parts, and keeps the
// operations as forwards to them. Per file, all in shell/: main_window (construction, menus,
// undo keys), _i18n, _layout, _gpx and _edit (the track commands' wiring and forwards; their
// work is ui/track/), _notes, _file (the file commands' wiring; their work is ui/files/),
// _toolbar (the diagram tools' wiring; toolbar, icon tabs and selection are
// ui/diagram/diagram_tools), _print (the printer's wiring; the PDF itself is
// ui/print/pdf_printer), _navigation. The map (view, page, context menu, page scripts) is
// ui/map/; the window keeps its operations as forwards.
#pragma once

#include "app/config.h"
#include "app/i18n.h"
#include "app/json_util.h"
#include "ui/seams/progress.h"
#include "ui/seams/seams.h"
#include "document/roadbook_document.h"
#include "notes/checks.h"
#include "ui/checks/roadbook_checks.h"
#include "track/track_point.h"
#include "ui/map/map_controller.h"
#include "shell/window_ui.h"
#include "ui/interface_language.h"
#include "ui/diagram/note_selection.h"
#include "ui/map/map_view.h"
#include "ui/files/file_commands.h"
#include "ui/notes/note_list.h"
#include "ui/print/pdf_printer.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/track/track_commands.h"

#include <QImage>
#include <QMainWindow>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTextEdit;
class QKeyEvent;
class CheckPanel;
class DiagramTools;
class NoteRow;
class NoteList;
class VectorCanvas;
struct NoteMetrics;

// What the window talks to outside the process; tests pass doubles, the program the real ones.
struct Seams {
    std::shared_ptr<Prompter> prompter;     // default: DialogPrompter
    std::shared_ptr<MapPage> map_page;      // default: the web view's own page
    std::shared_ptr<Desktop> desktop;       // default: SystemDesktop
    std::shared_ptr<ProgressView> progress; // default: DialogProgressView
    std::optional<AppConfig> config;        // default: AppConfig::load()
    bool load_map_page = true;              // false: the web view stays blank (widget tests)
};

// The window's size before it is maximized: what it keeps where no window manager
// maximizes it.
inline constexpr QSize MAIN_WINDOW_START_SIZE{1400, 900};

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(Seams seams = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // For a window that is never shown (the batch exports): the map's view gives its place to
    // an empty widget of the same share, so the web engine never starts.
    void without_map_view();
    // True when the constructor could not read mappa.html; main() then ends with an error.
    bool startup_failed() const { return _map_view->startup_failed(); }

    // ---- app: window, menus, status line, closing, help guides
    void update_menu_traccia();
    void aggiorna_status(const QString &azione);
    void mostra_database_traccia();
    void close_program();
    void _open_pdf(const QString &filename);

    // ---- app: languages
    QString t(const QString &key) const;
    QString t(const QString &key, const I18nArgs &values) const;
    // Texts of the added table (commands and messages the first menus did not have).
    QString tx(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;
    void _init_i18n();
    void set_language(const QString &lang);
    void retranslate_ui();
    void _apply_tooltips();

    // ---- app: map context menu and map styles (the map view's)
    void _menu_mappa(const QPoint &pos) { _map_view->menu_mappa(pos); }
    void _on_ext_coords(const QVariant &reply, const QString &what) { _map_view->on_ext_coords(reply, what); }
    void toggle_etichetta(bool checked) { _map_view->toggle_etichetta(checked); }
    void mappa_outdoor() { _map_view->mappa_outdoor(); }

    // ---- app: layout, logo and event filter
    bool eventFilter(QObject *obj, QEvent *event) override;
    void _fit_logo();
    void cambia_logo();

    // Selection read: cb gets the selected position (a finite number) or nothing.
    void _get_selected_index_from_map(std::function<void(std::optional<double>)> cb, int attempt = 0);
    // With a path (a dropped file) the file dialog is skipped; everything else is the same.
    void carica_gpx(const QString &given_path = QString());
    void invia_traccia_a_mappa();
    void aggiorna_km_totali();
    void inverti_gpx();
    void salva_gpx();

    // ---- track: reduction and point editing (TrackCommands')
    void riduci_punti_rdp(double soglia_rdp);
    void termina_muovi_punto();
    void aggiungi_waypoint();
    void muovi_punto();
    void _move_poll();
    void aggiungi_punto_intermedio();
    void aggiungi_punto_su_linea();
    void trasforma_waypoint_in_trackpoint();
    void cancella_punto();
    TrackCommands &track_commands() { return *_track; }

    // ---- notes: metrics and note list (the list's work is NoteList's)
    NoteList &note_list();
    std::vector<NoteMetrics> _compute_waypoint_metrics() const;
    void rebuild_notes_from_db();
    NoteRow *_make_note_row(const NoteMetrics &m, QWidget *parent, bool live);
    std::vector<NoteRow *> _rows_in_order() const;
    // The map given what the document's signals named and it has not been sent yet.
    void _sync_map_with_store() { _map->flush(); }
    // Map and rows brought in line with the store once the event that changed it is over.
    void _sync_views();
    void _schedule_view_sync();
    // The list brought in line with the store (also a store changed outside the document: every
    // row is compared), then the row of `scroll_to_idx` made current and shown, or the map's
    // selection followed.
    void _refresh_notes(std::optional<int> scroll_to_idx = std::nullopt);
    // The same after an edit, undo or redo through the document, whose signals have already
    // marked what to show.
    void _show_edit_result(std::optional<int> scroll_to_idx = std::nullopt);
    void _refresh_rows_from_idx(int start_idx);
    void on_click_column_A(int note_num);
    void _clear_note_selection();
    void _ensure_note_visible(int num, bool highlight = true);
    void highlight_note_by_selected_point();
    void _start_edit_text(int note_num);
    // Stores the note's text as one command and ends its edit.
    void _commit_note_text(int note_num);
    // Every command starts here: the text typed in the open editor goes into the store as one
    // command (none when it is what the store holds), and the edit stays open.
    void _commit_open_text();
    // The note's icon list becomes `icons` as one command; `before` when a canvas already wrote it.
    void _save_icons_for_note(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind, const QString &text,
                              const Json *before = nullptr);
    // Road-type style of a stored code (0..4 -> its row, else current_pen_style, else row 0).
    Json _road_type_style_of(const Json &code) const;

    // ---- files: roadbook open and save, both exports (the work is FileCommands')
    bool salva_roadbook();
    void apri_roadbook(const QString &given_path = QString());
    bool warning_chiudiSovrascrivi();
    void esporta_digitale();
    // The OpenRally GPX export, a window action outside the menus.
    void esporta_openrally();
    // The OpenRally GPX import, a window action outside the menus as well.
    void importa_openrally(const QString &given_path = QString());
    FileCommands &file_commands() { return *_files; }
    // ---- checks: "Check roadbook" (Ctrl+Shift+K, outside the menus) and its panel
    void check_roadbook();
    std::vector<checks::Problem> _roadbook_problems() const { return _checks->problems(); }
    void _show_problems(const std::vector<checks::Problem> &problems) { _checks->show(problems); }
    CheckPanel *check_panel() const { return _checks->panel(); }
    // A window action outside the menus (the export, the import, the check): its added text,
    // its keys and what it does.
    QAction *_window_action(const char *text_key, const char *keys, std::function<void()> run);
    // Forward for callers that start the document themselves (tests, benchmarks): the window
    // shown over the document just started, as an opened roadbook is shown.
    void show_new_document(const QString &title);

    // ---- diagram: toolbar, selection, icon tabs (the work is DiagramTools')
    void _make_toolbar_from_config();
    void _on_toolbar_click(const QString &key);
    void on_click_vector_out(int note_num);
    void on_click_bivio(int note_num);
    void on_blank_canvas_click();
    // The "Stage" menu of a note's number box (the note list's), each choice one command.
    void fill_stage_menu_for(int note_num, QMenu &menu);
    void on_bivio_changed(int note_num, const Json &record);
    void clear_vector_selection();
    void clear_bivio_selection();
    void apply_road_type_out(int road_type);
    void apply_road_type_out(const Json &style_dict);
    void _build_icon_tabs();
    // The toolbar, the icon tabs and what a press on a canvas selects.
    DiagramTools &diagram_tools() { return *_tools; }

    // ---- print: PDF roadbook (composed by the printer)
    void crea_pdf();
    std::optional<QImage> _grab_header_image(int margin = 4);
    std::optional<QImage> _grab_title_image(int margin = 2);
    std::vector<QWidget *> _iter_note_widgets() const;

    // ===================================================================== state
    // The document: the store, its values and the undo stack, changed only by its commands.
    // The window reads the document's state under the document's own names.
    RoadbookDocument &document() { return _document; }
    const RoadbookDocument &document() const { return _document; }
    const TrackStore &database_traccia() const { return _document.database_traccia(); }
    bool file_modificato_flag() const { return _document.file_modificato_flag(); }
    const QString &nome_file_gpx() const { return _document.nome_file_gpx(); }
    int num_punti_traccia() const { return _document.num_punti_traccia(); }
    double km_totali() const { return _document.km_totali(); }
    int note_totali() const { return _document.note_totali(); }
    // False until a track is loaded or a roadbook opened.
    bool database_traccia_defined() const { return _database_traccia_defined; }
    const QString &current_lang() const { return _language.code(); }
    // True while the map and the rows wait to follow the last change.
    bool view_sync_pending() const { return _view_sync_scheduled; }
    // The menus, actions and widgets the window is built of, as the program and tests find them.
    const WindowUi &ui() const { return _ui; }

    // ---- track editing and move mode (its state is the map controller's, the work TrackCommands')
    // The point the page selected moved to the target clicked in move mode; false when the
    // selection names no point.
    bool _move_point_to(std::optional<double> sel, double lat, double lon);

    // ---- note list: its wiring to the map, the diagram tools and the texts
    void _init_note_list(QScrollArea *scroll);
    // A GPX load or a roadbook open: the window's notes of the document before are forgotten.
    void _forget_document_state();

    // ---- diagram tools: a note's canvas through the note list's maps
    VectorCanvas *_canvas_of_note(int note_num) const;

    // ---- undo and redo: the window's shortcuts and what a restored state shows
    void annulla_modifica();
    void ripeti_modifica();
    void _connect_document();
    void _show_restored_state();

    // ---- navigation: whole track, note keys, dropped files
    // Fits the map to the whole track (key F, and the button under the page's zoom buttons).
    void mostra_traccia_intera() { _map_view->fit_track(); }
    // Up/Down, PageUp/PageDown, Home/End with the note list or a diagram focused; true when
    // the key moved to another note.
    bool _note_key_press(QObject *obj, QKeyEvent *event);
    // Drags of files anywhere over the window; true when the event was taken.
    bool _file_drag_event(QObject *obj, QEvent *event);
    void _apri_file_trascinato(const QList<QUrl> &urls);

    // The seams and configuration.
    Prompter &prompter() { return *_prompter; }
    MapPage &map_page() { return _map->page(); }
    // The map: every page script, the sent copy of the track, selection reads, move mode.
    MapController &map_controller() { return *_map; }
    // The note in focus, the note added last, the selected OUT vector and branch.
    NoteSelection &selection() { return _selection; }
    // The map as shown: the web view and its page, its reload, the context menu, the
    // selection watch.
    MapView &map_view() { return *_map_view; }
    Desktop &desktop() { return *_desktop; }
    ProgressView &progress_view() { return *_progress_view; }
    const AppConfig &config() const { return _config; }
    QString program_dir() const { return _config.program_dir; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool _views_dirty = false;
    bool _view_sync_scheduled = false;
    RoadbookDocument _document;
    // The note list over the document (its rows go into note_scroll's content).
    std::unique_ptr<NoteList> _note_list = std::make_unique<NoteList>(_document);
    InterfaceLanguage _language;
    bool _database_traccia_defined = false;
    // The window's menus, actions, shortcuts and the widgets of its layout.
    WindowUi _ui;

    // Layout constants
    static constexpr int KM_FONT_PT = 28;
    static constexpr int NOTE_FONT_PT = 28;
    static constexpr int LABEL_FONT_PT = 11;

    bool _restore_pending = false;
    // The long work under way (a GPX load, a roadbook open) whose progress the note list's
    // rebuild reports row by row; null otherwise.
    LongWork *_long_work = nullptr;

    void _build_menus();
    void _undo_or_redo(bool redo);
    void _build_central_layout();
    void _init_printer();

    std::shared_ptr<Prompter> _prompter;
    NoteSelection _selection;
    MapView *_map_view = nullptr;   // a child of the window
    MapController *_map = nullptr;  // the map view's controller
    FileCommands *_files = nullptr; // a child of the window
    RoadbookChecks *_checks = nullptr;  // a child of the window
    DiagramTools *_tools = nullptr; // a child of the window
    void _init_diagram_tools();
    void _init_file_commands();
    TrackCommands *_track = nullptr; // a child of the window
    void _init_track_commands();
    // The window shown over the roadbook the document has just taken.
    void _show_opened_roadbook(const QString &title, LongWork &work);
    std::unique_ptr<PdfPrinter> _printer;
    std::shared_ptr<Desktop> _desktop;
    std::shared_ptr<ProgressView> _progress_view;
    AppConfig _config;
};
