// Main window: interface language, re-labelling and toolbar tooltips.
#include "shell/main_window.h"

#include "ui/checks/roadbook_checks.h"

#include <utility>

#include "ui/diagram/diagram_tools.h"

#include "app/added_texts.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>


// Looks up interface texts for the current language and puts a newly chosen language on the
// existing widgets. The t overloads read from i18n::t and the tx overloads from i18n::added, so a
// key has to be asked of the function whose table holds it. set_language commits the open note
// text, changes the language, then runs retranslate_ui and the map view's own retranslate. Labels
// are looked up again by key on each run, never translated from the text on screen.
QString MainWindow::t(const QString &key) const { return i18n::t(_language.code(), key); }

QString MainWindow::t(const QString &key, const I18nArgs &values) const
{
    return i18n::t(_language.code(), key, values);
}

QString MainWindow::tx(const QString &key) const { return i18n::added(_language.code(), key); }

QString MainWindow::tx(const QString &key, const I18nArgs &values) const
{
    return i18n::added(_language.code(), key, values);
}

void MainWindow::_init_i18n() { _language.load(); }

void MainWindow::set_language(const QString &lang)
{
    // This comes before the language is tried, so the text being typed is stored even when the
    // change is turned down.
    _commit_open_text();
    // When set returns false the labels and the map page are left as they are.
    if (!_language.set(lang))
        return;
    retranslate_ui();
    _map_view->retranslate();
}

void MainWindow::retranslate_ui()
{
    // The null test lets re-labelling run while a menu does not exist; act does the same for
    // actions.
    auto menu = [this](QMenu *m, const char *key) {
        if (m)
            m->setTitle(t(QString::fromLatin1(key)));
    };
    auto act = [this](QAction *a, const char *key) {
        if (a)
            a->setText(t(QString::fromLatin1(key)));
    };
    menu(_ui.menu_print, "menu.print");
    menu(_ui.menu_file, "menu.file");
    act(_ui.act_apri_roadbook, "menu.open");
    act(_ui.act_salva_roadbook, "menu.save_rb");
    act(_ui.act_esporta_digitale, "menu.export_digital");
    act(_ui.act_salva_gpx, "menu.save_track_gpx");
    menu(_ui.menu_track, "menu.track");
    act(_ui.act_load_gpx, "action.load_gpx");
    act(_ui.act_riduci_punti_rdp, "action.reduce_track_points");
    act(_ui.act_inverti_gpx, "action.invert_track");
    act(_ui.act_crea_pdf, "action.create_pdf");
    menu(_ui.menu_languages, "menu.languages");
    act(_ui.act_lang_it, "lang.it");
    act(_ui.act_lang_es, "lang.es");
    act(_ui.act_lang_en, "lang.en");
    menu(_ui.menu_map, "menu.map");
    act(_ui.act_toggle_etichetta, "action.labels");
    act(_ui.act_map_outdoor, "action.map_outdoor");
    act(_ui.act_exit, "menu.exit");
    menu(_ui.menu_help, "menu.help");
    // Each help entry is written in the language of the guide it opens, so its text is fixed and
    // does not pass through t.
    if (_ui.act_help_it)
        _ui.act_help_it->setText(QStringLiteral("Apri guida (Italiano)"));
    // The accented letters take two bytes each in UTF-8, so the bytes are decoded as such; read as
    // Latin-1, each would show as two characters.
    if (_ui.act_help_es)
        _ui.act_help_es->setText(QString::fromUtf8("Abrir guía (Español)"));
    if (_ui.act_help_en)
        _ui.act_help_en->setText(QStringLiteral("Open Help (English)"));
    menu(_ui.menu_edit_points, "menu.edit_points");
    if (_ui.title_edit)
        _ui.title_edit->setPlaceholderText(t(QStringLiteral("ui.title_placeholder")));
    act(_ui.act_aggiungi_waypoint, "action.add_wp");
    act(_ui.act_muovi_punto, "action.move_pt");
    act(_ui.act_aggiungi_intermedio, "action.add_mid_pt");
    act(_ui.act_aggiungi_su_linea, "action.add_on_line");
    act(_ui.act_wp_to_tp, "action.wp_to_tp");
    act(_ui.act_cancella_punto, "action.del_pt");
    // The window's actions outside the menus, and the problems an open check panel shows.
    for (const auto &[action, key] : {std::pair{_ui.act_check_roadbook, "check.title"},
                                      std::pair{_ui.act_esporta_openrally, "openrally.title"},
                                      std::pair{_ui.act_importa_openrally, "import.title"}})
        if (action)
            action->setText(tx(QString::fromLatin1(key)));
    // The check panel can be absent and is tested for; _tools is used below without a test, so
    // _init_diagram_tools has to run before this method.
    if (_checks)
        _checks->retranslate();
    // The toolbar's tooltips and the icon tabs' titles.
    _tools->retranslate();
}
