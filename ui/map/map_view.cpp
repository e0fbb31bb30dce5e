#include "ui/map/map_view.h"

#include <QBoxLayout>

#include "app/added_texts.h"
#include "document/roadbook_document.h"
#include "track/external_viewers.h"
#include "track/map_bridge.h"
#include "ui/map/offline_tiles.h"
#include "ui/map/stage_layers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>

namespace {

// Milliseconds since the first call: the clock of the crash-loop guard.
qint64 now_ms()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool is_inside(const QObject *obj, const QObject *ancestor)
{
    for (const QObject *o = obj; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

} // namespace

MapView::MapView(QWidget *window, RoadbookDocument &document, std::shared_ptr<MapPage> page,
                 std::shared_ptr<Prompter> prompter, std::shared_ptr<Desktop> desktop, const AppConfig &config,
                 bool load_page, Hooks hooks)
    : QObject(window), _window(window), _document(document), _controller(new MapController(window)),
      _prompter(std::move(prompter)), _desktop(std::move(desktop)), _config(config), _load_page(load_page),
      _hooks(std::move(hooks))
{
    clock = now_ms;
    _controller->set_page(std::move(page));  // the real page is bound once the web view exists
    _controller->follow(_document);
    _stage_layers = new StageLayers(*_controller, _document, this);
}

MapView::~MapView() { shutdown(); }

QWebEngineProfile *MapView::profile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(QStringLiteral("Quorvel"), qApp);
        profile->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return profile;
}

QString MapView::t(const QString &key) const { return i18n::t(_hooks.language(), key); }
QString MapView::tx(const QString &key) const { return i18n::added(_hooks.language(), key); }
QString MapView::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_hooks.language(), key, values);
}

void MapView::_message(const QString &text, int timeout_ms) const
{
    if (_hooks.message)
        _hooks.message(text, timeout_ms);
}

// ------------------------------------------------------------------------------- view and page

QWebEngineView *MapView::create_view(QWidget *parent)
{
    _view = new QWebEngineView(parent);
    _view->setContextMenuPolicy(Qt::NoContextMenu);
    _view->setMinimumWidth(220);
    _view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(_view, &QObject::destroyed, this, [this] { _view = nullptr; });
    if (_load_page)
        _view->setPage(new QWebEnginePage(profile(), _view));
    if (!_controller->has_page())
        _controller->set_page(std::make_shared<WebMapPage>(_view->page()));
    if (!_load_page)
        return _view;
    if (!read_page(QDir(_config.program_dir).filePath(QStringLiteral("mappa.html")))) {
        _startup_failed = true;
        return _view;
    }
    _page_cfg["offline"] = offline_page_config();
    if (load_html)
        load_html(page_html(), _base_url);
    else
        _view->setHtml(page_html(), _base_url);
    // A map whose web process dies is reloaded with the document as it stands.
    connect(_view->page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus st, int code) {
                on_process_ended(static_cast<int>(st), code);
            });
    return _view;
}

bool MapView::read_page(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        _prompter->warning(_window, QStringLiteral("Quorvel"),
                           QStringLiteral("Impossibile leggere la pagina della mappa '%1': %2.\n"
                                          "Reinstalla Quorvel.")
                               .arg(QDir::toNativeSeparators(path), f.errorString()));
        return false;
    }
    _page_source = QString::fromUtf8(f.readAll());
    // The page reads its tile addresses from this object, set before any script runs.
    _page_cfg = Json::object();
    _page_cfg["satellite"] = _config.satellite_tiles.toStdString();
    _page_cfg["labels"] = _config.label_tiles.toStdString();
    _page_cfg["outdoor"] = _config.outdoor_tiles.toStdString();
    _page_cfg["offline"] = nullptr;
    _base_url = QUrl(_config.cdn_base);
    return true;
}

QString MapView::page_html() const
{
    Json cfg = _page_cfg;
    cfg.update(page_texts());
    // "</" never appears inside the script element, whatever a value holds.
    QString cfg_text = QString::fromStdString(cfg.dump());
    cfg_text.replace(QLatin1String("</"), QLatin1String("<\\/"));
    const QString script = QStringLiteral("<script>window.QUORVEL_CONFIG=") + cfg_text
                           + QStringLiteral(";</script>");
    QString html = _page_source;
    const int head = html.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head >= 0)
        html.insert(head + 6, script);
    else
        html.prepend(script);
    return html;
}

Json MapView::page_texts() const
{
    Json texts = Json::object();
    texts["fitTitle"] = tx(QStringLiteral("map.fit_track")).toStdString();
    texts["noWebgl"] = tx(QStringLiteral("map.no_webgl")).toStdString();
    texts["noLibrary"] = tx(QStringLiteral("map.no_library")).toStdString();
    return texts;
}

void MapView::retranslate()
{
    if (_controller->has_page() && _load_page)
        _controller->set_texts(page_texts());
}

void MapView::shutdown()
{
    if (_view && _view->page())
        QObject::disconnect(_view->page(), nullptr, this, nullptr);
    if (_offline_handler && _view && _view->page())
        _view->page()->profile()->removeUrlSchemeHandler(_offline_handler);
    _offline_handler = nullptr;
}

void MapView::send_track()
{
    _controller->send_track(_document.database_traccia());
    _stage_layers->send_all();
}

// ------------------------------------------------------------------------------- page set again

void MapView::on_process_ended(int status, int exit_code)
{
    Q_UNUSED(status);
    Q_UNUSED(exit_code);
    if (!_view || _page_source.isEmpty() || QCoreApplication::closingDown())
        return;
    // A page that dies again and again (a driver fault, say) is not reloaded for ever.
    static constexpr int MAX_CRASHES = 3;
    static constexpr qint64 CRASH_WINDOW_MS = 60000;
    const qint64 now = clock();
    _crash_times.push_back(now);
    _crash_times.erase(std::remove_if(_crash_times.begin(), _crash_times.end(),
                                      [now](qint64 t) { return now - t > CRASH_WINDOW_MS; }),
                       _crash_times.end());
    // Move mode lived in the page that is gone.
    if (_hooks.end_move_mode)
        _hooks.end_move_mode();
    else
        _controller->end_move_mode();
    _controller->set_reloading(true);
    if (static_cast<int>(_crash_times.size()) > MAX_CRASHES) {
        _message(tx(QStringLiteral("status.map_stopped")), 0);
        return;
    }
    QTimer::singleShot(0, this, [this] { reload_page(); });
}

void MapView::reload_page()
{
    if (!_view)
        return;
    // Rebuilt rather than kept: the language may have changed since the start, and the page
    // shows its texts (a failed map's message among them) before it can be sent any.
    if (load_html)
        load_html(page_html(), _base_url);
    else
        _view->setHtml(page_html(), _base_url);
    restore_after_reload(0);
}

void MapView::restore_after_reload(int attempt)
{
    // The new page takes the track once its map exists; asked every 100 ms, for 30 s at most.
    static constexpr int POLL_MS = 100;
    static constexpr int MAX_ATTEMPTS = 300;
    QPointer<MapView> self(this);
    _controller->ask_ready([self, attempt](bool ready) {
        if (!self)
            return;
        MapController &map = *self->_controller;
        if (!ready) {
            if (attempt < MAX_ATTEMPTS)
                QTimer::singleShot(POLL_MS, self, [self, attempt] {
                    if (self)
                        self->restore_after_reload(attempt + 1);
                });
            else
                map.set_reloading(false);
            return;
        }
        self->send_track();
        if (self->_labels_action && !self->_labels_action->isChecked())
            self->toggle_etichetta(false);
        // The selection comes back where it was, and the map shows it (or the whole track).
        const int sel = map.last_selection().value_or(-1);
        map.restore_selection(sel, [self] {
            if (self)
                self->_controller->set_reloading(false);
        });
        self->_message(self->tx(QStringLiteral("status.map_reloaded")), 5000);
    });
}

// ------------------------------------------------------------------------------- offline base map

Json MapView::offline_page_config()
{
    if (_config.offline_tiles.isEmpty() || !_view)
        return nullptr;
    const QString path = _config.offline_tiles;
    auto file = std::make_shared<offline_tiles::MbtilesFile>();
    QString error;
    if (!offline_tiles::scheme_registered())
        error = QStringLiteral("the program started without its tile scheme");
    else
        file->open(path, &error);
    if (!file->is_open()) {
        _message(tx(QStringLiteral("status.offline_tiles_failed"),
                    {{QStringLiteral("path"), QDir::toNativeSeparators(path)}, {QStringLiteral("err"), error}}),
                 0);
        return nullptr;
    }
    QWebEngineProfile *profile = _view->page()->profile();
    // One handler per scheme and profile: a window before this one may have left its own.
    if (const QWebEngineUrlSchemeHandler *old = profile->urlSchemeHandler(offline_tiles::SCHEME))
        profile->removeUrlSchemeHandler(const_cast<QWebEngineUrlSchemeHandler *>(old));
    _offline_file = file;
    _offline_handler = new offline_tiles::TileSchemeHandler(file, this);
    profile->installUrlSchemeHandler(offline_tiles::SCHEME, _offline_handler);
    // The page comes from a local file, whose origin may not read another scheme's answers
    // without this; the page is the program's own and loads nothing else.
    _view->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

    Json cfg = Json::object();
    cfg["tiles"] = offline_tiles::url_template().toStdString();
    cfg["minzoom"] = file->minzoom();
    cfg["maxzoom"] = file->maxzoom();
    if (const auto b = file->bounds())
        cfg["bounds"] = Json::array({(*b)[0], (*b)[1], (*b)[2], (*b)[3]});
    // Shown by the page as HTML: only plain text reaches it.
    cfg["attribution"] = file->attribution().toHtmlEscaped().toStdString();
    return cfg;
}

// ------------------------------------------------------------------------------- styles

void MapView::toggle_etichetta(bool checked) { _controller->show_labels(checked); }

void MapView::mappa_outdoor()
{
    // setChecked does not emit triggered, so only the check mark changes: the page is not
    // asked to show labels again.
    if (_labels_action)
        _labels_action->setChecked(true);
    _controller->set_outdoor();
}

// ------------------------------------------------------------------------------- selection watch

void MapView::start_selection_watch()
{
    if (!_sel_watch) {
        _sel_watch = new QTimer(this);
        _sel_watch->setInterval(250);
        connect(_sel_watch, &QTimer::timeout, this, [this] {
            if (_hooks.selection_tick)
                _hooks.selection_tick();
        });
    }
    _sel_watch->start();
}

// ------------------------------------------------------------------------------- context menu

bool MapView::filter_event(QObject *obj, QEvent *event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease) || !_view
        || !is_inside(obj, _view))
        return false;
    auto *me = static_cast<QMouseEvent *>(event);
    if (me->button() != Qt::RightButton)
        return false;
    const QPoint global = me->globalPosition().toPoint();
    if (type == QEvent::MouseButtonPress) {
        _map_rc_press = global;
        return false;
    }
    const std::optional<QPoint> pressed = _map_rc_press;
    _map_rc_press.reset();
    if (!pressed)
        return false;
    const QPoint d = global - *pressed;
    if (d.x() * d.x() + d.y() * d.y() > 16)
        return false;
    menu_mappa(_view->mapFromGlobal(global));
    return true;
}

void MapView::menu_mappa(const QPoint &pos)
{
    _last_ctx_pos = pos;
    QMenu menu(_window);
    const std::pair<const char *, const char *> entries[] = {
        {"map.open_earth", "earth"},
        {"map.open_wayback", "wayback"},
        {"map.open_gmaps", "gmaps"},
        {"map.copy_coords", "copy"},
    };
    for (const auto &[key, what] : entries)
        menu.addAction(t(QString::fromLatin1(key)))->setData(QString::fromLatin1(what));
    const QPoint global = _view ? _view->mapToGlobal(pos) : _window->mapToGlobal(pos);
    QAction *chosen = menu_exec ? menu_exec(&menu, global) : menu.exec(global);
    if (chosen)
        open_external(chosen->data().toString());
}

void MapView::open_external(const QString &what)
{
    QPointer<MapView> self(this);
    _controller->read_lnglat_at(_last_ctx_pos, [self, what](const QVariant &reply) {
        if (self)
            self->on_ext_coords(reply, what);
    });
}

void MapView::on_ext_coords(const QVariant &reply, const QString &what)
{
    const std::optional<mapbridge::LngLat> c = mapbridge::lnglat_from_reply(reply);
    if (!c)
        return;
    if (what == QLatin1String("wayback")) {
        _desktop->openUrl(extview::wayback_url(_config.wayback_base, *c));
    } else if (what == QLatin1String("earth")) {
        const QString path = extview::write_kml_temp(*c);
        if (!path.isEmpty())
            _desktop->openUrl(QUrl::fromLocalFile(path));
    } else if (what == QLatin1String("gmaps")) {
        _desktop->openUrl(extview::gmaps_url(_config.gmaps_base, *c));
    } else if (what == QLatin1String("copy")) {
        const QString text = extview::clipboard_text(*c);
        if (QClipboard *cb = QGuiApplication::clipboard())
            cb->setText(text);
        _message(QStringLiteral("Coordinate copiate: ") + text, 3000);
    }
}

// The map's view gives its place to an empty widget that takes the same share of the window:
// the roadbook column keeps the width it has beside the map, and the web engine, which the
// view would start once it is shown or asked for its page, never starts.
void MapView::stand_in_for_view()
{
    QWidget *view = _view;
    QWidget *central = view ? view->parentWidget() : nullptr;
    auto *row = central ? qobject_cast<QBoxLayout *>(central->layout()) : nullptr;
    const int at = row ? row->indexOf(view) : -1;
    if (at < 0)
        return;
    auto *stand_in = new QWidget(central);
    stand_in->setMinimumSize(view->minimumSize());
    stand_in->setSizePolicy(view->sizePolicy());
    const int stretch = row->stretch(at);
    row->removeWidget(view);
    row->insertWidget(at, stand_in, stretch);
    _view = nullptr;
    delete view;
}
