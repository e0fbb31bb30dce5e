// The main window's command actions by member name, for tests whose data rows name a command.
#pragma once

#include "shell/main_window.h"

#include <QAction>
#include <QString>

#include <map>

// The action held in the member called `member` ("act_muovi_punto", ...); a name that is no
// such member throws std::out_of_range.
inline QAction *action_named(const MainWindow &w, const QString &member)
{
    const std::map<QString, QAction *> actions = {
        {"act_apri_roadbook", w.act_apri_roadbook}, {"act_salva_roadbook", w.act_salva_roadbook},
        {"act_esporta_digitale", w.act_esporta_digitale}, {"act_toggle_etichetta", w.act_toggle_etichetta},
        {"act_map_outdoor", w.act_map_outdoor}, {"act_load_gpx", w.act_load_gpx},
        {"act_riduci_punti_rdp", w.act_riduci_punti_rdp}, {"act_inverti_gpx", w.act_inverti_gpx},
        {"act_salva_gpx", w.act_salva_gpx}, {"act_aggiungi_waypoint", w.act_aggiungi_waypoint},
        {"act_muovi_punto", w.act_muovi_punto}, {"act_aggiungi_intermedio", w.act_aggiungi_intermedio},
        {"act_aggiungi_su_linea", w.act_aggiungi_su_linea}, {"act_wp_to_tp", w.act_wp_to_tp},
        {"act_cancella_punto", w.act_cancella_punto}, {"act_crea_pdf", w.act_crea_pdf}};
    return actions.at(member);
}
