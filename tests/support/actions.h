// The main window's command actions by member name, for tests whose data rows name a command.
#pragma once

#include "shell/main_window.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QString>

#include <map>

// The action held in the member called `member` ("act_muovi_punto", ...); a name that is no
// such member throws std::out_of_range.
inline QAction *action_named(const MainWindow &w, const QString &member)
{
    const std::map<QString, QAction *> actions = {
        {"act_apri_roadbook", w.ui().act_apri_roadbook}, {"act_salva_roadbook", w.ui().act_salva_roadbook},
        {"act_esporta_digitale", w.ui().act_esporta_digitale}, {"act_toggle_etichetta", w.ui().act_toggle_etichetta},
        {"act_map_outdoor", w.ui().act_map_outdoor}, {"act_load_gpx", w.ui().act_load_gpx},
        {"act_riduci_punti_rdp", w.ui().act_riduci_punti_rdp}, {"act_inverti_gpx", w.ui().act_inverti_gpx},
        {"act_salva_gpx", w.ui().act_salva_gpx}, {"act_aggiungi_waypoint", w.ui().act_aggiungi_waypoint},
        {"act_muovi_punto", w.ui().act_muovi_punto}, {"act_aggiungi_intermedio", w.ui().act_aggiungi_intermedio},
        {"act_aggiungi_su_linea", w.ui().act_aggiungi_su_linea}, {"act_wp_to_tp", w.ui().act_wp_to_tp},
        {"act_cancella_punto", w.ui().act_cancella_punto}, {"act_crea_pdf", w.ui().act_crea_pdf}};
    return actions.at(member);
}

// Why `act` is not a window key of its own, or an empty text: it must be one of the window's
// actions with the shortcut `keys`, in no menu of the menu bar (the menus stay as they are), and
// no other action of the window may take the same keys.
inline QString not_a_key_of_its_own(const MainWindow &w, const QAction *act, const QKeySequence &keys)
{
    if (!act)
        return QStringLiteral("no action");
    if (act->shortcut() != keys)
        return QStringLiteral("shortcut %1, not %2").arg(act->shortcut().toString(), keys.toString());
    if (!w.actions().contains(const_cast<QAction *>(act)))
        return QStringLiteral("not an action of the window");
    for (QAction *m : w.menuBar()->actions())
        if (m->menu() && m->menu()->actions().contains(const_cast<QAction *>(act)))
            return QStringLiteral("in the menu ") + m->text();
    for (QAction *other : w.findChildren<QAction *>())
        if (other != act && other->shortcut() == act->shortcut())
            return QStringLiteral("the keys are also taken by ") + other->text();
    return {};
}
