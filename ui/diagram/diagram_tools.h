// The diagram tools under the note list: the toolbar (road type, CAP, text, branch add, flip,
// delete), the icon tabs with their tiles, and what a press on a canvas selects. They act on
// the note the shared NoteSelection names and keep the canvases' highlights in step with it;
// whatever they need of the window (a note's row and canvas, the status line, the text being
// typed) comes through its hooks.
#pragma once

#include "app/config.h"
#include "app/i18n.h"
#include "app/json_util.h"
#include "diagram/icon_library.h"
#include "document/roadbook_document.h"
#include "track/track_point.h"
#include "ui/seams/seams.h"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class FlowLayout;
class NoteRow;
class NoteSelection;
class QHBoxLayout;
class QImage;
class QTabWidget;
class QToolButton;
class QWidget;
class VectorCanvas;

class DiagramTools : public QObject {
    Q_OBJECT

public:
    // What the tools need of the window that owns them.
    struct Hooks {
        // The text typed in an open editor goes into the document before any command.
        std::function<void()> commit_open_text;
        // The language of the interface's texts, as i18n names it.
        std::function<QString()> language;
        // The note list's view of a note: its position in the store (and the note at a
        // position), its row and its canvas (null when the list has none), and the canvases of
        // the rows built so far, by number.
        std::function<std::optional<int>(int num)> index_of_note;
        std::function<std::optional<int>(int idx)> note_at_index;
        std::function<NoteRow *(int num)> row_of_note;
        std::function<VectorCanvas *(int num)> canvas_of_note;
        std::function<std::vector<std::pair<int, VectorCanvas *>>()> built_canvases;
        // The note's text opened for typing.
        std::function<void(int num)> start_edit_text;
        // The rows from store position `idx` on shown again (their IN vectors follow an OUT).
        std::function<void(int idx)> refresh_rows_from;
        // The status line: the window's composed line, and a bare message with its timeout.
        std::function<void(const QString &action)> status;
        std::function<void(const QString &text, int timeout_ms)> message;
    };

    DiagramTools(QWidget *window, RoadbookDocument &document, NoteSelection &selection,
                 std::shared_ptr<Prompter> prompter, const AppConfig &config, Hooks hooks);

    // ---- the toolbar
    // The buttons of the buttons configuration, added to `layout` on `bar`.
    void make_toolbar_from_config(QWidget *bar, QHBoxLayout *layout);
    void on_toolbar_click(const QString &key);
    // The road type given to the selected OUT vector (and the IN of the note after it).
    void apply_road_type_out(int road_type);
    void apply_road_type_out(const Json &style_dict);
    // Road-type style of a stored code (0..4 -> its row, else current_pen_style, else row 0).
    Json road_type_style_of(const Json &code) const;
    Json load_buttons_config() const;
    QString resolve_path(const QString &relpath) const;
    // The toolbar's current note: the note in focus, else the most recently added one.
    std::optional<int> toolbar_note_num() const;

    // ---- what a press on a canvas selects
    void on_click_vector_out(int note_num);
    void on_click_bivio(int note_num);
    void on_blank_canvas_click();
    // The end of a branch drag: the record into its note's list.
    void on_bivio_changed(int note_num, const Json &record);
    void clear_vector_selection();
    void clear_bivio_selection();

    // ---- the icon tabs
    void build_icon_tabs(QTabWidget *tabs);
    void load_tab_icons(const QString &prefix);
    void select_tab_icon(const QString &prefix, QToolButton *btn);
    void on_tab_icon_click(const QString &prefix, QToolButton *btn);
    void on_tab_paste(const QString &prefix);
    void on_tab_rename(const QString &prefix);
    void on_tab_delete(const QString &prefix);
    // No tile is selected in any tab (the print leaves none marked).
    void clear_tile_selection();

    // Tooltips and tab titles in the language of now.
    void apply_tooltips();
    void retranslate();

    // ---- layout of the bar, the tabs and their tiles
    static constexpr int H_BAR = 40;
    static constexpr int H_TABS = 200;
    static constexpr int TAB_ICON_H = 35;
    static constexpr int TAB_ICON_W_MAX = 120;
    static constexpr int TAB_ICON_SP = 6;
    static inline const std::map<QString, int> TAB_ICON_SP_BY_TAB = {{QStringLiteral("s"), 2}};
    static inline const QString TAB_HILITE = QStringLiteral("yellow");

    // ---- state
    Json current_pen_style;  // null until a road type is chosen on the toolbar
    // Toolbar: button key -> button
    std::map<QString, QToolButton *> bar_buttons;
    // Icon tabs (filled by the icon library)
    std::map<QString, std::pair<QWidget *, FlowLayout *>> _tab_map;
    std::map<QString, int> _tabs_idx;
    std::map<int, QString> _idx_to_tab_prefix;
    std::set<QString> _tabs_loaded;
    std::map<QString, QToolButton *> _tab_selected;
    std::map<QString, std::map<QToolButton *, TabIconInfo>> _tab_btn_info;

private:
    void _toolbar_flip_icon();
    void _toolbar_delete();
    void _toolbar_cap();
    void _toolbar_road_type(int type);
    void _toolbar_add_bivio();
    TrackPointPtr _point_of_note(int note_num) const;
    // The note's icons become `icons`, as one command of `kind`.
    void _save_icons(int note_num, const Json &icons, RoadbookDocument::NoteEdit kind, const QString &text);
    VectorCanvas *_canvas_of_note(int note_num) const;
    // The highlights brought in line with the selection, whoever changed it.
    void _follow_selection();

    void _init_tab_shortcuts(const QString &prefix, QWidget *content);
    void _on_tab_changed(int index);
    QToolButton *_make_tab_tile(const QString &prefix, const QImage &image, const QString &tooltip);
    std::pair<QToolButton *, TabIconInfo *> _selected_tile(const QString &prefix);

    QString t(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;
    void _status(const QString &action) const;
    void _message(const QString &text, int timeout_ms = 0) const;
    QString program_dir() const { return _config.program_dir; }

    QWidget *_window;
    RoadbookDocument &_document;
    NoteSelection &_selection;
    std::shared_ptr<Prompter> _prompter;
    const AppConfig &_config;
    Hooks _hooks;
    QTabWidget *_tabs = nullptr;
    // The notes whose canvases show the OUT and the branch highlight.
    std::optional<int> _shown_out, _shown_branch;
};
