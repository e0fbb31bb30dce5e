// Main window: the file commands' wiring (ui/files/FileCommands does the work), the window
// rebuilt over an opened roadbook, and the OpenRally export's action outside the menus.
#include "shell/main_window.h"

#include "ui/files/file_commands.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

void MainWindow::_init_file_commands()
{
    FileCommands::Hooks hooks;
    hooks.commit_open_text = [this] { _commit_open_text(); };
    hooks.language = [this] { return _language.code(); };
    hooks.title = [this] { return _ui.title_edit ? _ui.title_edit->text().trimmed() : QString(); };
    hooks.km_text = [this] { return _ui.lbl_km ? _ui.lbl_km->text() : QString(); };
    hooks.metrics = [this] { return _compute_waypoint_metrics(); };
    hooks.road_type_style_of = [this](const Json &code) { return _road_type_style_of(code); };
    hooks.show_opened = [this](const QString &title, LongWork &work) { _show_opened_roadbook(title, work); };
    hooks.status = [this](const QString &action) { aggiorna_status(action); };
    hooks.message = [this](const QString &text, int timeout_ms) { statusBar()->showMessage(text, timeout_ms); };
    hooks.check = [this] { return _roadbook_problems(); };
    hooks.show_problems = [this](const std::vector<checks::Problem> &problems) { _show_problems(problems); };
    _files = new FileCommands(this, _document, _prompter, _progress_view, _config, std::move(hooks));
}

void MainWindow::_show_opened_roadbook(const QString &title, LongWork &work)
{
    _database_traccia_defined = true;
    _note_list->rows_by_num().clear();
    _note_list->idx_by_num().clear();

    if (_ui.title_edit)
        _ui.title_edit->setText(title);
    setWindowTitle(QStringLiteral("Quorvel \u2014 ") + title + QStringLiteral("[*]"));

    aggiorna_km_totali();
    if (_ui.lbl_note)
        _ui.lbl_note->setText(QString::number(note_totali()));

    update_menu_traccia();
    invia_traccia_a_mappa();
    // As after a GPX load: the wait for the map ends on its loaded state too, since offline
    // (every tile failing) its idle event never comes.
    _map->recenter();

    _long_work = &work;
    rebuild_notes_from_db();
    _long_work = nullptr;
    highlight_note_by_selected_point();
}

// Forward: the presentation Open ends with, its progress under the open's own title.
void MainWindow::show_new_document(const QString &title)
{
    LongWork work(progress_view(), this, tx(QStringLiteral("progress.open.title")), false);
    _show_opened_roadbook(title, work);
}

bool MainWindow::salva_roadbook() { return _files->salva_roadbook(); }

void MainWindow::apri_roadbook(const QString &given_path) { _files->apri_roadbook(given_path); }

bool MainWindow::warning_chiudiSovrascrivi() { return _files->warning_chiudiSovrascrivi(); }

void MainWindow::esporta_digitale() { _files->esporta_digitale(); }

void MainWindow::esporta_openrally() { _files->esporta_openrally(); }

QAction *MainWindow::_window_action(const char *text_key, const char *keys, std::function<void()> run)
{
    auto *action = new QAction(tx(QString::fromLatin1(text_key)), this);
    action->setShortcut(QKeySequence(QString::fromLatin1(keys)));
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    addAction(action);
    return action;
}

void MainWindow::importa_openrally(const QString &given_path) { _files->importa_openrally(given_path); }

void MainWindow::check_roadbook()
{
    _commit_open_text();
    _show_problems(_roadbook_problems());
}
