// The roadbook's problems as the checks found them, in a panel beside the window's other parts:
// one row per problem (note, rule, what is wrong); a click on a row makes its note current.
#pragma once

#include "app/i18n.h"
#include "notes/checks.h"

#include <QDockWidget>
#include <QString>

#include <functional>
#include <vector>

class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class CheckPanel : public QDockWidget {
    Q_OBJECT

public:
    // `text` gives an added text of the interface's language; `select_note` makes a note current.
    CheckPanel(QWidget *parent, std::function<QString(const QString &key, const I18nArgs &values)> text,
               std::function<void(int note)> select_note);

    // The rows of these problems, in their order, and the count of errors and warnings. The
    // selected problem stays selected when it is among them (the same note and rule).
    void show_problems(const std::vector<checks::Problem> &problems);

    // Where the panel gets the problems from when it checks again by itself.
    void set_source(std::function<std::vector<checks::Problem>()> source);
    // The roadbook changed: an open panel checks it again once the edits stop coming for a
    // moment, so that typing or a drag costs one run; a hidden one runs nothing and catches
    // up when it is shown again.
    void refresh_soon();
    static constexpr int REFRESH_DELAY_MS = 120;
    // Title and headers in the interface's language (the rows keep the texts they were given).
    void retranslate();

    QTreeWidget *list() const { return _list; }
    QLabel *summary() const { return _summary; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void _pick(QTreeWidgetItem *item);
    void _refresh();

    std::function<QString(const QString &, const I18nArgs &)> _text;
    std::function<void(int)> _select_note;
    QTreeWidget *_list = nullptr;
    QLabel *_summary = nullptr;
    int _errors = 0, _warnings = 0;
    bool _shown_any = false;
    std::function<std::vector<checks::Problem>()> _source;
    QTimer *_refresh_timer = nullptr;
    bool _behind = false;  // edits came while hidden
};
