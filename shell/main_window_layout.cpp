// Main window: the central layout (the map view's place, header, note area, toolbar bar, icon
// tabs), the logo and the application-wide event filter.
#include "shell/main_window.h"

#include "ui/diagram/diagram_tools.h"
#include "ui/roadbook_header.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineView>

static QString tab_selected_background(const QString &hilite)
{
    return hilite == QLatin1String("white") ? QStringLiteral("#ffffff")
                                            : QStringLiteral("rgba(255, 230, 120, 0.35)");
}

void MainWindow::_build_central_layout()
{
    // 1. Central widget: map | roadbook column, 2 : 1.
    QWidget *central = new QWidget(this);
    auto *h = new QHBoxLayout(central);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);

    // 2. Map view.
    _ui.web = _map_view->create_view(central);
    h->addWidget(_ui.web, 2);

    // 3. Roadbook column.
    _ui.right = new QWidget(central);
    _ui.right->setStyleSheet(QStringLiteral("background:#ffffff;"));
    auto *rv = new QVBoxLayout(_ui.right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    _ui.right->setMinimumWidth(602);
    _ui.right->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    h->addWidget(_ui.right, 1);

    // 4. Central widget and the application-wide filter.
    setCentralWidget(central);
    qApp->installEventFilter(this);
    // Files dropped anywhere on the window reach the filter (a widget must accept drops for
    // Qt to deliver them at all).
    setAcceptDrops(true);

    // 6, 7, 9. Header: totals | separator | logo, and the title frame below.
    const RoadbookHeader header = build_roadbook_header(_ui.right, height(), t(QStringLiteral("ui.title_placeholder")),
                                                        {KM_FONT_PT, NOTE_FONT_PT, LABEL_FONT_PT});
    _ui.top_rb = header.top_rb, _ui.lbl_km = header.lbl_km, _ui.lbl_note = header.lbl_note;
    _ui.linea_separatore_verticale = header.separator, _ui.logo = header.logo;
    _ui.title_frame = header.title_frame, _ui.title_edit = header.title_edit;
    // 8. Logo.
    _ui.logo_path = _config.logo_path;
    if (_ui.logo_pix.load(_ui.logo_path))
        _fit_logo();
    else
        _ui.logo_pix = QPixmap();

    rv->addWidget(_ui.top_rb);

    // 10. Note area.
    _ui.note_scroll = new QScrollArea(_ui.right);
    _ui.note_scroll->setWidgetResizable(true);
    _ui.note_scroll->setFrameShape(QFrame::NoFrame);
    _ui.note_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    _ui.note_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _init_note_list(_ui.note_scroll);
    rv->addWidget(_ui.note_scroll, 1);

    // 11. Bottom area.
    _ui.bottom_fixed = new QFrame(_ui.right);
    _ui.bottom_fixed->setObjectName(QStringLiteral("BottomFixed"));
    _ui.bottom_fixed->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *bv = new QVBoxLayout(_ui.bottom_fixed);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(0);
    _ui.bottom_fixed->setStyleSheet(QStringLiteral(
        "QFrame#BottomFixed { background:#f3f3f3; border-top:1px solid #bcbcbc; }\n"
        "QFrame#ButtonsBar { background:#f3f3f3; border-top:1px solid #bcbcbc; }\n"
        "QTabWidget::pane { background:#f3f3f3; border-top:1px solid #bcbcbc; border-left:none; "
        "border-right:none; border-bottom:none; top:-1px; }\n"
        "QTabBar::tab { background:#e9e9e9; border:1px solid #bcbcbc; border-bottom:none; "
        "border-top-left-radius:8px; border-top-right-radius:8px; padding:6px 12px; margin-right:6px; }\n"
        "QTabBar::tab:selected { background:%1; font-weight:600; }\n"
        "QTabBar::tab:!selected:hover { background:#f2f2f2; }")
        .arg(tab_selected_background(DiagramTools::TAB_HILITE)));
    rv->addWidget(_ui.bottom_fixed, 0);

    // 12. Toolbar bar.
    _ui.buttons_bar = new QFrame(_ui.bottom_fixed);
    _ui.buttons_bar->setObjectName(QStringLiteral("ButtonsBar"));
    _ui.buttons_bar->setStyleSheet(QStringLiteral("background:#f3f3f3;"));
    _ui.buttons_bar->setFixedHeight(DiagramTools::H_BAR);
    _ui.buttons_layout = new QHBoxLayout(_ui.buttons_bar);
    _ui.buttons_layout->setContentsMargins(6, 0, 6, 0);
    _ui.buttons_layout->setSpacing(6);
    _make_toolbar_from_config();
    _apply_tooltips();
    _ui.buttons_layout->addStretch(1);
    bv->addWidget(_ui.buttons_bar);

    // 13. Icon tabs.
    _ui.tabs = new QTabWidget(_ui.bottom_fixed);
    _ui.tabs->setFixedHeight(DiagramTools::H_TABS);
    bv->addWidget(_ui.tabs);
    _build_icon_tabs();

    // 14. The (empty) note list.
    rebuild_notes_from_db();

    // 15. Selection watch.
    _map_view->start_selection_watch();
}

void MainWindow::_fit_logo()
{
    if (!_ui.logo || _ui.logo_pix.isNull())
        return;
    const int hgt = std::max(1, _ui.logo->height());
    _ui.logo->setPixmap(_ui.logo_pix.scaledToHeight(hgt, Qt::SmoothTransformation));
}

void MainWindow::cambia_logo()
{
    const QString start = QFileInfo(_ui.logo_path).absolutePath();
    const QString path = prompter().open_file(this, QStringLiteral("Scegli logo"), start,
                                              QStringLiteral("Immagini (*.png *.jpg *.jpeg)"));
    if (path.isEmpty())
        return;
    _ui.logo_path = path;
    QPixmap pix;
    if (pix.load(path)) {
        _ui.logo_pix = pix;
        _fit_logo();
    }
}

static bool is_inside(QObject *obj, QObject *ancestor)
{
    for (QObject *o = obj; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

bool MainWindow::eventFilter(QObject *obj, QEvent *event)
{
    const QEvent::Type type = event->type();

    // Every command starts by storing what is being typed: a press anywhere in the window but
    // in the open editor (a menu, a button, a tile, a row, the map), and every key command.
    _note_list->commit_before_command(obj, event, this);

    // Files dragged over the window, and the note keys, before any widget sees them.
    if (_file_drag_event(obj, event))
        return true;
    if (type == QEvent::KeyPress && _note_key_press(obj, static_cast<QKeyEvent *>(event)))
        return true;

    // 1. Logo rescaling from the full-size image.
    if (obj == _ui.logo && type == QEvent::Resize && !_ui.logo_pix.isNull())
        _fit_logo();

    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return QMainWindow::eventFilter(obj, event);

    // 2. Right click on the map (at most 4 px between press and release): its menu.
    if (_map_view->filter_event(obj, event))
        return true;

    // 3. A press in the roadbook column that is not on a tool button clears the diagram
    //    selection before the pressed widget sees it.
    if (type == QEvent::MouseButtonPress && obj->isWidgetType() && _ui.right) {
        bool on_tool_button = false;
        for (QObject *o = obj; o; o = o->parent())
            if (qobject_cast<QToolButton *>(o)) {
                on_tool_button = true;
                break;
            }
        if (!on_tool_button && is_inside(obj, _ui.right)) {
            clear_vector_selection();
            clear_bivio_selection();
        }
    }
    // The press goes on to the label after the logo is chosen: only the map's right-button
    // release is kept from its widget.
    if (type == QEvent::MouseButtonPress && obj == _ui.logo)
        cambia_logo();
    return QMainWindow::eventFilter(obj, event);
}

void MainWindow::without_map_view()
{
    _map_view->stand_in_for_view();
    _ui.web = nullptr;
}
