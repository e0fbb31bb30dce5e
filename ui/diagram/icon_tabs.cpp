// The diagram tools' five icon tabs of the icon library, their tiles and shortcuts.
#include "ui/diagram/diagram_tools.h"

#include "app/atomic_file.h"
#include "ui/diagram/note_selection.h"

#include "ui/diagram/flow_layout.h"
#include "diagram/icon_library.h"
#include "ui/diagram/vector_canvas.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageWriter>
#include <QMimeData>
#include <QPixmap>
#include <QScrollArea>
#include <QShortcut>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include <cstdio>

namespace {

// Builds one page of icon tiles per prefix and reads a page's image files the first time it is
// shown. A click marks the tile and appends its icon to the toolbar's current note as one document
// command; paste, rename and delete change the tiles and their files. _tab_btn_info ties each tile
// to its file and _tab_selected names the marked tile, so both have to change together with the
// buttons. build_icon_tabs comes first, since it fills the maps the other methods look up.
const QString TILE_STYLE = QStringLiteral("QToolButton { border: 0; padding: 0 2px; }");
// The 2px border takes the place of the 2px side padding, so marking a tile does not narrow the
// room for its icon.
const QString TILE_STYLE_SELECTED = QStringLiteral(
    "QToolButton { border: 2px solid #f2c94c; border-radius: 4px; padding: 0 0px; }");
const QString PASTE_LABEL = QStringLiteral("icona");

// The clipboard's image: image data, else its pixmap, else the first local image file named
// by its URLs. A null image when there is none.
QImage clipboard_image()
{
    QClipboard *cb = QGuiApplication::clipboard();
    const QMimeData *md = cb ? cb->mimeData() : nullptr;
    if (!md)
        return {};
    // The clipboard may announce an image that does not convert to QImage, so the pixmap is tried
    // before the URLs.
    if (md->hasImage()) {
        const QImage img = qvariant_cast<QImage>(md->imageData());
        if (!img.isNull())
            return img;
        const QPixmap pm = cb->pixmap();
        if (!pm.isNull())
            return pm.toImage();
    }
    if (md->hasUrls()) {
        for (const QUrl &url : md->urls()) {
            // Remote URLs are passed over, not fetched; a local file that does not decode lets the
            // loop try the next one.
            if (!url.isLocalFile())
                continue;
            const QImage img(url.toLocalFile());
            if (!img.isNull())
                return img;
        }
    }
    return {};
}

// Encoded whole first, then written through AtomicFile: QImage::save ignores the last flush,
// so a small icon on a full disk was left as a broken file and taken for saved.
bool save_png(const QImage &img, const QString &path, QString *reason)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "PNG");
    // A failed encoding returns before the target file is opened, so nothing at the path is
    // touched.
    if (!writer.write(img)) {
        *reason = writer.errorString();
        return false;
    }
    AtomicFile f(path);
    if (!f.open_for_writing(reason))
        return false;
    f.write(bytes);
    return f.finish(reason);
}

} // namespace

// The tab's selected tile and its record; nulls when the tab has no selected tile or the
// tile no record, and then the tile commands do nothing.
std::pair<QToolButton *, TabIconInfo *> DiagramTools::_selected_tile(const QString &prefix)
{
    const auto sel = _tab_selected.find(prefix);
    // An entry can exist with a null button: on_tab_delete leaves one behind.
    if (sel == _tab_selected.end() || !sel->second)
        return {nullptr, nullptr};
    auto &infos = _tab_btn_info[prefix];
    const auto info = infos.find(sel->second);
    if (info == infos.end())
        return {nullptr, nullptr};
    // The pointer leads into the map itself, so on_tab_rename edits the stored record through it.
    // It holds until that tile's entry is erased.
    return {sel->second, &info->second};
}

void DiagramTools::clear_tile_selection()
{
    // The plain style goes back on first, because after the clear nothing tells which buttons were
    // marked.
    for (auto &[prefix, button] : _tab_selected)
        if (button)
            button->setStyleSheet(TILE_STYLE);
    _tab_selected.clear();
}

void DiagramTools::build_icon_tabs(QTabWidget *tabs)
{
    _tabs = tabs;
    static const QStringList prefixes = {QStringLiteral("t"), QStringLiteral("a"),
                                         QStringLiteral("i"), QStringLiteral("p"),
                                         QStringLiteral("s")};
    for (const QString &prefix : prefixes) {
        auto *scroll = new QScrollArea(tabs);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // A click on a tile would hand the keyboard to the first focusable widget above it,
        // this area: the letters typed next for a note text would run single-key commands.
        scroll->setFocusPolicy(Qt::NoFocus);
        auto *content = new QWidget();
        content->setObjectName(QStringLiteral("tab_content_") + prefix);
        const auto sp_it = TAB_ICON_SP_BY_TAB.find(prefix);
        const int sp = sp_it != TAB_ICON_SP_BY_TAB.end() ? sp_it->second : TAB_ICON_SP;
        // The four explicit margins override the 0 before the spacings.
        auto *flow = new FlowLayout(content, 0, sp, sp, QMargins(6, 6, 6, 6));
        scroll->setWidget(content);

        const auto key = i18n::TAB_KEYS().find(prefix);
        const QString title = key != i18n::TAB_KEYS().end() ? t(key->second) : prefix;
        const int idx = tabs->addTab(scroll, title);
        // Both maps rest on the index addTab returned; moving or removing tabs later would make
        // _on_tab_changed load the wrong page.
        _tabs_idx[prefix] = idx;
        _idx_to_tab_prefix[idx] = prefix;
        _tab_map[prefix] = {content, flow};
        _init_tab_shortcuts(prefix, content);
    }
    // Cleared before the first load, since load_tab_icons returns at once for a prefix still
    // marked as loaded.
    _tabs_loaded.clear();
    _tab_selected.clear();
    _tab_btn_info.clear();
    // The first page is filled by hand: currentChanged is connected only afterwards, so the change
    // that adding a first tab sets off is not heard here.
    load_tab_icons(QStringLiteral("t"));
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { _on_tab_changed(index); });
}

void DiagramTools::_on_tab_changed(int index)
{
    // An index without a prefix, such as the -1 Qt sends when no tab is left, loads nothing.
    const auto it = _idx_to_tab_prefix.find(index);
    if (it != _idx_to_tab_prefix.end())
        load_tab_icons(it->second);
}

void DiagramTools::_init_tab_shortcuts(const QString &prefix, QWidget *content)
{
    // Window shortcuts owned by the page's content: only the tab on show is visible, so each
    // key reaches exactly one tab.
    auto *paste = new QShortcut(QKeySequence::Paste, content);
    auto *rename = new QShortcut(QKeySequence(Qt::Key_F2), content);
    auto *remove = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete), content);
    // Tiles and scroll areas refuse the focus, so a context bound to the focus of the page would
    // leave these keys dead.
    for (QShortcut *s : {paste, rename, remove})
        s->setContext(Qt::WindowShortcut);
    connect(paste, &QShortcut::activated, this, [this, prefix] { on_tab_paste(prefix); });
    connect(rename, &QShortcut::activated, this, [this, prefix] { on_tab_rename(prefix); });
    connect(remove, &QShortcut::activated, this, [this, prefix] { on_tab_delete(prefix); });
}

QToolButton *DiagramTools::_make_tab_tile(const QString &prefix, const QImage &image,
                                        const QString &tooltip)
{
    const int w = tile_icon_width(image.size(), TAB_ICON_H, 24, TAB_ICON_W_MAX);
    // Created without a parent; adding it to the page's FlowLayout gives it one, and with it an
    // owner.
    auto *btn = new QToolButton();
    btn->setAutoRaise(true);
    btn->setToolTip(tooltip);
    btn->setIcon(QIcon(QPixmap::fromImage(image)));
    btn->setIconSize(QSize(w, TAB_ICON_H));
    // The 4 extra pixels leave 2 on each side for the selection border: an icon 35 high gets a
    // tile 39 high.
    btn->setFixedSize(w + 4, TAB_ICON_H + 4);
    btn->setStyleSheet(TILE_STYLE);
    btn->setFocusPolicy(Qt::NoFocus);
    // Selecting comes first, so the tile is marked for rename and delete even when no note can
    // take the icon.
    connect(btn, &QToolButton::clicked, this, [this, prefix, btn] {
        select_tab_icon(prefix, btn);
        on_tab_icon_click(prefix, btn);
    });
    return btn;
}

void DiagramTools::load_tab_icons(const QString &prefix)
{
    std::fputs(QByteArray("LOAD TAB: " + prefix.toUtf8() + "\n").constData(), stdout);
    std::fflush(stdout);
    if (_tabs_loaded.count(prefix))
        return;
    const auto tab = _tab_map.find(prefix);
    if (tab == _tab_map.end())
        return;
    FlowLayout *flow = tab->second.second;
    auto &infos = _tab_btn_info[prefix];
    const QStringList dirs = icon_search_dirs(program_dir(), _config.user_icons_dir);
    for (const TabIconFile &f : scan_tab_icons(prefix, dirs)) {
        const QImage img(f.path);
        // A file that does not decode gets no tile.
        if (img.isNull())
            continue;
        QToolButton *btn = _make_tab_tile(prefix, img, tile_tooltip(prefix, f.num, f.label));
        flow->addWidget(btn);
        infos[btn] = TabIconInfo{f.path, f.name, f.num, f.label};
    }
    // Marked even when the scan found nothing, so an empty page is not scanned again at each
    // visit. Files that appear in the folders later are therefore not picked up by a tab change.
    _tabs_loaded.insert(prefix);
}

void DiagramTools::select_tab_icon(const QString &prefix, QToolButton *btn)
{
    // A reference into the map: a prefix seen for the first time gets a null entry, and the
    // assignment at the end stores the new selection. Pressing the selected tile again leaves it
    // selected, and a null button just clears the mark.
    QToolButton *&selected = _tab_selected[prefix];
    if (selected == btn)
        return;
    if (selected)
        selected->setStyleSheet(TILE_STYLE);
    if (btn)
        btn->setStyleSheet(TILE_STYLE_SELECTED);
    selected = btn;
}

void DiagramTools::on_tab_icon_click(const QString &prefix, QToolButton *btn)
{
    // Typed text is committed before the icon, so that it enters the document ahead of the icon's
    // command.
    _hooks.commit_open_text();
    const auto &infos = _tab_btn_info[prefix];
    const auto info = infos.find(btn);
    if (info == infos.end()) {
        _message(QStringLiteral("Icona non trovata."), 1500);
        return;
    }
    const std::optional<int> num = _selection.toolbar_note();
    if (!num) {
        _message(
            QStringLiteral("Seleziona una nota (colonna A) prima di aggiungere un'icona."), 2000);
        return;
    }
    const std::optional<int> idx = _hooks.index_of_note(*num);
    // The position comes from the note list through a hook, so it is checked against the store
    // before it is used as an index.
    if (!idx || *idx < 0 || *idx >= static_cast<int>(_document.database_traccia().size())) {
        _message(QStringLiteral("Nota non trovata."), 1500);
        return;
    }
    const TrackPointPtr &p = _document.database_traccia()[static_cast<size_t>(*idx)];
    // Works on a copy, and a value that is not an array counts as an empty list. The document
    // changes through set_icons, which also receives the text of the command.
    Json list = p->icone.is_array() ? p->icone : Json::array();
    Json icon = Json::object();
    icon["file"] = jsonutil::sstr(info->second.file);
    icon["angle"] = 0.0;
    icon["size"] = 28;
    icon["flipX"] = false;
    list.push_back(std::move(icon));
    _document.set_icons(*idx, RoadbookDocument::NoteEdit::IconPlace, list,
                       tx(QStringLiteral("undo.cmd.icon_place"), {{QStringLiteral("n"), *num}}));

    // The list is read again from the point after the command, so the canvas shows what the
    // document holds. A note without a canvas needs no repaint.
    if (VectorCanvas *c = _canvas_of_note(*num)) {
        c->set_icons(p->icone);
        c->update();
    }
    _message(QStringLiteral("Aggiunta icona: ") + info->second.label, 1200);
}

void DiagramTools::on_tab_paste(const QString &prefix)
{
    const auto tab = _tab_map.find(prefix);
    if (tab == _tab_map.end())
        return;
    const QString user_dir = _config.user_icons_dir;
    // Comes before the numbering and the saving, which both work with this folder.
    ensure_user_icons(user_dir);

    const QImage img = clipboard_image();
    if (img.isNull()) {
        _prompter->information(_window, QStringLiteral("Incolla icona"),
                               QStringLiteral("Il clipboard non contiene un’immagine valida."));
        return;
    }
    // The tile needs a pixmap, so the conversion is tried before a number is taken or a file
    // written.
    if (QPixmap::fromImage(img).isNull()) {
        _prompter->information(_window, QStringLiteral("Incolla icona"),
                               QStringLiteral("Immagine non valida."));
        return;
    }
    const int w = tile_icon_width(img.size(), TAB_ICON_H, 24, TAB_ICON_W_MAX);
    // The image is forced to exactly w by TAB_ICON_H, and this reduced copy, not the clipboard's
    // original, is what gets saved.
    const QImage scaled =
        img.scaled(w, TAB_ICON_H, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    const long long num = next_paste_number(prefix, user_dir);
    const QString name = paste_file_name(prefix, num, user_dir);
    const QString path = QDir(user_dir).filePath(name);
    QString reason;
    // A failed save warns but does not return: the tile is still built from the image in memory,
    // and its record names a path with no file behind it.
    if (!save_png(scaled, path, &reason))
        _prompter->warning(_window, QStringLiteral("Incolla icona"),
                           QStringLiteral("Impossibile salvare l’icona in:\n%1\n%2\n"
                                          "L’icona resta disponibile fino alla chiusura.")
                               .arg(QDir::toNativeSeparators(path), reason));

    QToolButton *btn = _make_tab_tile(prefix, scaled, tile_tooltip(prefix, num, PASTE_LABEL));
    btn->setObjectName(QStringLiteral("icon_") + prefix + two_digits(num) + QStringLiteral("_")
                       + PASTE_LABEL);
    tab->second.second->addWidget(btn);
    _tab_btn_info[prefix][btn] = TabIconInfo{path, name, num, PASTE_LABEL};
    // The new tile becomes the selected one, so F2 or Ctrl+Delete acts on it right away; no icon
    // is placed in a note.
    select_tab_icon(prefix, btn);
}

void DiagramTools::on_tab_delete(const QString &prefix)
{
    const auto [btn, info] = _selected_tile(prefix);
    if (!btn)
        return;
    // A pasted tile whose save failed has no file to remove.
    if (QFileInfo::exists(info->file))
        QFile::remove(info->file);
    const auto tab = _tab_map.find(prefix);
    if (tab != _tab_map.end())
        tab->second.second->removeWidget(btn);
    // Erasing the record ends the life of info, so its file had to be handled above. The record
    // and the selection let go of the button before it is deleted, leaving no dangling pointer in
    // the maps.
    _tab_btn_info[prefix].erase(btn);
    _tab_selected[prefix] = nullptr;
    delete btn;
    _message(prefix + QStringLiteral(": icona eliminata"), 2000);
}

void DiagramTools::on_tab_rename(const QString &prefix)
{
    const auto [btn, info] = _selected_tile(prefix);
    if (!btn)
        return;
    const std::optional<QString> input = _prompter->get_text(
        _window, QStringLiteral("Rinomina icona"), QStringLiteral("Nuovo nome:"), info->label);
    if (!input)
        return;
    const QString label = rename_label_slug(*input);
    const std::optional<QString> target = rename_target(info->file, label);
    if (!target)
        return;
    // An unchanged name skips the disk, because QFile::rename refuses a target that already
    // exists. When the rename fails, the record and the tooltip keep the old name.
    if (*target != info->file && !QFile::rename(info->file, *target))
        return;
    info->file = *target;
    info->name = QFileInfo(*target).fileName();
    info->label = label;
    btn->setToolTip(tile_tooltip(prefix, info->num, label));
}
