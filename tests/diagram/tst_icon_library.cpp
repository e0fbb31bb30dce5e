// Tests of the icon library rules: folders, lookup by name, tab file names, widths, numbering.
#include "diagram/icon_library.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Checks the icon rules as plain functions, with no window involved: strings go in, and names,
// paths or numbers come out. Data-driven tests get a table from a slot ending in _data, and the
// slot without that ending runs once per row. The folder tests build small trees of dummy files
// under a temporary folder that init() replaces before every run, so rows cannot see one another's
// files. The program folder and the user folder are separate branches of that tree, which lets the
// tests tell which one a result came from.
void touch(const QString &path)
{
    // Opening for writing does not create missing folders, so the parents have to exist first.
    // This also brings _user or _prog into being on first use.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // One byte is enough because the scan tests list these files by name; none of them holds a
    // real picture.
    f.write("x");
}

QStringList names_of(const std::vector<TabIconFile> &files)
{
    QStringList out;
    for (const auto &f : files)
        out << f.name;
    return out;
}

} // namespace

// Several slots share their name with the function they test, and inside the class the member
// hides it. Those calls need the leading ::, or they would refer to the slot itself.
class TestIconLibrary : public QObject {
    Q_OBJECT

private slots:
    void init();
    void search_dirs_in_order();
    void ensure_user_icons_creates_parents();
    void resolve_icon_path_data();
    void resolve_icon_path();
    void parse_name_data();
    void parse_name();
    void scan_hides_later_folders_in_any_case();
    void scan_sorts_by_number_then_label();
    void tile_width_data();
    void tile_width();
    void tooltip();
    void next_paste_number();
    void paste_file_name_skips_taken_names();
    void rename_slug_data();
    void rename_slug();
    void rename_target_data();
    void rename_target();
    void rename_target_avoids_other_files();

private:
    std::unique_ptr<QTemporaryDir> _tmp;
    QString _prog, _user;
};

void TestIconLibrary::init()
{
    // Replacing the pointer deletes the previous temporary folder with everything in it.
    _tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(_tmp->isValid());
    _prog = _tmp->filePath(QStringLiteral("prog"));
    // Just a path at this point. It lies several levels deep and is not created, which the tests
    // of a missing user folder depend on.
    _user = _tmp->filePath(QStringLiteral("appdata/Quorvel/Icons"));
}

void TestIconLibrary::search_dirs_in_order()
{
    // The order is the precedence: the user's folder, then Icons beside the program, then
    // _internal/Icons. These paths need not exist, since the function builds the list without
    // looking at the disk.
    QCOMPARE(icon_search_dirs(QStringLiteral("/p"), QStringLiteral("/u")),
             QStringList({QStringLiteral("/u"), QStringLiteral("/p/Icons"),
                          QStringLiteral("/p/_internal/Icons")}));
}

void TestIconLibrary::ensure_user_icons_creates_parents()
{
    QVERIFY(!QDir(_user).exists());
    QVERIFY(ensure_user_icons(_user));
    QVERIFY(QDir(_user).exists());
    touch(_user + QStringLiteral("/t01_x.png"));
    // A second call on an existing folder must succeed too and leave its content alone.
    QVERIFY(ensure_user_icons(_user));
    QVERIFY(QFile::exists(_user + QStringLiteral("/t01_x.png")));

    // A plain file where a folder should be: reported, not thrown.
    touch(_tmp->filePath(QStringLiteral("blocker")));
    QVERIFY(!ensure_user_icons(_tmp->filePath(QStringLiteral("blocker/Icons"))));
}

void TestIconLibrary::resolve_icon_path_data()
{
    QTest::addColumn<QStringList>("files");  // relative to the temporary folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");   // relative; empty: none

    // a.png is in all three folders, b.png and c.png in one each, so every step of the search
    // order has a row that ends there. secret.png lies just outside the icon folders.
    const QStringList all = {"appdata/Quorvel/Icons/a.png", "prog/Icons/a.png",
                             "prog/_internal/Icons/a.png", "prog/Icons/b.png",
                             "prog/_internal/Icons/c.png", "prog/secret.png"};
    QTest::newRow("user folder first") << all << "a.png" << "appdata/Quorvel/Icons/a.png";
    QTest::newRow("program Icons") << all << "b.png" << "prog/Icons/b.png";
    QTest::newRow("installed _internal") << all << "c.png" << "prog/_internal/Icons/c.png";
    QTest::newRow("missing") << all << "d.png" << "";
    QTest::newRow("empty name") << all << "" << "";
    // Joined to prog/Icons this would lead to prog/secret.png, which exists. The empty result
    // therefore comes from refusing the name, not from a missing file.
    QTest::newRow("parent folder") << all << "../secret.png" << "";
    QTest::newRow("sub folder") << all << "sub/a.png" << "";
    QTest::newRow("backslash") << all << "..\\secret.png" << "";
    // The file x is there to make prog/Icons exist, so that ".." would lead to a real folder if it
    // were accepted.
    QTest::newRow("dot dot") << QStringList{"prog/Icons/x"} << ".." << "";
}

void TestIconLibrary::resolve_icon_path()
{
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    for (const QString &f : files)
        touch(_tmp->filePath(f));
    const std::optional<QString> got = ::resolve_icon_path(name, _prog, _user);
    if (expected.isEmpty()) {
        // On failure the message shows the path that was found although none was expected.
        QVERIFY2(!got, qPrintable(got.value_or(QString())));
    } else {
        QVERIFY(got);
        // Both sides are cleaned so that a difference in separators alone does not fail the row.
        QCOMPARE(QDir::cleanPath(*got), QDir::cleanPath(_tmp->filePath(expected)));
    }
}

void TestIconLibrary::parse_name_data()
{
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    // The values below carry the LL suffix because Qt Test checks each value's type against its
    // column at run time.
    QTest::addColumn<qlonglong>("num");
    QTest::addColumn<QString>("label");

    // The number ends at the first non-digit, the separator is dropped and inner underscores
    // become spaces: "7", "-", "sand_dune" gives 7 and "sand dune".
    QTest::newRow("dash, upper-case extension") << "t" << "t7-sand_dune.PNG" << true << 7LL << "sand dune";
    QTest::newRow("upper-case prefix") << "a" << "A03_Bump.jpg" << true << 3LL << "Bump";
    QTest::newRow("no label") << "i" << "i12.webp" << true << 12LL << "";
    QTest::newRow("label trimmed") << "p" << "p2__ well _.jpeg" << true << 2LL << "well";
    QTest::newRow("no separator") << "s" << "s5stop.png" << true << 5LL << "stop";
    QTest::newRow("leading zeros") << "t" << "t007_x.png" << true << 7LL << "x";
    QTest::newRow("other tab") << "t" << "a1_x.png" << false << 0LL << "";
    QTest::newRow("no number") << "t" << "t_x.png" << false << 0LL << "";
    QTest::newRow("other extension") << "t" << "t1_x.gif" << false << 0LL << "";
    QTest::newRow("prefix not at start") << "t" << "xt1.png" << false << 0LL << "";
    // Twenty digits exceed the 64-bit maximum of 9223372036854775807, so the name counts as no
    // match instead of giving a wrapped number.
    QTest::newRow("number too large") << "t" << "t99999999999999999999.png" << false << 0LL << "";
}

void TestIconLibrary::parse_name()
{
    QFETCH(QString, prefix);
    QFETCH(QString, name);
    QFETCH(bool, matches);
    const std::optional<TabIconFile> f = parse_tab_icon_name(prefix, name);
    QCOMPARE(bool(f), matches);
    // Rows without a match stop here; their 0 and empty label are fillers that are never compared.
    if (!f)
        return;
    QTEST(f->num, "num");
    QTEST(f->label, "label");
    // The name keeps its original spelling, including letter case and extension, because it has to
    // lead back to the file.
    QCOMPARE(f->name, name);
}

void TestIconLibrary::scan_hides_later_folders_in_any_case()
{
    // Two pairs differ in letter case alone: T03_Mud.PNG of the user hides t03_mud.png, and
    // t01_sand.png in Icons hides t01_SAND.png in _internal. t02_rock.png has no rival, so the
    // last folder still contributes it.
    touch(_user + QStringLiteral("/T03_Mud.PNG"));
    touch(_prog + QStringLiteral("/Icons/t03_mud.png"));
    touch(_prog + QStringLiteral("/Icons/t01_sand.png"));
    touch(_prog + QStringLiteral("/_internal/Icons/t01_SAND.png"));
    touch(_prog + QStringLiteral("/_internal/Icons/t02_rock.png"));
    touch(_prog + QStringLiteral("/Icons/a01_alert.png"));
    touch(_prog + QStringLiteral("/Icons/readme.txt"));
    // A folder whose name fits the pattern must not be listed as an icon.
    QDir().mkpath(_prog + QStringLiteral("/Icons/t09_folder.png"));

    const auto files = scan_tab_icons(QStringLiteral("t"), icon_search_dirs(_prog, _user));
    QCOMPARE(names_of(files),
             QStringList({"t01_sand.png", "t02_rock.png", "T03_Mud.PNG"}));
    QCOMPARE(files[0].path, _prog + QStringLiteral("/Icons/t01_sand.png"));
    QCOMPARE(files[1].path, _prog + QStringLiteral("/_internal/Icons/t02_rock.png"));
    QCOMPARE(files[2].path, _user + QStringLiteral("/T03_Mud.PNG"));
    QCOMPARE(files[2].label, QStringLiteral("Mud"));

    // Missing folders are simply skipped.
    QVERIFY(scan_tab_icons(QStringLiteral("t"), {_tmp->filePath("none"), QString()}).empty());
}

void TestIconLibrary::scan_sorts_by_number_then_label()
{
    // As text "t10" would sort before "t2"; by number it comes last. The two files numbered 2 are
    // then ordered by label.
    for (const char *n : {"t10.png", "t2_b.png", "t2_A.png", "t1_z.jpg"})
        touch(_prog + QStringLiteral("/Icons/") + QLatin1String(n));
    const auto files = scan_tab_icons(QStringLiteral("t"), icon_search_dirs(_prog, _user));
    QCOMPARE(names_of(files), QStringList({"t1_z.jpg", "t2_A.png", "t2_b.png", "t10.png"}));
}

void TestIconLibrary::tile_width_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<int>("width");
    // The width is scaled to a height of 35 and then kept within 24 to 120: 10 * 35 / 350 = 1,
    // raised to 24.
    QTest::newRow("10 x 350, raised to 24") << QSize(10, 350) << 24;
    QTest::newRow("1000 x 35, limited to 120") << QSize(1000, 35) << 120;
    // Halves go to the even neighbour. 53 * 35 / 70 = 26.5 gives 26, where rounding halves up
    // would give 27; the next row, 27.5, gives 28 either way.
    QTest::newRow("53 x 70, 26.5 to even 26") << QSize(53, 70) << 26;
    QTest::newRow("55 x 70, 27.5 to even 28") << QSize(55, 70) << 28;
    QTest::newRow("64 x 64") << QSize(64, 64) << 35;
    QTest::newRow("120 x 64, 65.6") << QSize(120, 64) << 66;
    QTest::newRow("exactly 120") << QSize(240, 70) << 120;
    // A height of zero must not reach the division; the minimum width is the answer.
    QTest::newRow("empty image") << QSize(0, 0) << 24;
}

void TestIconLibrary::tile_width()
{
    QFETCH(QSize, image);
    QTEST(tile_icon_width(image), "width");
}

void TestIconLibrary::tooltip()
{
    QCOMPARE(tile_tooltip("t", 7, "sand dune"), QStringLiteral("T07 · sand dune"));
    QCOMPARE(tile_tooltip("a", 123, "x"), QStringLiteral("A123 · x"));
    // Without a label the separator goes as well, so nothing trails after the number.
    QCOMPARE(tile_tooltip("s", 1, ""), QStringLiteral("S01"));
}

void TestIconLibrary::next_paste_number()
{
    QCOMPARE(::next_paste_number("t", _user), 1LL);  // folder not there yet
    touch(_user + QStringLiteral("/t03_x.png"));
    touch(_user + QStringLiteral("/T10.PNG"));
    touch(_user + QStringLiteral("/t11_photo.jpg"));  // only png counts
    touch(_user + QStringLiteral("/a20.png"));        // other tab
    touch(_prog + QStringLiteral("/Icons/t40.png"));  // only the user folder counts
    // The result is the highest number plus one, not the first gap: 3 and 10 give 11. Counting the
    // jpg would give 12, and counting the program folder 41.
    QCOMPARE(::next_paste_number("t", _user), 11LL);
    QCOMPARE(::next_paste_number("a", _user), 21LL);
    QCOMPARE(::next_paste_number("p", _user), 1LL);
}

void TestIconLibrary::paste_file_name_skips_taken_names()
{
    QCOMPARE(paste_file_name("t", 1, _user), QStringLiteral("t01_icona.png"));
    // paste_file_name() proposes a name without creating the file, so the test creates it before
    // asking again for the same number.
    touch(_user + QStringLiteral("/t01_icona.png"));
    QCOMPARE(paste_file_name("t", 1, _user), QStringLiteral("t01_icona_1.png"));
    touch(_user + QStringLiteral("/t01_icona_1.png"));
    QCOMPARE(paste_file_name("t", 1, _user), QStringLiteral("t01_icona_2.png"));
    QCOMPARE(paste_file_name("s", 123, _user), QStringLiteral("s123_icona.png"));
}

void TestIconLibrary::rename_slug_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("label");
    QTest::newRow("spaces and punctuation") << "Sabbia Molle!" << "sabbia_molle";
    QTest::newRow("blanks around") << "  Dune  " << "dune";
    QTest::newRow("underscores kept") << "a__b" << "a__b";
    QTest::newRow("runs become one") << "a -- b" << "a_b";
    // The accented letter and the space form one run of characters outside the allowed set, hence
    // a single underscore.
    QTest::newRow("accented letters") << "Già fatto" << "gi_fatto";
    // Nothing is left once the edges are trimmed, so the fallback word keeps the name from ending
    // up without a label.
    QTest::newRow("only symbols") << " !?_ " << "icona";
    QTest::newRow("empty") << "" << "icona";
    QTest::newRow("path parts") << "../../x" << "x";
}

void TestIconLibrary::rename_slug()
{
    QFETCH(QString, input);
    QTEST(rename_label_slug(input), "label");
}

void TestIconLibrary::rename_target_data()
{
    QTest::addColumn<QString>("current");  // file name in the folder
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected"); // empty: no rename
    QTest::newRow("png tile") << "t07_sabbia.png" << "sabbia_molle" << "t07_sabbia_molle.png";
    QTest::newRow("same label keeps the name") << "t07_sabbia.png" << "sabbia" << "t07_sabbia.png";
    // A rename also normalises the rest of the name: lower-case letter, two digits, underscore
    // separator and lower-case extension.
    QTest::newRow("upper case, one digit") << "A3-Bump.PNG" << "bump" << "a03_bump.png";
    QTest::newRow("case-only change") << "t07_Sand.png" << "sand" << "t07_sand.png";
    QTest::newRow("jpg tile") << "t07_sabbia.jpg" << "x" << "";
    QTest::newRow("no number") << "t_sabbia.png" << "x" << "";
    QTest::newRow("not a tab letter") << "x07.png" << "x" << "";
}

void TestIconLibrary::rename_target()
{
    QFETCH(QString, current);
    QFETCH(QString, label);
    QFETCH(QString, expected);
    const QString dir = _tmp->filePath(QStringLiteral("icons"));
    touch(dir + QLatin1Char('/') + current);
    const std::optional<QString> got = ::rename_target(dir + QLatin1Char('/') + current, label);
    if (expected.isEmpty()) {
        QVERIFY(!got);
    } else {
        QVERIFY(got);
        QCOMPARE(*got, dir + QLatin1Char('/') + expected);
    }
}

void TestIconLibrary::rename_target_avoids_other_files()
{
    const QString dir = _tmp->filePath(QStringLiteral("icons"));
    touch(dir + QStringLiteral("/t07_a.png"));
    touch(dir + QStringLiteral("/t07_b.png"));
    touch(dir + QStringLiteral("/t07_b_1.png"));
    QCOMPARE(::rename_target(dir + QStringLiteral("/t07_a.png"), QStringLiteral("b")),
             std::optional<QString>(dir + QStringLiteral("/t07_b_2.png")));
    // The file itself, named in another letter case, is not "another file".
    QCOMPARE(::rename_target(dir + QStringLiteral("/T07_B.png"), QStringLiteral("b")),
             std::optional<QString>(dir + QStringLiteral("/t07_b.png")));
}

// The .moc include below is needed because the Q_OBJECT class is declared in a .cpp file; without
// it the meta-object code is missing at link time.
QTEST_MAIN(TestIconLibrary)
#include "tst_icon_library.moc"
