// The widgets the main window is built of: its menus and actions, its shortcuts and the
// widgets of its layout. The window owns them (as Qt parents) and holds this as one private
// member, the way a form class generated from a .ui file is held; the program and the tests
// reach them through MainWindow::ui().
#pragma once

#include <QPixmap>
#include <QString>

class QAction;
class QActionGroup;
class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QScrollArea;
class QShortcut;
class QTabWidget;
class QVBoxLayout;
class QWebEngineView;
class QWidget;

struct WindowUi {
    // Menus and actions
    QMenu *menu_file = nullptr, *menu_map = nullptr, *menu_track = nullptr,
          *menu_edit_points = nullptr, *menu_print = nullptr, *menu_languages = nullptr,
          *menu_help = nullptr;
    QAction *act_apri_roadbook = nullptr, *act_salva_roadbook = nullptr,
            *act_esporta_digitale = nullptr, *act_exit = nullptr;
    QAction *act_toggle_etichetta = nullptr, *act_map_outdoor = nullptr;
    QAction *act_load_gpx = nullptr, *act_riduci_punti_rdp = nullptr, *act_inverti_gpx = nullptr,
            *act_salva_gpx = nullptr;
    QAction *act_aggiungi_waypoint = nullptr, *act_muovi_punto = nullptr,
            *act_aggiungi_intermedio = nullptr, *act_aggiungi_su_linea = nullptr,
            *act_wp_to_tp = nullptr, *act_cancella_punto = nullptr;
    QAction *act_crea_pdf = nullptr;
    QAction *act_esporta_openrally = nullptr;  // outside the menus
    QAction *act_check_roadbook = nullptr;     // outside the menus
    QAction *act_importa_openrally = nullptr;  // outside the menus
    QAction *act_lang_it = nullptr, *act_lang_es = nullptr, *act_lang_en = nullptr;
    QActionGroup *lang_group = nullptr;
    QAction *act_help_it = nullptr, *act_help_es = nullptr, *act_help_en = nullptr;
    QShortcut *shortcut_dump = nullptr;
    QShortcut *shortcut_undo = nullptr, *shortcut_redo = nullptr, *shortcut_redo_shift = nullptr;
    QShortcut *shortcut_fit = nullptr;

    // Central layout
    QWebEngineView *web = nullptr;
    QWidget *right = nullptr;
    QFrame *top_rb = nullptr;
    QLabel *lbl_km = nullptr;
    QLabel *lbl_note = nullptr;
    QFrame *linea_separatore_verticale = nullptr;
    QLabel *logo = nullptr;
    QPixmap logo_pix;
    QString logo_path;
    QFrame *title_frame = nullptr;
    QLineEdit *title_edit = nullptr;
    QLineEdit *&titolo_roadbook = title_edit;
    QScrollArea *note_scroll = nullptr;
    QWidget *note_root = nullptr;
    QVBoxLayout *note_v = nullptr;
    QFrame *bottom_fixed = nullptr;
    QFrame *buttons_bar = nullptr;
    QHBoxLayout *buttons_layout = nullptr;
    QTabWidget *tabs = nullptr;
};
