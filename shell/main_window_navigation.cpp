// Main window: the navigator's comforts: the whole track in view, keys between notes, dropped
// files, the map's recovery when its web process dies, and the offline base map.
#include "shell/main_window.h"

#include "ui/notes/note_row.h"
#include "track/map_bridge.h"
#include "ui/map/offline_tiles.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "ui/diagram/vector_canvas.h"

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

} // namespace

// ------------------------------------------------------------------ whole track in view

void MainWindow::mostra_traccia_intera()
{
    _map->fit_track();
}

// ------------------------------------------------------------------ keys between notes

bool MainWindow::_note_key_press(QObject *obj, QKeyEvent *event) { return _note_list->key_press(obj, event); }

void MainWindow::_vai_a_nota(int note_num) { _note_list->go_to_note(note_num); }

// ------------------------------------------------------------------ dropped files

bool MainWindow::_file_drag_event(QObject *obj, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    if (!obj->isWidgetType() || static_cast<QWidget *>(obj)->window() != this)
        return false;
    auto *drop = static_cast<QDropEvent *>(event);
    const QMimeData *mime = drop->mimeData();
    // Dragged text goes to the field under it; only files are the window's.
    if (!mime || !mime->hasUrls())
        return false;
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) {
        // After the drop has ended: the commands may ask questions, and a modal box inside the
        // drop would hold the program the file came from.
        const QList<QUrl> urls = mime->urls();
        QTimer::singleShot(0, this, [this, urls] { _apri_file_trascinato(urls); });
    }
    return true;
}

void MainWindow::_apri_file_trascinato(const QList<QUrl> &urls)
{
    if (urls.size() != 1) {
        statusBar()->showMessage(tx(QStringLiteral("status.drop_one_file")), 5000);
        return;
    }
    const QUrl &url = urls.front();
    const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (path.isEmpty() || !info.isFile() || (suffix != QLatin1String("gpx") && suffix != QLatin1String("json"))) {
        const QString name = path.isEmpty() ? url.toDisplayString() : info.fileName();
        statusBar()->showMessage(tx(QStringLiteral("status.drop_refused"), {{QStringLiteral("name"), name}}), 5000);
        return;
    }
    if (suffix == QLatin1String("gpx"))
        carica_gpx(path);
    else
        apri_roadbook(path);
}

// ------------------------------------------------------------------ map recovery

void MainWindow::_on_map_process_ended(int status, int exit_code)
{
    Q_UNUSED(status);
    Q_UNUSED(exit_code);
    if (!web || _map_page_source.isEmpty() || QCoreApplication::closingDown())
        return;
    // A page that dies again and again (a driver fault, say) is not reloaded for ever.
    static constexpr int MAX_CRASHES = 3;
    static constexpr qint64 CRASH_WINDOW_MS = 60000;
    const qint64 now = now_ms();
    _map_crash_times.push_back(now);
    _map_crash_times.erase(std::remove_if(_map_crash_times.begin(), _map_crash_times.end(),
                                          [now](qint64 t) { return now - t > CRASH_WINDOW_MS; }),
                           _map_crash_times.end());
    // Move mode lived in the page that is gone.
    termina_muovi_punto();
    _map->set_reloading(true);
    if (static_cast<int>(_map_crash_times.size()) > MAX_CRASHES) {
        statusBar()->showMessage(tx(QStringLiteral("status.map_stopped")), 0);
        return;
    }
    QTimer::singleShot(0, this, [this] { _reload_map_page(); });
}

void MainWindow::_reload_map_page()
{
    if (!web)
        return;
    // Rebuilt rather than kept: the language may have changed since the start, and the page
    // shows its texts (a failed map's message among them) before it can be sent any.
    web->setHtml(_map_page_html(), _map_base_url);
    _restore_map_after_reload(0);
}

QString MainWindow::_map_page_html() const
{
    Json cfg = _map_page_cfg;
    cfg.update(_map_page_texts());
    // "</" never appears inside the script element, whatever a value holds.
    QString cfg_text = QString::fromStdString(cfg.dump());
    cfg_text.replace(QLatin1String("</"), QLatin1String("<\\/"));
    const QString script = QStringLiteral("<script>window.QUORVEL_CONFIG=") + cfg_text
                           + QStringLiteral(";</script>");
    QString html = _map_page_source;
    const int head = html.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
    if (head >= 0)
        html.insert(head + 6, script);
    else
        html.prepend(script);
    return html;
}

void MainWindow::_restore_map_after_reload(int attempt)
{
    // The new page takes the track once its map exists; asked every 100 ms, for 30 s at most.
    static constexpr int POLL_MS = 100;
    static constexpr int MAX_ATTEMPTS = 300;
    QPointer<MainWindow> self(this);
    _map->ask_ready([self, attempt](bool ready) {
        if (!self)
            return;
        if (!ready) {
            if (attempt < MAX_ATTEMPTS)
                QTimer::singleShot(POLL_MS, self, [self, attempt] {
                    if (self)
                        self->_restore_map_after_reload(attempt + 1);
                });
            else
                self->_map->set_reloading(false);
            return;
        }
        self->invia_traccia_a_mappa();
        if (self->act_toggle_etichetta && !self->act_toggle_etichetta->isChecked())
            self->toggle_etichetta(false);
        // The selection comes back where it was, and the map shows it (or the whole track).
        const int sel = self->_map->last_selection().value_or(-1);
        self->_map->restore_selection(sel, [self] {
            if (self)
                self->_map->set_reloading(false);
        });
        self->statusBar()->showMessage(self->tx(QStringLiteral("status.map_reloaded")), 5000);
    });
}

// ------------------------------------------------------------------ offline base map

Json MainWindow::_offline_tiles_page_config()
{
    if (_config.offline_tiles.isEmpty() || !web)
        return nullptr;
    const QString path = _config.offline_tiles;
    auto file = std::make_shared<offline_tiles::MbtilesFile>();
    QString error;
    if (!offline_tiles::scheme_registered())
        error = QStringLiteral("the program started without its tile scheme");
    else
        file->open(path, &error);
    if (!file->is_open()) {
        statusBar()->showMessage(tx(QStringLiteral("status.offline_tiles_failed"),
                                    {{QStringLiteral("path"), QDir::toNativeSeparators(path)},
                                     {QStringLiteral("err"), error}}),
                                 0);
        return nullptr;
    }
    QWebEngineProfile *profile = web->page()->profile();
    // One handler per scheme and profile: a window before this one may have left its own.
    if (const QWebEngineUrlSchemeHandler *old = profile->urlSchemeHandler(offline_tiles::SCHEME))
        profile->removeUrlSchemeHandler(const_cast<QWebEngineUrlSchemeHandler *>(old));
    _offline_file = file;
    _offline_handler = new offline_tiles::TileSchemeHandler(file, this);
    profile->installUrlSchemeHandler(offline_tiles::SCHEME, _offline_handler);
    // The page comes from a local file, whose origin may not read another scheme's answers
    // without this; the page is the program's own and loads nothing else.
    web->page()->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);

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

void MainWindow::_end_navigation()
{
    if (web && web->page())
        QObject::disconnect(web->page(), nullptr, this, nullptr);
    if (_offline_handler && web && web->page())
        web->page()->profile()->removeUrlSchemeHandler(_offline_handler);
}
