// Main window: the map's context menu, the external viewers and the map style actions.
#include "shell/main_window.h"

#include "track/external_viewers.h"
#include "track/map_bridge.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QStatusBar>
#include <QWebEngineView>

// Shows the map's context menu, carries out the chosen entry for the clicked point, and switches
// the map's labels and outdoor style. _menu_mappa keeps the position in _last_ctx_pos and hands
// the entry's word to _open_external, which asks the map for the coordinates there. The reply
// arrives in a callback and goes to _on_ext_coords, which opens a viewer or copies text. The
// position therefore has to be stored before _open_external is called.
void MainWindow::_menu_mappa(const QPoint &pos)
{
    _last_ctx_pos = pos;
    QMenu menu(this);
    const std::pair<const char *, const char *> entries[] = {
        {"map.open_earth", "earth"},
        {"map.open_wayback", "wayback"},
        {"map.open_gmaps", "gmaps"},
        {"map.copy_coords", "copy"},
    };
    // The action carries a fixed word as its data, so the later comparison does not depend on the
    // translated label.
    for (const auto &[key, what] : entries)
        menu.addAction(t(QString::fromLatin1(key)))->setData(QString::fromLatin1(what));
    const QPoint global = web ? web->mapToGlobal(pos) : mapToGlobal(pos);
    // A set _map_menu_exec takes the place of the menu's own exec; a null result means nothing was
    // chosen.
    QAction *chosen = _map_menu_exec ? _map_menu_exec(&menu, global) : menu.exec(global);
    if (chosen)
        _open_external(chosen->data().toString());
}

void MainWindow::_open_external(const QString &what)
{
    // The callback can outlive the window: QPointer turns null when the window is destroyed, and
    // the reply is then dropped.
    QPointer<MainWindow> self(this);
    _map->read_lnglat_at(_last_ctx_pos, [self, what](const QVariant &reply) {
        if (self)
            self->_on_ext_coords(reply, what);
    });
}

void MainWindow::_on_ext_coords(const QVariant &reply, const QString &what)
{
    // A reply that gives no coordinates ends the command without a message.
    const std::optional<mapbridge::LngLat> c = mapbridge::lnglat_from_reply(reply);
    if (!c)
        return;
    if (what == QLatin1String("wayback")) {
        desktop().openUrl(extview::wayback_url(config().wayback_base, *c));
    } else if (what == QLatin1String("earth")) {
        const QString path = extview::write_kml_temp(*c);
        if (!path.isEmpty())
            desktop().openUrl(QUrl::fromLocalFile(path));
    } else if (what == QLatin1String("gmaps")) {
        desktop().openUrl(extview::gmaps_url(config().gmaps_base, *c));
    } else if (what == QLatin1String("copy")) {
        const QString text = extview::clipboard_text(*c);
        if (QClipboard *cb = QGuiApplication::clipboard())
            cb->setText(text);
        statusBar()->showMessage(QStringLiteral("Coordinate copiate: ") + text, 3000);
    }
}

void MainWindow::toggle_etichetta(bool checked)
{
    _map->show_labels(checked);
}

void MainWindow::mappa_outdoor()
{
    // setChecked does not emit triggered, so only the check mark changes: the page is not
    // asked to show labels again.
    if (act_toggle_etichetta)
        act_toggle_etichetta->setChecked(true);
    _map->set_outdoor();
}
