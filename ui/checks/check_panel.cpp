/*
 * Shows roadbook problems as rows in a dock and turns a picked row into a call that selects its
 * note. Rows arrive by two paths: the owner hands a list to show_problems, or refresh_soon starts
 * a single-shot timer whose timeout asks _source for a list and passes it to the same
 * show_problems. While the panel is hidden, both refresh steps only set _behind, and showEvent
 * turns that flag into a delayed run. show_problems stops the timer, clears _behind and renews the
 * counts, so both paths end in the same state.
 */
#include "ui/checks/check_panel.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <optional>
#include <utility>

CheckPanel::CheckPanel(QWidget *parent, std::function<QString(const QString &key, const I18nArgs &values)> text,
                       std::function<void(int note)> select_note)
    : QDockWidget(parent), _text(std::move(text)), _select_note(std::move(select_note))
{
    setObjectName(QStringLiteral("CheckPanel"));
    setAllowedAreas(Qt::AllDockWidgetAreas);
    auto *body = new QWidget(this);
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(4, 4, 4, 4);
    _summary = new QLabel(body);
    _list = new QTreeWidget(body);
    _list->setColumnCount(3);
    _list->setRootIsDecorated(false);
    _list->setUniformRowHeights(true);
    _list->setAllColumnsShowFocus(true);
    _list->header()->setStretchLastSection(true);
    v->addWidget(_summary);
    v->addWidget(_list);
    setWidget(body);
    // A click picks the note; so do the keys that move through the rows and Return.
    connect(_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item, int) { _pick(item); });
    connect(_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item, int) { _pick(item); });
    _refresh_timer = new QTimer(this);
    _refresh_timer->setSingleShot(true);
    _refresh_timer->setInterval(REFRESH_DELAY_MS);
    connect(_refresh_timer, &QTimer::timeout, this, [this] { _refresh(); });
    // Has to follow the creation of _list and _summary, which it writes to. It also calls _text,
    // so that function must be callable already at construction.
    retranslate();
}

void CheckPanel::set_source(std::function<std::vector<checks::Problem>()> source) { _source = std::move(source); }

void CheckPanel::refresh_soon()
{
    if (!_source)
        return;
    if (isHidden()) {
        _behind = true;
        return;
    }
    // Not pushed back by every edit: a long burst still shows its problems at this pace.
    if (!_refresh_timer->isActive())
        _refresh_timer->start();
}

void CheckPanel::_refresh()
{
    if (!_source)
        return;
    // The panel can be hidden between the timer's start and its timeout; the run is then noted for
    // the next show instead of being lost.
    if (isHidden()) {
        _behind = true;
        return;
    }
    show_problems(_source());
}

void CheckPanel::showEvent(QShowEvent *event)
{
    QDockWidget::showEvent(event);
    if (_behind)
        refresh_soon();
}

void CheckPanel::show_problems(const std::vector<checks::Problem> &problems)
{
    // Whoever shows problems has just checked: a run already asked for would repeat it.
    _refresh_timer->stop();
    _behind = false;
    // Note and rule are copied out before clear(), which deletes the items, so no item pointer may
    // be kept across it.
    std::optional<std::pair<int, QString>> picked;
    if (const QTreeWidgetItem *cur = _list->currentItem(); cur && cur->isSelected())
        picked.emplace(cur->data(0, Qt::UserRole).toInt(), cur->text(1));
    _list->clear();
    _errors = checks::error_count(problems);
    // Whatever is not an error counts as a warning: 5 problems with 2 errors give 3 warnings, the
    // same split the row icons use.
    _warnings = static_cast<int>(problems.size()) - _errors;
    _shown_any = true;
    const QIcon error_icon = style()->standardIcon(QStyle::SP_MessageBoxCritical);
    const QIcon warning_icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (const checks::Problem &p : problems) {
        auto *item = new QTreeWidgetItem(_list, {QString::number(p.note), p.rule, p.text});
        item->setData(0, Qt::UserRole, p.note);
        item->setIcon(0, p.severity == checks::Severity::Error ? error_icon : warning_icon);
        item->setToolTip(2, p.text);
        if (picked && picked->first == p.note && picked->second == p.rule) {
            // Put back quietly: a row picked again must not move the roadbook to its note.
            const QSignalBlocker block(_list);
            _list->setCurrentItem(item);
            _list->scrollToItem(item);
            // Two problems can share note and rule; after the first match the rest are passed
            // over, so the first such row takes the selection.
            picked.reset();
        }
    }
    for (int c = 0; c < 2; ++c)
        _list->resizeColumnToContents(c);
    retranslate();
}

void CheckPanel::retranslate()
{
    setWindowTitle(_text(QStringLiteral("check.title"), {}));
    _list->setHeaderLabels({_text(QStringLiteral("check.col.note"), {}), _text(QStringLiteral("check.col.rule"), {}),
                            _text(QStringLiteral("check.col.text"), {})});
    // An empty summary means no check has been shown yet, which is kept apart from a check that
    // found nothing.
    if (!_shown_any)
        _summary->clear();
    else if (_errors + _warnings == 0)
        _summary->setText(_text(QStringLiteral("check.none"), {}));
    else
        _summary->setText(_text(QStringLiteral("check.summary"),
                                {{QStringLiteral("e"), _errors}, {QStringLiteral("w"), _warnings}}));
}

void CheckPanel::_pick(QTreeWidgetItem *item)
{
    if (item && _select_note)
        _select_note(item->data(0, Qt::UserRole).toInt());
}
