// Main window: "Check roadbook", a window action outside the menus, and the panel that lists
// what the checks (notes/checks) found; a click on a problem makes its note current.
#include "shell/main_window.h"

#include "diagram/icon_library.h"
#include "ui/checks/check_panel.h"
#include "ui/notes/note_list.h"

#include <QAction>

#include <utility>

namespace {
constexpr int PANEL_WIDTH = 440;
}

void MainWindow::_init_check_action()
{
    _ui.act_check_roadbook = new QAction(tx(QStringLiteral("check.title")), this);
    _ui.act_check_roadbook->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+K")));
    connect(_ui.act_check_roadbook, &QAction::triggered, this, [this] { check_roadbook(); });
    addAction(_ui.act_check_roadbook);
}

void MainWindow::check_roadbook()
{
    _commit_open_text();
    _show_problems(_roadbook_problems());
}

std::vector<checks::Problem> MainWindow::_roadbook_problems() const
{
    // Icons are looked for where the canvases draw them from.
    const QString prog = _config.program_dir, user = _config.user_icons_dir;
    return checks::check_roadbook(
        database_traccia(), _compute_waypoint_metrics(),
        [prog, user](const QString &name) { return resolve_icon_path(name, prog, user).has_value(); },
        _language.code());
}

void MainWindow::_show_problems(const std::vector<checks::Problem> &problems)
{
    if (!_check_panel) {
        _check_panel = new CheckPanel(
            this, [this](const QString &key, const I18nArgs &values) { return tx(key, values); },
            [this](int note) { _note_list->go_to_note(note); });
        // Beside the roadbook column: the map gives up the width, the notes keep their rows.
        addDockWidget(Qt::RightDockWidgetArea, _check_panel);
        resizeDocks({_check_panel}, {PANEL_WIDTH}, Qt::Horizontal);
        // The open panel follows the roadbook: a problem put right leaves the list, one an edit
        // or an undo brings comes in, without the key pressed again. The note being typed is
        // not taken from its editor for that; it counts once it is in the roadbook.
        _check_panel->set_source([this] { return _roadbook_problems(); });
        CheckPanel *panel = _check_panel;
        const auto edited = [panel] { panel->refresh_soon(); };
        connect(&_document, &RoadbookDocument::trackReplaced, panel, edited);
        connect(&_document, &RoadbookDocument::pointsChanged, panel, edited);
        connect(&_document, &RoadbookDocument::pointsReshaped, panel, edited);
        connect(&_document, &RoadbookDocument::notesChanged, panel, edited);
        connect(&_document, &RoadbookDocument::restored, panel, edited);
    }
    _check_panel->show_problems(problems);
    _check_panel->show();
    _check_panel->raise();
}

void MainWindow::_retranslate_checks()
{
    // The window's actions outside the menus, named from the added texts.
    for (const auto &[action, key] : {std::pair{_ui.act_check_roadbook, "check.title"},
                                      std::pair{_ui.act_esporta_openrally, "openrally.title"},
                                      std::pair{_ui.act_importa_openrally, "import.title"}})
        if (action)
            action->setText(tx(QString::fromLatin1(key)));
    // The problems' own texts are written in a language: an open panel is filled again.
    if (_check_panel && !_check_panel->isHidden())
        _check_panel->show_problems(_roadbook_problems());
}
