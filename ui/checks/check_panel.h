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
class QTreeWidget;
class QTreeWidgetItem;

class CheckPanel : public QDockWidget {
    Q_OBJECT

public:
    // `text` gives an added text of the interface's language; `select_note` makes a note current.
    CheckPanel(QWidget *parent, std::function<QString(const QString &key, const I18nArgs &values)> text,
               std::function<void(int note)> select_note);

    // The rows of these problems, in their order, and the count of errors and warnings.
    void show_problems(const std::vector<checks::Problem> &problems);
    // Title and headers in the interface's language (the rows keep the texts they were given).
    void retranslate();

    QTreeWidget *list() const { return _list; }
    QLabel *summary() const { return _summary; }

private:
    void _pick(QTreeWidgetItem *item);

    std::function<QString(const QString &, const I18nArgs &)> _text;
    std::function<void(int)> _select_note;
    QTreeWidget *_list = nullptr;
    QLabel *_summary = nullptr;
    int _errors = 0, _warnings = 0;
    bool _shown_any = false;
};
