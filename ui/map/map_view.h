// The map as the window shows it: the web view and the page it is built from, the page set
// again when its web process ends, the offline base map, the watch on the page's selection,
// and the context menu with the external viewers. Its scripts go through the controller it
// owns, which follows the document; what the window itself does is reached through hooks.
#pragma once

#include "app/config.h"
#include "app/i18n.h"
#include "app/json_util.h"
#include "ui/map/map_controller.h"
#include "ui/seams/seams.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QEvent;
class QMenu;
class QTimer;
class QWebEngineProfile;
class QWebEngineView;
class QWidget;
class RoadbookDocument;
class StageLayers;
namespace offline_tiles { class MbtilesFile; class TileSchemeHandler; }

class MapView : public QObject {
    Q_OBJECT

public:
    // What the map needs of the window that shows it.
    struct Hooks {
        // The language of the interface's texts, as i18n names it.
        std::function<QString()> language;
        // The status line: a message and how long it stays (0: until the next one).
        std::function<void(const QString &text, int timeout_ms)> message;
        // Leaves move mode as the window's command does (its status line included).
        std::function<void()> end_move_mode;
        // Every tick of the selection watch: the window follows the page's selection.
        std::function<void()> selection_tick;
    };

    // `page` null: the web view's own page once it exists. `load_page` false: the view stays
    // blank (widget tests).
    MapView(QWidget *window, RoadbookDocument &document, std::shared_ptr<MapPage> page,
            std::shared_ptr<Prompter> prompter, std::shared_ptr<Desktop> desktop, const AppConfig &config,
            bool load_page, Hooks hooks);
    ~MapView() override;

    MapController &controller() { return *_controller; }
    // The map's profile, one for the process, with a disk cache: the map library and the tiles
    // seen once stay available when the navigator later works without a connection.
    static QWebEngineProfile *profile();

    // ---- the view and its page
    // Makes the web view inside `parent` and loads the page into it.
    QWebEngineView *create_view(QWidget *parent);
    QWebEngineView *view() const { return _view; }
    // For a window that is never shown (the batch exports): the view gives its place to an
    // empty widget of the same share, so the notes column keeps its width and the web engine
    // never starts.
    void stand_in_for_view();
    // True when the page file could not be read (the user was told); the program then ends.
    bool startup_failed() const { return _startup_failed; }
    // Reads the page file and its configuration; false (the user told) when it cannot be read.
    bool read_page(const QString &path);
    // The page as it is loaded: the file with its configuration and the texts of this moment.
    QString page_html() const;
    const QUrl &base_url() const { return _base_url; }
    // The page's own texts (its messages, the fit button's title) in the interface language.
    Json page_texts() const;
    // The language changed: the page is told its texts.
    void retranslate();
    // Before the window goes: the page no longer reaches this object, and the tile handler
    // leaves the profile.
    void shutdown();
    // Puts a page into the view. Empty: QWebEngineView::setHtml. Tests set it to see the page
    // built again without a web engine.
    std::function<void(const QString &html, const QUrl &base)> load_html;

    // ---- the track the window asks for outright
    void send_track();
    void fit_track() { _controller->fit_track(); }

    // ---- a page whose web process ended
    void on_process_ended(int status, int exit_code);
    void reload_page();
    // Asks the new page every 100 ms whether its map is up; then the track, the labels and the
    // selection go back on it.
    void restore_after_reload(int attempt);
    // The clock of the crash-loop guard, in ms. Tests set it.
    std::function<qint64()> clock;

    // ---- the offline base map: the page's "offline" configuration, or null
    Json offline_page_config();

    // ---- styles
    // The labels action of the Map menu: outdoor checks it, a reload keeps what it says.
    void set_labels_action(QAction *action) { _labels_action = action; }
    void toggle_etichetta(bool checked);
    void mappa_outdoor();

    // ---- the selection watch, every 250 ms
    void start_selection_watch();
    QTimer *selection_watch() const { return _sel_watch; }

    // ---- the context menu and the external viewers
    // A right click on the view (at most 4 px between press and release) opens the menu;
    // true when the event was taken.
    bool filter_event(QObject *obj, QEvent *event);
    void menu_mappa(const QPoint &pos);
    void open_external(const QString &what);
    void on_ext_coords(const QVariant &reply, const QString &what);
    // Shows the menu at a global position and returns the chosen entry (nullptr: closed).
    // Empty: QMenu::exec. Tests set it to pick an entry without a modal loop.
    std::function<QAction *(QMenu *, const QPoint &)> menu_exec;
    const std::optional<QPoint> &last_ctx_pos() const { return _last_ctx_pos; }
    const std::optional<QPoint> &right_press() const { return _map_rc_press; }

private:
    QString t(const QString &key) const;
    QString tx(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;
    void _message(const QString &text, int timeout_ms) const;

    QWidget *_window;
    RoadbookDocument &_document;
    MapController *_controller;  // a child of this object
    StageLayers *_stage_layers;  // a child of this object
    std::shared_ptr<Prompter> _prompter;
    std::shared_ptr<Desktop> _desktop;
    const AppConfig &_config;
    bool _load_page;
    Hooks _hooks;

    QWebEngineView *_view = nullptr;  // null again once the window took it down
    bool _startup_failed = false;
    // The page is built from the file and its configuration whenever it is (re)loaded, with
    // the texts of the language of that moment.
    QString _page_source;  // mappa.html as read at start
    Json _page_cfg;        // its configuration without the texts
    QUrl _base_url;
    std::vector<qint64> _crash_times;  // the last few terminations, on `clock`
    std::shared_ptr<offline_tiles::MbtilesFile> _offline_file;
    offline_tiles::TileSchemeHandler *_offline_handler = nullptr;

    QPointer<QAction> _labels_action;
    QTimer *_sel_watch = nullptr;
    std::optional<QPoint> _last_ctx_pos;
    std::optional<QPoint> _map_rc_press;
};
