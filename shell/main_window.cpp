// Main window: construction order, menus and shortcuts, menu enabling, status line, debug
// dump, closing and the help guides.
#include "shell/main_window.h"

#include "diagram/icon_library.h"
#include "ui/checks/roadbook_checks.h"
#include "ui/diagram/vector_canvas.h"
#include "track/store.h"
#include "track/map_bridge.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QTextStream>
#include <QUrl>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

// Builds the window in an order its parts depend on: configuration and services first, then the
// map view, file commands, checks and tools that use them, then language, menus, layout and
// document signals. The lambdas handed to the map view and the checks look up the language code
// and the note list when they are called, so they can be passed before those are set up.
// _connect_document comes after the layout because it hooks up the title field only if that widget
// exists by then.
MainWindow::MainWindow(Seams seams, QWidget *parent)
    : QMainWindow(parent)
{
    // A seam that is set replaces the real service, which lets a caller run the window without
    // dialogs or saved settings. The configuration comes first because the map view, the checks
    // and the icon finder below take their values from it.
    _config = seams.config ? *seams.config : AppConfig::load();
    _prompter = seams.prompter ? seams.prompter : std::make_shared<DialogPrompter>();
    _desktop = seams.desktop ? seams.desktop : std::make_shared<SystemDesktop>();
    _progress_view = seams.progress ? seams.progress : std::make_shared<DialogProgressView>();
    _map_view = new MapView(this, _document, seams.map_page, _prompter, _desktop, _config, seams.load_map_page,
                            {[this] { return _language.code(); },
                             [this](const QString &text, int ms) { statusBar()->showMessage(text, ms); },
                             [this] { termina_muovi_punto(); }, [this] { highlight_note_by_selected_point(); }});
    _map = &_map_view->controller();
    _init_file_commands();
    _checks = new RoadbookChecks(
        this, _document,
        {[this](const QString &key, const I18nArgs &values) { return tx(key, values); }, [this] { return _language.code(); },
         [prog = _config.program_dir, user = _config.user_icons_dir](const QString &name) {
             // The same lookup as the canvases' icon finder below, so the checks and the drawing
             // agree on which icons exist.
             return resolve_icon_path(name, prog, user).has_value();
         },
         [this](int note) { _note_list->go_to_note(note); }});
    _init_diagram_tools();
    _init_track_commands();
    // The canvases draw icon images from the icon folders only, whatever a roadbook names.
    VectorCanvas::set_icon_finder([prog = _config.program_dir, user = _config.user_icons_dir](const QString &name) {
        // The finder is set on the class, not on one canvas, and could be called after this window
        // is gone. It therefore holds copies of the two folders and not a pointer to the window.
        return resolve_icon_path(name, prog, user);
    });

    // 1. Title, size and window-level state.
    setWindowTitle(QStringLiteral("Quorvel[*]"));
    resize(MAIN_WINDOW_START_SIZE);

    // 2. Language, then a first re-labelling that finds nothing to label yet.
    _init_i18n();
    retranslate_ui();

    // 3. Menus.
    _build_menus();
    _ui.act_esporta_openrally = _window_action("openrally.title", "Ctrl+Shift+D", [this] { esporta_openrally(); });
    _ui.act_check_roadbook = _window_action("check.title", "Ctrl+Shift+K", [this] { check_roadbook(); });
    _ui.act_importa_openrally = _window_action("import.title", "Ctrl+Shift+I", [this] { importa_openrally(); });

    // 4. Labels the Help menu and its entries.
    retranslate_ui();

    // 5. First status message, Italian in every language.
    statusBar()->showMessage(QStringLiteral("Pronto"));

    // 6. Central layout, event filter, note list, selection watch.
    _build_central_layout();

    // 7. Undo and redo.
    _connect_document();

    // 8. The PDF printer, over the widgets it draws.
    _init_printer();
}

// Both steps belong in the body, while the members still exist: the map view was given the
// document, and an event filter left on the application would still be called while the members
// are being destroyed.
MainWindow::~MainWindow()
{
    _map_view->shutdown();
    qApp->removeEventFilter(this);
}

void MainWindow::_build_menus()
{
    QMenuBar *bar = menuBar();
    // Makes an action owned by the window, puts it in the menu if there is one and connects it.
    // The slot is a template parameter because each lambda passed in has a type of its own.
    auto make = [this](QMenu *menu, const QString &key, auto slot) {
        QAction *a = new QAction(t(key), this);
        if (menu)
            menu->addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };

    // File
    _ui.menu_file = bar->addMenu(t(QStringLiteral("menu.file")));
    _ui.act_apri_roadbook = make(_ui.menu_file, QStringLiteral("menu.open"), [this] { apri_roadbook(); });
    _ui.act_apri_roadbook->setShortcut(QKeySequence::Open);
    _ui.act_salva_roadbook = make(_ui.menu_file, QStringLiteral("menu.save_rb"), [this] { salva_roadbook(); });
    _ui.act_salva_roadbook->setShortcut(QKeySequence::Save);
    _ui.menu_file->addSeparator();
    _ui.act_esporta_digitale = make(_ui.menu_file, QStringLiteral("menu.export_digital"), [this] { esporta_digitale(); });
    _ui.act_esporta_digitale->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    _ui.act_exit = make(_ui.menu_file, QStringLiteral("menu.exit"), [this] { close_program(); });
    _ui.act_exit->setShortcut(QKeySequence::Quit);

    // Map
    _ui.menu_map = bar->addMenu(t(QStringLiteral("menu.map")));
    _ui.act_toggle_etichetta = new QAction(t(QStringLiteral("action.labels")), this);
    _ui.act_toggle_etichetta->setCheckable(true);
    _ui.act_toggle_etichetta->setChecked(true);
    _ui.act_toggle_etichetta->setShortcut(QKeySequence(QStringLiteral("Ctrl+0")));
    // triggered fires on the user's choice and not on setChecked, so code that sets the tick to
    // match the map does not call toggle_etichetta again.
    connect(_ui.act_toggle_etichetta, &QAction::triggered, this, [this](bool on) { toggle_etichetta(on); });
    _ui.menu_map->addAction(_ui.act_toggle_etichetta);
    _map_view->set_labels_action(_ui.act_toggle_etichetta);
    _ui.menu_map->addSeparator();
    _ui.act_map_outdoor = make(_ui.menu_map, QStringLiteral("action.map_outdoor"), [this] { mappa_outdoor(); });
    _ui.act_map_outdoor->setShortcut(QKeySequence(QStringLiteral("Ctrl+1")));
    // The key also works while another window of the program is active.
    _ui.act_map_outdoor->setShortcutContext(Qt::ApplicationShortcut);

    // Track
    _ui.menu_track = bar->addMenu(t(QStringLiteral("menu.track")));
    _ui.act_load_gpx = make(_ui.menu_track, QStringLiteral("action.load_gpx"), [this] { carica_gpx(); });
    // A text field with the focus takes Ctrl+X for cutting before this action sees it.
    _ui.act_load_gpx->setShortcut(QKeySequence(QStringLiteral("Ctrl+X")));
    _ui.act_riduci_punti_rdp = make(_ui.menu_track, QStringLiteral("action.reduce_track_points"),
                                [this] { riduci_punti_rdp(TrackCommands::soglia_rdp_default); });
    _ui.act_riduci_punti_rdp->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
    // Disabled because there is no track yet; update_menu_traccia switches it on once the points
    // allow it. The same goes for the inversion and the editing entries below.
    _ui.act_riduci_punti_rdp->setEnabled(false);
    _ui.act_inverti_gpx = make(_ui.menu_track, QStringLiteral("action.invert_track"), [this] { inverti_gpx(); });
    _ui.act_inverti_gpx->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    _ui.act_inverti_gpx->setEnabled(false);
    _ui.act_salva_gpx = make(_ui.menu_track, QStringLiteral("menu.save_track_gpx"), [this] { salva_gpx(); });
    _ui.act_salva_gpx->setShortcut(QKeySequence(QStringLiteral("Ctrl+G")));

    // The debug dump belongs to no menu.
    _ui.shortcut_dump = new QShortcut(QKeySequence(QStringLiteral("Ctrl+5")), this);
    connect(_ui.shortcut_dump, &QShortcut::activated, this, [this] { mostra_database_traccia(); });
    // Whole track in view: a single key like W, M, A, in no menu.
    _ui.shortcut_fit = new QShortcut(QKeySequence(Qt::Key_F), this);
    connect(_ui.shortcut_fit, &QShortcut::activated, this, [this] { mostra_traccia_intera(); });

    // Edit points
    _ui.menu_edit_points = bar->addMenu(t(QStringLiteral("menu.edit_points")));
    // The editing entries share one pattern: a key, and disabled until update_menu_traccia finds
    // enough points.
    auto edit = [&](const char *key, const char *keyseq, auto slot) {
        QAction *a = make(_ui.menu_edit_points, QString::fromLatin1(key), slot);
        a->setShortcut(QKeySequence(QString::fromLatin1(keyseq)));
        a->setEnabled(false);
        return a;
    };
    _ui.act_aggiungi_waypoint = edit("action.add_wp", "W", [this] { aggiungi_waypoint(); });
    _ui.act_muovi_punto = edit("action.move_pt", "M", [this] { muovi_punto(); });
    _ui.act_aggiungi_intermedio = edit("action.add_mid_pt", "A", [this] { aggiungi_punto_intermedio(); });
    _ui.act_aggiungi_su_linea = edit("action.add_on_line", "L", [this] { aggiungi_punto_su_linea(); });
    _ui.act_wp_to_tp = edit("action.wp_to_tp", "T", [this] { trasforma_waypoint_in_trackpoint(); });
    _ui.act_cancella_punto = edit("action.del_pt", "Del", [this] { cancella_punto(); });

    // Print PDF
    _ui.menu_print = bar->addMenu(t(QStringLiteral("menu.print")));
    _ui.act_crea_pdf = make(_ui.menu_print, QStringLiteral("action.create_pdf"), [this] { crea_pdf(); });
    _ui.act_crea_pdf->setShortcut(QKeySequence::Print);
    _ui.act_crea_pdf->setShortcutContext(Qt::ApplicationShortcut);
    // Added to the window as well as to the menu, so that the key does not depend on the menu
    // alone.
    addAction(_ui.act_crea_pdf);

    // Languages
    _ui.menu_languages = bar->addMenu(t(QStringLiteral("menu.languages")));
    _ui.lang_group = new QActionGroup(this);
    _ui.lang_group->setExclusive(true);
    auto lang = [&](const QString &code) {
        QAction *a = new QAction(t(QStringLiteral("lang.") + code), this);
        a->setCheckable(true);
        // Read once, while the menu is built, so the language must be loaded before _build_menus
        // runs. The exclusive group moves the tick afterwards.
        a->setChecked(_language.code() == code);
        _ui.lang_group->addAction(a);
        _ui.menu_languages->addAction(a);
        // The code is captured by copy: the enclosing lambda's parameter is a reference that is
        // gone by the time the user picks the entry. The file name of the help entries is copied
        // for the same reason.
        connect(a, &QAction::triggered, this, [this, code] { set_language(code); });
        return a;
    };
    _ui.act_lang_it = lang(QStringLiteral("it"));
    _ui.act_lang_es = lang(QStringLiteral("es"));
    _ui.act_lang_en = lang(QStringLiteral("en"));

    // Help: created without text; retranslate_ui labels it.
    _ui.menu_help = bar->addMenu(QString());
    auto help = [&](const QString &file) {
        QAction *a = new QAction(this);
        _ui.menu_help->addAction(a);
        connect(a, &QAction::triggered, this, [this, file] { _open_pdf(file); });
        return a;
    };
    _ui.act_help_it = help(QStringLiteral("Aiuto.pdf"));
    _ui.act_help_es = help(QStringLiteral("Ayuda.pdf"));
    _ui.act_help_en = help(QStringLiteral("Help.pdf"));
}

// Sets the entries from the number of points P and of waypoints W, and must run again whenever
// either of them or the modified flag changes. With P = 5 and W = 2 on an unmodified file,
// inverting and reducing are on and turning a waypoint into a track point is off. A third waypoint
// switches inverting off and that conversion on, and the modified flag switches reducing off.
void MainWindow::update_menu_traccia()
{
    const int P = static_cast<int>(database_traccia().size());
    const int W = _document.waypoint_count();
    _ui.act_inverti_gpx->setEnabled(P >= 2 && W == 2);
    _ui.act_riduci_punti_rdp->setEnabled(P >= 3 && !file_modificato_flag());
    _ui.act_aggiungi_waypoint->setEnabled(P >= 1);
    _ui.act_muovi_punto->setEnabled(P >= 1);
    _ui.act_aggiungi_intermedio->setEnabled(P >= 2);
    _ui.act_aggiungi_su_linea->setEnabled(P >= 2);
    _ui.act_wp_to_tp->setEnabled(W > 2);
    // Three points are needed so that deleting one still leaves two.
    _ui.act_cancella_punto->setEnabled(P >= 3);
    _ui.act_crea_pdf->setEnabled(P >= 1);
}

// Shows file, number of points and action in one line, as in "giro.gpx — 120 punti — Pronto"; a
// dash stands in for the name when no file is set.
void MainWindow::aggiorna_status(const QString &azione)
{
    const QString dash = QString(QChar(0x2014));
    const QString nome = nome_file_gpx().isEmpty() ? dash : nome_file_gpx();
    // Joined, not filled: a file name or an action may itself hold "%1".
    const QString text = nome + QLatin1Char(' ') + dash + QLatin1Char(' ')
                       + QString::number(database_traccia().size()) + QStringLiteral(" punti ") + dash
                       + QLatin1Char(' ') + azione;
    // A time of 0 keeps the line until another message replaces it, unlike the short notices of
    // undo and redo.
    statusBar()->showMessage(text, 0);
}

void MainWindow::mostra_database_traccia()
{
    QTextStream out(stdout);
    // A track that was never defined is told apart from an empty one, which prints the heading and
    // no rows.
    if (!_database_traccia_defined) {
        out << "database_traccia non definito.\n";
        out.flush();
        return;
    }
    out << "Contenuto di database_traccia:\n";
    for (size_t i = 0; i < database_traccia().size(); ++i)
        out << i << ": " << database_traccia()[i]->debug_text() << "\n";
    out.flush();
}

void MainWindow::close_program()
{
    // A move in progress is ended before the window is asked to close. close then goes through
    // closeEvent, which can still refuse, so the program may go on running after this call.
    termina_muovi_punto();
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Text still open in an editor is committed before the modified flag is read; in the other
    // order the last words typed could be lost without a question.
    _commit_open_text();
    termina_muovi_punto();
    // The question is put only when there are changes, and an answer of false leaves the window
    // open.
    if (file_modificato_flag() && !warning_chiudiSovrascrivi()) {
        event->ignore();
        return;
    }
    event->accept();
}

// Opens a guide from the program's folder. There are two different failures: the file is there but
// the desktop could not open it, in which case the warning gives its full path, or the file is
// missing.
void MainWindow::_open_pdf(const QString &filename)
{
    const QString path = QDir(program_dir()).filePath(filename);
    if (QFileInfo::exists(path)) {
        // Without a PDF viewer the guide is still there to open by hand: say where.
        if (!desktop().openUrl(QUrl::fromLocalFile(path)))
            prompter().warning(this, tx(QStringLiteral("help.not_opened_title")),
                               tx(QStringLiteral("help.not_opened"),
                                  {{QStringLiteral("path"),
                                    QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())}}));
        return;
    }
    prompter().warning(this, QStringLiteral("File non trovato"),
                       QStringLiteral("Non trovo '%1' nella cartella del programma.").arg(filename));
}

// ------------------------------------------------------------------------------- undo, redo

void MainWindow::_connect_document()
{
    // Window shortcuts: a text editor with the focus takes these keys for its own undo first.
    auto key = [this](const char *seq, void (MainWindow::*slot)()) {
        auto *s = new QShortcut(QKeySequence(QString::fromLatin1(seq)), this);
        s->setContext(Qt::WindowShortcut);
        connect(s, &QShortcut::activated, this, slot);
        return s;
    };
    _ui.shortcut_undo = key("Ctrl+Z", &MainWindow::annulla_modifica);
    _ui.shortcut_redo = key("Ctrl+Y", &MainWindow::ripeti_modifica);
    _ui.shortcut_redo_shift = key("Ctrl+Shift+Z", &MainWindow::ripeti_modifica);

    connect(&_document, &RoadbookDocument::modifiedChanged, this, [this](bool modified) {
        // Shows or hides the mark at the "[*]" in the window title. The menu is refreshed as well
        // because reducing the track is allowed only while nothing is modified.
        setWindowModified(modified);
        update_menu_traccia();
    });
    connect(&_document, &RoadbookDocument::totalsChanged, this, [this] {
        // Two decimals, so 12.3 km reads "12.30". Both labels are tested because the signal may
        // come when they do not exist.
        if (_ui.lbl_km)
            _ui.lbl_km->setText(QString::number(km_totali(), 'f', 2));
        if (_ui.lbl_note)
            _ui.lbl_note->setText(QString::number(note_totali()));
    });
    connect(&_document, &RoadbookDocument::titleChanged, this, [this](const QString &title) {
        // Writing the same text again would still move the cursor to the end and clear the field's
        // own undo. The comparison avoids that when the change came from the field itself.
        if (_ui.title_edit && _ui.title_edit->text() != title)
            _ui.title_edit->setText(title);
    });
    connect(&_document, &RoadbookDocument::restored, this, [this] { _show_restored_state(); });
    connect(&_document, &RoadbookDocument::trackReplaced, this, [this] { _forget_document_state(); });
    // Said after the edit that filled the history has shown its own line.
    connect(&_document, &RoadbookDocument::historyTrimmed, this, [this] {
        QTimer::singleShot(0, this, [this] { aggiorna_status(tx(QStringLiteral("undo.history_trimmed"))); });
    });
    // Map and rows follow every change of the store: an edit, its undo and its redo alike.
    connect(&_document, &RoadbookDocument::pointsChanged, this, [this] { _schedule_view_sync(); });
    connect(&_document, &RoadbookDocument::pointsReshaped, this, [this] { _schedule_view_sync(); });
    connect(&_document, &RoadbookDocument::notesChanged, this, [this] { _schedule_view_sync(); });
    // The document as the context: the field loses the focus once more while the window's
    // children are torn down, after the document member is gone.
    if (_ui.title_edit)
        connect(_ui.title_edit, &QLineEdit::editingFinished, &_document, [this] {
            // Only what the user typed: the field also finishes when it merely loses the focus.
            if (!_database_traccia_defined || !_ui.title_edit->isModified())
                return;
            // editingFinished comes on Enter and again when the focus leaves. Clearing the mark
            // makes the second one return early, so one edit does not reach the document twice.
            _ui.title_edit->setModified(false);
            _document.set_title(_ui.title_edit->text(), tx(QStringLiteral("undo.cmd.title")));
        });
}

// Undo and redo each get a slot without arguments because the shortcut helper in _connect_document
// takes a pointer to such a member.
void MainWindow::annulla_modifica() { _undo_or_redo(false); }

void MainWindow::ripeti_modifica() { _undo_or_redo(true); }

// Open text and a move in progress are finished before the stack is looked at, so that undo takes
// back the edit the user sees and not the one before it. If finishing them pushes a new command,
// the stack drops what could be redone, and a redo then reports that there is nothing left.
void MainWindow::_undo_or_redo(bool redo)
{
    _commit_open_text();
    termina_muovi_punto();
    QUndoStack &stack = _document.undo_stack();
    if (redo ? !stack.canRedo() : !stack.canUndo()) {
        statusBar()->showMessage(tx(redo ? QStringLiteral("undo.nothing_to_redo") : QStringLiteral("undo.nothing_to_undo")), 2000);
        return;
    }
    // Goes through the document and not the stack, whose own undo and redo return nothing: the
    // text returned here names the command in the message.
    const QString text = redo ? _document.redo() : _document.undo();
    statusBar()->showMessage(tx(redo ? QStringLiteral("undo.redone") : QStringLiteral("undo.undone"),
                                {{QStringLiteral("cmd"), text}}), 3000);
}

// Brings the window in line with a state the document has just restored. Selections and menus are
// corrected at once, because they could refer to notes that are gone; the redrawing waits for the
// event loop.
void MainWindow::_show_restored_state()
{
    // Selections may name notes the restored state does not have.
    clear_vector_selection();
    clear_bivio_selection();
    _selection.set_current_note(std::nullopt);
    // Notes are numbered up to note_totali, so a recent note 8 is dropped when the restored state
    // has 7, while note 7 is kept.
    if (_selection.recent_note() && *_selection.recent_note() > note_totali())
        _selection.set_recent_note(std::nullopt);
    // The lookup turns a note number into its track point by way of the metrics, whose idx is a
    // position in database_traccia. It gives null for a number the restored state lacks. The
    // pointer still belongs to the document and must not be kept past the next change of the
    // track.
    _selection.forget_recent_moved([this](int num) -> const TrackPoint * {
        for (const NoteMetrics &m : _document.waypoint_metrics())
            if (m.num == num)
                return _document.database_traccia()[size_t(m.idx)].get();
        return nullptr;
    });
    // The counts are already those of the restored state, so the entries can change now; waiting
    // would leave a key active for an edit the track no longer allows.
    update_menu_traccia();
    // After the current event: the shortcut may have come from a canvas the change takes away.
    if (_restore_pending)
        return;
    // Several restores before the event loop runs again share one redraw, which shows the last
    // state.
    _restore_pending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the redraw, so that a restore happening during it can schedule another
        // one.
        _restore_pending = false;
        _show_edit_result();
    });
}
