// The diagram tools' icon tabs over a bare document and a canvas per note: building, lazy
// loading, tiles, placing, paste, rename, delete.
#include "ui/diagram/flow_layout.h"
#include "support/diagram_tools_fixture.h"
#include "support/fake_seams.h"
#include "support/hostile.h"
#include "support/track_fixtures.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>
#include <QUrl>
#include <QtTest>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Drives the icon tabs of the diagram tools through a fixture and checks three things after an
// action: the tiles in the layout, the files on disk and the document. A test writes its icon
// files first, then builds the tools with make() or load(), because the first tab is read while
// they are being built. Other tabs are read when first shown, so a test switches to a tab before
// using its tiles. Dialog answers are queued in the fixture's prompter before the action that asks
// for them. Each test gets fresh folders and a cleared clipboard from init(), and cleanup() drops
// the tools.
const QString UNSELECTED = QStringLiteral("QToolButton { border: 0; padding: 0 2px; }");
// The 2px border takes the place of the 2px side padding, so selecting a tile does not shift its
// picture sideways: 0 + 2 against 2 + 0 on each side.
const QString SELECTED =
    QStringLiteral("QToolButton { border: 2px solid #f2c94c; border-radius: 4px; padding: 0 0px; }");

// The file format follows from the extension in the path. The default square gives a tile 35 wide.
void write_image(const QString &path, QSize size = QSize(64, 64))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QVERIFY(img.save(path));
}

// Three points going north, the first and the last numbered as notes.
TrackStore two_notes()
{
    // Latitudes are 45.00, 45.01 and 45.02. Note 1 is the point at index 0 and note 2 the point at
    // index 2, so note numbers and indexes must not be mixed up in the tests below.
    return fixtures::track(3, {0, 2}, [](int i) { return gpx::LatLon{45.0 + i * 0.01, 7.0}; });
}

#ifdef Q_OS_UNIX
// Collects what the process writes to standard output meanwhile.
class StdoutCapture {
public:
    // Redirects descriptor 1 itself, so output is caught whichever library writes it.
    StdoutCapture()
    {
        _file.open();
        // Text already buffered must go to the real output first, or it would turn up in the
        // capture.
        std::fflush(stdout);
        // This duplicate is the way back to the real output; take() restores from it.
        _saved = dup(1);
        dup2(_file.handle(), 1);
    }
    // A failed check returns from the test early, and the destructor then still gives the process
    // its output back.
    ~StdoutCapture() { take(); }
    QString take()
    {
        // A negative descriptor means the capture has ended, so a second call, such as the
        // destructor's, returns the stored text without restoring twice.
        if (_saved < 0)
            return _text;
        // The buffer has to be emptied while descriptor 1 still points at the file; after the next
        // line the text would go to the real output.
        std::fflush(stdout);
        dup2(_saved, 1);
        close(_saved);
        _saved = -1;
        // The duplicated descriptor shares its position with the file, which the captured writes
        // have moved to the end.
        _file.seek(0);
        _text = QString::fromUtf8(_file.readAll());
        return _text;
    }

private:
    QTemporaryFile _file;
    int _saved = -1;
    QString _text;
};
#endif

} // namespace

class TstIconTabsWidgets : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> tmp;
    QString prog, user;
    // A single fixture object serves all the tests; each one fills it through make() or load().
    DiagramToolsFixture f;

    QString prog_icons(const QString &name) const { return prog + QStringLiteral("/Icons/") + name; }
    QString user_icons(const QString &name) const { return user + QLatin1Char('/') + name; }
    // Icon files for the first tab have to be written before this call, as that tab is read during
    // building.
    void make() { f.make(prog, user); }
    // The tools over a document holding `db`, a canvas per note.
    void load(TrackStore db) { f.load(std::move(db), prog, user); }
    // The order is that of the layout, which is what the user sees. Items that are not tool
    // buttons are left out.
    QList<QToolButton *> tiles(const QString &prefix) const
    {
        QList<QToolButton *> out;
        FlowLayout *flow = f.tools->_tab_map.at(prefix).second;
        for (int i = 0; i < flow->count(); ++i)
            if (auto *b = qobject_cast<QToolButton *>(flow->itemAt(i)->widget()))
                out << b;
        return out;
    }
    QStringList tooltips(const QString &prefix) const
    {
        QStringList out;
        for (QToolButton *b : tiles(prefix))
            out << b->toolTip();
        return out;
    }
    // Gives null when no tile has that tooltip; with duplicates the first in layout order wins.
    QToolButton *tile(const QString &prefix, const QString &tooltip) const
    {
        for (QToolButton *b : tiles(prefix))
            if (b->toolTip() == tooltip)
                return b;
        return nullptr;
    }
    // The reference points into the tools' own map, so it must not be used after the tile has been
    // deleted.
    const TabIconInfo &info(const QString &prefix, QToolButton *b) const
    {
        return f.tools->_tab_btn_info.at(prefix).at(b);
    }
    QString status() const { return f.message; }

private slots:
    void initTestCase() { isolate_user_settings(); }
    void init()
    {
        tmp = std::make_unique<QTemporaryDir>();
        QVERIFY(tmp->isValid());
        prog = tmp->filePath(QStringLiteral("prog"));
        user = tmp->filePath(QStringLiteral("appdata/Quorvel/Icons"));
        // The program's folder is created, but the user's is not: the first paste has to cope with
        // its absence.
        QDir().mkpath(prog + QStringLiteral("/Icons"));
        // The clipboard outlives a test, so an image copied by an earlier one could otherwise be
        // pasted here.
        QGuiApplication::clipboard()->clear();
    }
    // Runs after a failed test as well, and before the next init() removes the temporary folder
    // the tools were reading from.
    void cleanup() { f = DiagramToolsFixture(); }

    void five_tabs_with_titles_and_spacing();
    void tabs_load_lazily_once();
    void tile_from_program_folder();
    void user_folder_hides_same_name();
    void tiles_sorted();
    void tile_sizes_data();
    void tile_sizes();
    void unreadable_image_skipped();
    void selection_per_tab();
    void click_without_note();
    void click_places_icon_on_current_note();
    void click_with_unknown_note();
    void first_paste_into_user_folder();
    void paste_local_file_url();
    void paste_without_image();
    void paste_unwritable_folder();
    void paste_on_a_full_disk();
    void rename_tile();
    void rename_keeps_name_and_refuses_jpg();
    void delete_tile();
    void shortcuts_reach_only_the_shown_tab();
};

void TstIconTabsWidgets::five_tabs_with_titles_and_spacing()
{
    make();
    QCOMPARE(f.tabs->count(), 5);
    const QStringList prefixes = {"t", "a", "i", "p", "s"};
    const QStringList keys = {"tab.terrain", "tab.alerts", "tab.info", "tab.poi", "tab.signs"};
    for (int i = 0; i < 5; ++i) {
        const QString &p = prefixes[i];
        // The two maps must be inverse to each other: prefix to index and index to prefix.
        QCOMPARE(f.tools->_tabs_idx.at(p), i);
        QCOMPARE(f.tools->_idx_to_tab_prefix.at(i), p);
        QCOMPARE(f.tabs->tabText(i), i18n::t(QStringLiteral("en"), keys[i]));
        auto *scroll = qobject_cast<QScrollArea *>(f.tabs->widget(i));
        QVERIFY(scroll);
        QVERIFY(scroll->widgetResizable());
        QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
        QCOMPARE(scroll->widget(), f.tools->_tab_map.at(p).first);
        FlowLayout *flow = f.tools->_tab_map.at(p).second;
        QCOMPARE(flow->contentsMargins(), QMargins(6, 6, 6, 6));
        // The signs tab packs its tiles more tightly than the other four.
        const int sp = p == "s" ? 2 : 6;
        QCOMPARE(flow->horizontalSpacing(), sp);
        QCOMPARE(flow->verticalSpacing(), sp);
    }
    // retranslate() has to rename the existing tabs in both directions; going back to English
    // shows that the first change was not final.
    f.language = QStringLiteral("it");
    f.tools->retranslate();
    QCOMPARE(f.tabs->tabText(0), QStringLiteral("TERRENO"));
    f.language = QStringLiteral("en");
    f.tools->retranslate();
    QCOMPARE(f.tabs->tabText(4), QStringLiteral("SIGNS"));
}

void TstIconTabsWidgets::tabs_load_lazily_once()
{
#ifndef Q_OS_UNIX
    QSKIP("standard output capture needs POSIX descriptors");
#else
    write_image(prog_icons("t01_sand.png"));
    write_image(prog_icons("a01_bump.png"));
    // Capturing starts before make(), because building already reports the load of the first tab.
    StdoutCapture out;
    make();
    QCOMPARE(f.tools->_tabs_loaded, std::set<QString>({"t"}));
    QCOMPARE(tiles("t").size(), 1);
    QCOMPARE(tiles("a").size(), 0);

    // A file added now shows in the alerts tab, read on its first display only.
    write_image(prog_icons("a02_hole.png"));
    f.tabs->setCurrentIndex(1);
    QCOMPARE(tooltips("a"), QStringList({"A01 · bump", "A02 · hole"}));
    // Added after the alerts tab was read, so going away and back must still show two tiles.
    write_image(prog_icons("a03_ditch.png"));
    f.tabs->setCurrentIndex(0);
    f.tabs->setCurrentIndex(1);
    QCOMPARE(tiles("a").size(), 2);
    QCOMPARE(f.tools->_tabs_loaded, std::set<QString>({"t", "a"}));
    // The line is printed at each display, even when the tiles are already there: once for
    // building, then for the switches to 1, 0 and 1. The tile count above, not this output, shows
    // that the folder was read once.
    QCOMPARE(out.take(), QStringLiteral("LOAD TAB: t\nLOAD TAB: a\nLOAD TAB: t\nLOAD TAB: a\n"));
#endif
}

void TstIconTabsWidgets::tile_from_program_folder()
{
    write_image(prog_icons("t7-sand_dune.PNG"));
    write_image(prog + QStringLiteral("/_internal/Icons/t8_rocky.webp"));
    write_image(prog_icons("t9.png"));
    // Begins with no tab letter and number, so it gives no tile although it is a valid image.
    write_image(prog_icons("readme.png"));
    make();
    QCOMPARE(tooltips("t"), QStringList({"T07 · sand dune", "T08 · rocky", "T09"}));
    QToolButton *b = tiles("t").first();
    QVERIFY(b->autoRaise());
    QCOMPARE(b->styleSheet(), UNSELECTED);
    const TabIconInfo &i = info("t", b);
    // The tooltip is built from the parsed parts, while the entry keeps the full path and the name
    // exactly as on disk.
    QCOMPARE(i.file, prog_icons("t7-sand_dune.PNG"));
    QCOMPARE(i.name, QStringLiteral("t7-sand_dune.PNG"));
    QCOMPARE(i.num, 7LL);
    QCOMPARE(i.label, QStringLiteral("sand dune"));
}

void TstIconTabsWidgets::user_folder_hides_same_name()
{
    write_image(prog_icons("t03_mud.png"));
    write_image(user_icons("T03_MUD.png"));
    write_image(prog + QStringLiteral("/_internal/Icons/t03_Mud.png"));
    make();
    QCOMPARE(tiles("t").size(), 1);
    // The tooltip would look alike for all three files, so the stored path is what shows which one
    // won.
    QCOMPARE(info("t", tiles("t").first()).file, user_icons("T03_MUD.png"));
}

void TstIconTabsWidgets::tiles_sorted()
{
    write_image(prog_icons("t2_b.png"));
    write_image(prog_icons("t10.png"));
    write_image(user_icons("t2_A.png"));
    make();
    // Files from both folders are sorted together: the user's "A" comes before the program's "b",
    // and 10 follows 2.
    QCOMPARE(tooltips("t"), QStringList({"T02 · A", "T02 · b", "T10"}));
}

void TstIconTabsWidgets::tile_sizes_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("width");
    QTest::newRow("10 x 350") << QSize(10, 350) << 24;
    QTest::newRow("1000 x 35") << QSize(1000, 35) << 120;
    QTest::newRow("53 x 70") << QSize(53, 70) << 26;
}

void TstIconTabsWidgets::tile_sizes()
{
    QFETCH(QSize, image);
    QFETCH(int, width);
    write_image(prog_icons("t01_x.png"), image);
    make();
    // value() gives null on an empty list, so a missing tile fails the next check instead of
    // asserting inside Qt.
    QToolButton *b = tiles("t").value(0);
    QVERIFY(b);
    QCOMPARE(b->iconSize(), QSize(width, 35));
    // Equal minimum and maximum fix the button's size. The extra 4 leaves 2 pixels on each side
    // for the selection border: 26 wide gives 30, and 35 high gives 39.
    QCOMPARE(b->minimumSize(), QSize(width + 4, 39));
    QCOMPARE(b->maximumSize(), QSize(width + 4, 39));
}

void TstIconTabsWidgets::unreadable_image_skipped()
{
    QFile bad(prog_icons("t01_broken.png"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    // The name passes the scan, so the file is dropped later, when its picture cannot be decoded.
    // The tile after it must still be built.
    bad.write("not an image");
    bad.close();
    write_image(prog_icons("t02_ok.png"));
    make();
    QCOMPARE(tooltips("t"), QStringList({"T02 · ok"}));
}

void TstIconTabsWidgets::selection_per_tab()
{
    write_image(prog_icons("t01_a.png"));
    write_image(prog_icons("t02_b.png"));
    write_image(prog_icons("a01_c.png"));
    make();
    // Showing the alerts tab loads it; without this the list below would be empty and first()
    // would be invalid.
    f.tabs->setCurrentIndex(1);
    const auto t = tiles("t");
    QToolButton *a = tiles("a").first();
    t[0]->click();
    a->click();
    QCOMPARE(t[0]->styleSheet(), SELECTED);
    QCOMPARE(a->styleSheet(), SELECTED);
    // Moving the selection within one tab must leave the other tab's selected tile as it is.
    t[1]->click();
    QCOMPARE(t[0]->styleSheet(), UNSELECTED);
    QCOMPARE(t[1]->styleSheet(), SELECTED);
    QCOMPARE(f.tools->_tab_selected.at("t"), t[1]);
    QCOMPARE(f.tools->_tab_selected.at("a"), a);
}

void TstIconTabsWidgets::click_without_note()
{
    write_image(prog_icons("t01_sand.png"));
    load(two_notes());
    tiles("t").first()->click();
    // The click is refused for the document but still selects the tile, so rename and delete work
    // with no note chosen.
    QCOMPARE(status(), QStringLiteral("Seleziona una nota (colonna A) prima di aggiungere un'icona."));
    QVERIFY(!f.doc->file_modificato_flag());
    for (const auto &p : f.doc->database_traccia())
        QVERIFY(p->icone.empty());
    QCOMPARE(tiles("t").first()->styleSheet(), SELECTED);
}

void TstIconTabsWidgets::click_places_icon_on_current_note()
{
    write_image(prog_icons("t01_sand.png"));
    write_image(prog_icons("t02_soft_sand.png"));
    TrackStore db = two_notes();
    // A null value is not a list, so placing an icon has to turn it into one before adding to it.
    db[2]->icone = Json();  // a point with no list at all
    load(std::move(db));

    // Only the recent note is known: it is the one that gets the icon.
    f.selection->set_recent_note(2);
    tiles("t")[1]->click();
    QVERIFY(f.doc->file_modificato_flag());
    QCOMPARE(status(), QStringLiteral("Aggiunta icona: soft sand"));
    const Json &icone = f.doc->database_traccia()[2]->icone;
    QCOMPARE(icone.size(), size_t(1));
    // Comparing the text also fixes the order of the keys and the form of the numbers, with the
    // angle written as 0.0.
    QCOMPARE(QString::fromStdString(icone[0].dump()),
             QStringLiteral("{\"file\":\"%1\",\"angle\":0.0,\"size\":28,\"flipX\":false}")
                 .arg(prog_icons("t02_soft_sand.png")));
    VectorCanvas *c2 = f.canvas(2);
    QCOMPARE(c2->icons->size(), size_t(1));
    // The canvas points at the document's own list instead of holding a copy, so an icon added
    // there shows up without any syncing.
    QCOMPARE(c2->icons.get(), &f.doc->database_traccia()[2]->icone);

    // The current note wins over the recent one.
    f.selection->set_current_note(1);
    tiles("t")[0]->click();
    // Note 1 is index 0. The unchanged count at index 2 shows that the recent note got nothing
    // this time.
    QCOMPARE(f.doc->database_traccia()[0]->icone.size(), size_t(1));
    QCOMPARE(f.doc->database_traccia()[2]->icone.size(), size_t(1));
    QCOMPARE(f.canvas(1)->icons->size(), size_t(1));
}

void TstIconTabsWidgets::click_with_unknown_note()
{
    write_image(prog_icons("t01_sand.png"));
    make();
    // The document is bare, so no point carries number 7.
    f.selection->set_current_note(7);
    tiles("t").first()->click();
    QCOMPARE(status(), QStringLiteral("Nota non trovata."));
    QVERIFY(!f.doc->file_modificato_flag());

    // A button that is no tile of the tab.
    QToolButton stray;
    // Note 7 is still the current note, yet the message is about the icon: the tile is looked up
    // before the note.
    f.tools->on_tab_icon_click(QStringLiteral("t"), &stray);
    QCOMPARE(status(), QStringLiteral("Icona non trovata."));
}

void TstIconTabsWidgets::first_paste_into_user_folder()
{
    // Twelve program icons already use numbers 1 to 12, yet the paste gets number 1, since the
    // numbering looks at the user's folder.
    for (int n = 1; n <= 12; ++n)
        write_image(prog_icons(QStringLiteral("t%1_x.png").arg(n, 2, 10, QLatin1Char('0'))));
    make();
    QVERIFY(!QDir(user).exists());
    QImage img(53, 70, QImage::Format_ARGB32);
    img.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(img);

    f.tools->on_tab_paste(QStringLiteral("t"));
    const QString saved = user_icons("t01_icona.png");
    QVERIFY(QFile::exists(saved));
    // The saved file holds the scaled picture, not the original: 53 x 70 at height 35 is 26.5
    // wide, rounded to the even 26.
    QCOMPARE(QImage(saved).size(), QSize(26, 35));
    QCOMPARE(QImage(saved).pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(f.prompter->calls.size(), size_t(0));

    const auto t = tiles("t");
    QCOMPARE(t.size(), 13);
    // The new tile goes to the end instead of its sorted place, so it is last despite its number
    // 1.
    QToolButton *b = t.last();
    QCOMPARE(b->toolTip(), QStringLiteral("T01 · icona"));
    QCOMPARE(b->objectName(), QStringLiteral("icon_t01_icona"));
    QCOMPARE(b->styleSheet(), SELECTED);
    QCOMPARE(f.tools->_tab_selected.at("t"), b);
    QCOMPARE(info("t", b).file, saved);
    QCOMPARE(info("t", b).name, QStringLiteral("t01_icona.png"));
    QCOMPARE(info("t", b).num, 1LL);
    QCOMPARE(info("t", b).label, QStringLiteral("icona"));
    // Pasting adds to the icon folder and must not mark the track document as changed.
    QVERIFY(!f.doc->file_modificato_flag());

    // The clipboard still holds the same image. The second paste takes the next number and moves
    // the selection to its own tile.
    f.tools->on_tab_paste(QStringLiteral("t"));
    QVERIFY(QFile::exists(user_icons("t02_icona.png")));
    QCOMPARE(tiles("t").last()->objectName(), QStringLiteral("icon_t02_icona"));
    QCOMPARE(b->styleSheet(), UNSELECTED);
}

void TstIconTabsWidgets::paste_local_file_url()
{
    make();
    const QString file = tmp->filePath(QStringLiteral("wide.png"));
    write_image(file, QSize(1000, 35));
    auto *md = new QMimeData;
    // The web address and the missing file come first on purpose: both must be passed over until a
    // local file that can be read turns up.
    md->setUrls({QUrl(QStringLiteral("https://example.invalid/a.png")),
                 QUrl::fromLocalFile(tmp->filePath(QStringLiteral("missing.png"))),
                 QUrl::fromLocalFile(file)});
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(md);
    f.tabs->setCurrentIndex(4);
    f.tools->on_tab_paste(QStringLiteral("s"));
    // The limit of 120 applies to the width alone, so the very wide picture is squeezed instead of
    // losing height.
    QCOMPARE(QImage(user_icons("s01_icona.png")).size(), QSize(120, 35));
    QCOMPARE(tiles("s").size(), 1);
}

void TstIconTabsWidgets::paste_without_image()
{
    make();
    QGuiApplication::clipboard()->setText(QStringLiteral("just text"));
    f.tools->on_tab_paste(QStringLiteral("t"));
    QCOMPARE(f.prompter->count("information"), 1);
    QCOMPARE(f.prompter->last("information")->title, QStringLiteral("Incolla icona"));
    QCOMPARE(f.prompter->last("information")->text,
             QStringLiteral("Il clipboard non contiene un’immagine valida."));
    QVERIFY(tiles("t").isEmpty());
    // The user's folder is made even when there turns out to be nothing to paste, but no file may
    // be left in it.
    QVERIFY(QDir(user).exists());
    QVERIFY(QDir(user).isEmpty());
}

void TstIconTabsWidgets::paste_unwritable_folder()
{
    // A plain file where the user folder's parent should be: nothing can be written there.
    QFile blocker(tmp->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Has to be changed before make(), which hands the path to the tools.
    user = tmp->filePath(QStringLiteral("blocker/Icons"));
    make();
    QImage img(64, 64, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QGuiApplication::clipboard()->setImage(img);
    f.tools->on_tab_paste(QStringLiteral("t"));
    QCOMPARE(f.prompter->count("warning"), 1);
    QCOMPARE(f.prompter->last("warning")->title, QStringLiteral("Incolla icona"));
    QVERIFY(f.prompter->last("warning")->text.contains(QDir::toNativeSeparators(user_icons("t01_icona.png"))));
    // A failed save gives one warning, and the tile is added all the same, from the image in
    // memory.
    QCOMPARE(tiles("t").size(), 1);
    QCOMPARE(tiles("t").first()->toolTip(), QStringLiteral("T01 · icona"));
}

// The disk fills (the file-size limit standing in) while the small icon is still in the file's
// write buffer: no broken file is left in the folder, and the warning gives the reason.
void TstIconTabsWidgets::paste_on_a_full_disk()
{
    make();
    // Already at the tile's size, so the saved image is this one; noise keeps the PNG large.
    QImage img(26, 35, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixelColor(x, y, QColor((x * 97 + y * 31) % 256, (x * y * 13) % 256, (x * 7 + y * 191) % 256));
    // Encoding to memory first proves that the PNG is larger than the limit. A smaller one would
    // be saved without trouble and the test would check nothing.
    QByteArray png;
    QBuffer buf(&png);
    QVERIFY(buf.open(QIODevice::WriteOnly));
    QVERIFY(img.save(&buf, "PNG"));
    const int limit = 256;
    QVERIFY(png.size() > limit);
    QGuiApplication::clipboard()->setImage(img);
    {
        // The inner braces end the guard's life right after the paste, before the checks run.
        FileSizeLimit guard(limit);
        f.tools->on_tab_paste(QStringLiteral("t"));
    }
    QCOMPARE(f.prompter->count("warning"), 1);
    const QString text = f.prompter->last("warning")->text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(user_icons("t01_icona.png"))), qPrintable(text));
    QVERIFY2(text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(text));
    // Hidden files are listed too, so a leftover temporary file under a dotted name would also be
    // noticed.
    QCOMPARE(QDir(user).entryList(QDir::Files | QDir::Hidden), QStringList());
    QCOMPARE(tiles("t").size(), 1);  // still there until the program closes
}

void TstIconTabsWidgets::rename_tile()
{
    write_image(prog_icons("t07_sabbia.png"));
    make();
    QToolButton *b = tiles("t").first();
    f.tools->on_tab_rename(QStringLiteral("t"));  // nothing selected
    // With no tile selected the request ends before any dialog appears.
    QCOMPARE(f.prompter->count("get_text"), 0);

    b->click();
    // The answer has to be queued beforehand, because the dialog is answered inside the call. An
    // empty optional stands for Cancel, and the file must then keep its name.
    f.prompter->texts.push_back(std::nullopt);  // Cancel
    f.tools->on_tab_rename(QStringLiteral("t"));
    QVERIFY(QFile::exists(prog_icons("t07_sabbia.png")));

    f.prompter->texts.push_back(QStringLiteral("Sabbia Molle!"));
    f.tools->on_tab_rename(QStringLiteral("t"));
    const auto *ask = f.prompter->last("get_text");
    QCOMPARE(ask->title, QStringLiteral("Rinomina icona"));
    QCOMPARE(ask->text, QStringLiteral("Nuovo nome:"));
    // The dialog opens with the current label filled in, not the whole file name.
    QCOMPARE(ask->extra, QStringLiteral("sabbia"));
    QVERIFY(!QFile::exists(prog_icons("t07_sabbia.png")));
    QVERIFY(QFile::exists(prog_icons("t07_sabbia_molle.png")));
    // The button stays the same object; its entry and tooltip are updated in place, so b is still
    // valid here.
    QCOMPARE(info("t", b).file, prog_icons("t07_sabbia_molle.png"));
    QCOMPARE(info("t", b).name, QStringLiteral("t07_sabbia_molle.png"));
    // After a rename the label is the cleaned text itself, with its underscore, made from "Sabbia
    // Molle!".
    QCOMPARE(info("t", b).label, QStringLiteral("sabbia_molle"));
    QCOMPARE(b->toolTip(), QStringLiteral("T07 · sabbia_molle"));
}

void TstIconTabsWidgets::rename_keeps_name_and_refuses_jpg()
{
    write_image(prog_icons("t07_dune.png"));
    write_image(prog_icons("t08_photo.jpg"));
    write_image(prog_icons("t09_x.png"));
    write_image(prog_icons("t09_taken.png"));
    make();
    // Sorted by number and then label: dune, photo, taken, x. The indexes below rely on that
    // order.
    const auto t = tiles("t");
    QCOMPARE(t.size(), 4);

    t[0]->click();
    // The same label leads to the same path, so the file must neither vanish nor gain a suffix.
    f.prompter->texts.push_back(QStringLiteral("dune"));
    f.tools->on_tab_rename(QStringLiteral("t"));
    QVERIFY(QFile::exists(prog_icons("t07_dune.png")));
    QCOMPARE(info("t", t[0]).file, prog_icons("t07_dune.png"));

    t[1]->click();
    f.prompter->texts.push_back(QStringLiteral("new"));
    f.tools->on_tab_rename(QStringLiteral("t"));
    QVERIFY(QFile::exists(prog_icons("t08_photo.jpg")));
    // A refused rename must leave the entry and the tooltip alone as well as the file.
    QCOMPARE(info("t", t[1]).label, QStringLiteral("photo"));
    QCOMPARE(t[1]->toolTip(), QStringLiteral("T08 · photo"));

    // The name of another file is never taken over.
    QToolButton *x = tile("t", "T09 · x");
    x->click();
    f.prompter->texts.push_back(QStringLiteral("taken"));
    f.tools->on_tab_rename(QStringLiteral("t"));
    QVERIFY(QFile::exists(prog_icons("t09_taken.png")));
    // t09_taken.png exists, so the renamed file gets the first free suffix, and the entry has to
    // follow that final name instead of the one typed.
    QVERIFY(QFile::exists(prog_icons("t09_taken_1.png")));
    QCOMPARE(info("t", x).name, QStringLiteral("t09_taken_1.png"));
}

void TstIconTabsWidgets::delete_tile()
{
    write_image(prog_icons("t01_sand.png"));
    write_image(user_icons("t02_mud.png"));
    make();
    f.tools->on_tab_delete(QStringLiteral("t"));  // nothing selected
    QCOMPARE(tiles("t").size(), 2);

    // QPointer turns null when the button is destroyed, which lets the test check for that without
    // touching freed memory.
    QPointer<QToolButton> b = tiles("t")[1];
    b->click();
    f.tools->on_tab_delete(QStringLiteral("t"));
    QVERIFY(!QFile::exists(user_icons("t02_mud.png")));
    QVERIFY(QFile::exists(prog_icons("t01_sand.png")));
    // No event loop runs in the test between the call and this check, so the button has to be gone
    // by the time the call returns.
    QVERIFY(!b);
    QCOMPARE(tooltips("t"), QStringList({"T01 · sand"}));
    QCOMPARE(f.tools->_tab_btn_info.at("t").size(), size_t(1));
    // The selection must be cleared together with the button, or a later rename or delete would
    // work on a tile that no longer exists.
    QCOMPARE(f.tools->_tab_selected.at("t"), nullptr);
    QCOMPARE(status(), QStringLiteral("t: icona eliminata"));

    // A tile whose file has gone already still leaves the tab.
    QToolButton *s = tiles("t")[0];
    s->click();
    QVERIFY(QFile::remove(prog_icons("t01_sand.png")));
    f.tools->on_tab_delete(QStringLiteral("t"));
    QVERIFY(tiles("t").isEmpty());
}

void TstIconTabsWidgets::shortcuts_reach_only_the_shown_tab()
{
    write_image(prog_icons("t01_sand.png"));
    write_image(prog_icons("a01_bump.png"));
    make();
    // Both tabs get a selected tile, so a shortcut that reached the hidden one would do visible
    // damage there.
    f.tabs->setCurrentIndex(1);
    tiles("a").first()->click();
    f.tabs->setCurrentIndex(0);
    tiles("t").first()->click();
    f.window->show();
    f.window->activateWindow();
    // Key shortcuts are delivered to the active window, so the test waits for that before sending
    // any.
    QVERIFY(QTest::qWaitForWindowActive(f.window.get()));

    QTest::keyClick(f.window.get(), Qt::Key_Delete, Qt::ControlModifier);
    QVERIFY(!QFile::exists(prog_icons("t01_sand.png")));
    QVERIFY(QFile::exists(prog_icons("a01_bump.png")));
    QCOMPARE(tiles("a").size(), 1);

    f.prompter->texts.push_back(QStringLiteral("hump"));
    // The same window now shows the alerts tab, so F2 must rename the tile selected there earlier.
    f.tabs->setCurrentIndex(1);
    QTest::keyClick(f.window.get(), Qt::Key_F2);
    QVERIFY(QFile::exists(prog_icons("a01_hump.png")));

    QImage img(35, 35, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QGuiApplication::clipboard()->setImage(img);
    QTest::keyClick(f.window.get(), Qt::Key_V, Qt::ControlModifier);
    // The user's folder has no icons yet, so the number is 1. The letter in the name shows which
    // tab handled the paste.
    QVERIFY(QFile::exists(user_icons("a01_icona.png")));
    QVERIFY(!QFile::exists(user_icons("t01_icona.png")));
}

// Supplies the application object that widgets and the clipboard need before any test runs.
QTEST_MAIN(TstIconTabsWidgets)
#include "tst_icon_tabs_widgets.moc"
