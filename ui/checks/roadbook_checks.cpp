#include "ui/checks/roadbook_checks.h"

#include "document/roadbook_document.h"
#include "ui/checks/check_panel.h"

#include <QMainWindow>

namespace {
constexpr int PANEL_WIDTH = 440;
}

RoadbookChecks::RoadbookChecks(QMainWindow *window, RoadbookDocument &document, Hooks hooks)
    : QObject(window), _window(window), _document(document), _hooks(std::move(hooks))
{
}

std::vector<checks::Problem> RoadbookChecks::problems() const
{
    return checks::check_roadbook(_document.database_traccia(), _document.waypoint_metrics(), _hooks.icon_found,
                                  _hooks.language());
}

void RoadbookChecks::show(const std::vector<checks::Problem> &problems)
{
    if (!_panel) {
        _panel = new CheckPanel(_window, _hooks.text, _hooks.go_to_note);
        // Beside the roadbook column: the map gives up the width, the notes keep their rows.
        _window->addDockWidget(Qt::RightDockWidgetArea, _panel);
        _window->resizeDocks({_panel}, {PANEL_WIDTH}, Qt::Horizontal);
        // The open panel follows the roadbook: a problem put right leaves the list, one an edit
        // or an undo brings comes in, without the key pressed again. The note being typed is
        // not taken from its editor for that; it counts once it is in the roadbook.
        _panel->set_source([this] { return this->problems(); });
        CheckPanel *panel = _panel;
        const auto edited = [panel] { panel->refresh_soon(); };
        connect(&_document, &RoadbookDocument::trackReplaced, panel, edited);
        connect(&_document, &RoadbookDocument::pointsChanged, panel, edited);
        connect(&_document, &RoadbookDocument::pointsReshaped, panel, edited);
        connect(&_document, &RoadbookDocument::notesChanged, panel, edited);
        connect(&_document, &RoadbookDocument::restored, panel, edited);
    }
    _panel->show_problems(problems);
    _panel->show();
    _panel->raise();
}

void RoadbookChecks::retranslate()
{
    // The problems' own texts are written in a language: an open panel is filled again.
    if (_panel && !_panel->isHidden())
        _panel->show_problems(problems());
}
