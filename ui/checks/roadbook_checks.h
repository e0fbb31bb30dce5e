// "Check roadbook": the checks run over the document as it stands, and the panel that shows
// them, made at the first check and following the document's edits while it is open.
#pragma once

#include "app/i18n.h"
#include "notes/checks.h"

#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class CheckPanel;
class QMainWindow;
class RoadbookDocument;

class RoadbookChecks : public QObject {
    Q_OBJECT

public:
    // What the checks read from the window at the moment they run.
    struct Hooks {
        std::function<QString(const QString &key, const I18nArgs &values)> text;  // an added text
        std::function<QString()> language;                                      // the interface's
        std::function<bool(const QString &icon)> icon_found;                    // where canvases look
        std::function<void(int note)> go_to_note;
    };

    RoadbookChecks(QMainWindow *window, RoadbookDocument &document, Hooks hooks);

    std::vector<checks::Problem> problems() const;
    // The problems in the panel, which is made, shown and raised.
    void show(const std::vector<checks::Problem> &problems);
    // An open panel's texts in the interface's language again.
    void retranslate();
    // The panel of the last check; null until the first one.
    CheckPanel *panel() const { return _panel; }

private:
    QMainWindow *_window;
    RoadbookDocument &_document;
    Hooks _hooks;
    CheckPanel *_panel = nullptr;  // a dock of the window
};
