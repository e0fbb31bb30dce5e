// The digital export pack: icon index, requested names, rb.json rewriting, folder and ZIP.
#include "notes/export_pack.h"
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "support/files.h"
#include "support/hostile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <random>

using roadbook::FileError;

// A document whose notes hold the given icon entries, one array per note.
static Json doc_with_icons(const std::vector<Json> &icon_lists)
{
    // The skeleton has meta and track besides the notes, so a test can check that rewriting leaves
    // both alone. The track has a single point, which is why the notes added below use idx 0.
    Json doc = Json::parse(R"({"meta": {"titolo": "Giro", "km_totali": "", "note_count": 0}, "notes": [], "track": [{"lat": 1.0, "lon": 2.0}]})");
    int num = 0;
    // Notes are numbered from 1 in list order. An empty icon_lists gives a document without notes
    // and a note_count of 0.
    for (const Json &icons : icon_lists)
        doc["notes"].push_back(Json{{"num", ++num}, {"idx", 0}, {"testo", "Citt\u00e0"}, {"icons", icons}});
    doc["meta"]["note_count"] = num;
    return doc;
}

// One archive member as read back. A folder shows up as an entry too, with a name ending in a
// slash and no data.
struct ZipEntry {
    QString name;
    int method;
    QByteArray data;
};

// Returns the entries in archive order, which the tests rely on when they index the result. An
// archive that cannot be opened gives an empty vector, so the caller's comparison of names or size
// fails.
static std::vector<ZipEntry> read_zip(const QString &path)
{
    std::vector<ZipEntry> out;
    int err = 0;
    // ZIP_CHECKCONS makes libzip compare the local headers with the central directory and refuse
    // an archive where they disagree, so a badly assembled pack does not pass as readable.
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!z)
        return out;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        ZipEntry e{QString::fromUtf8(st.name), int(st.comp_method), {}};
        if (zip_file_t *f = zip_fopen_index(z, zip_uint64_t(i), 0)) {
            // st.size is the uncompressed length and zip_fread inflates into the buffer, so data
            // can be compared directly with the bytes of the source file.
            e.data.resize(qsizetype(st.size));
            zip_fread(f, e.data.data(), st.size);
            zip_fclose(f);
        }
        out.push_back(e);
    }
    zip_close(z);
    return out;
}

// Qt Test runs the private slots one by one. A slot ending in _data fills a table, and the slot of
// the same name without the ending runs once per row. The class has no fields, and the tests that
// touch the disk make their own QTemporaryDir, so none depends on what another left behind.
class TestExportPack : public QObject {
    Q_OBJECT

private slots:
    // Upper and lower case are equal here, and the last extension decides: x.png.txt is a text
    // file. A bare "png" has no extension, and ".png" has nothing before the dot, so neither
    // counts.
    void icon_image_extensions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("image");
        QTest::newRow("png") << "a.png" << true;
        QTest::newRow("upper") << "T01_Curva.PNG" << true;
        QTest::newRow("jpg") << "x.jpg" << true;
        QTest::newRow("jpeg") << "x.JPEG" << true;
        QTest::newRow("webp") << "x.webp" << true;
        QTest::newRow("svg") << "x.svg" << true;
        QTest::newRow("gif") << "x.gif" << false;
        QTest::newRow("none") << "png" << false;
        QTest::newRow("dot name") << ".png" << false;
        QTest::newRow("double ext") << "x.png.txt" << false;
    }
    void icon_image_extensions()
    {
        QFETCH(QString, name);
        QFETCH(bool, image);
        QCOMPARE(exportpack::is_icon_image(name), image);
    }

    void search_dirs_in_order_skipping_missing()
    {
        QTemporaryDir tmp;
        const QString user = tmp.filePath(QStringLiteral("user"));
        const QString prog = tmp.filePath(QStringLiteral("prog"));
        QDir().mkpath(user);
        // Only _internal/Icons exists at first, so the first call must leave out Icons instead of
        // returning a path that leads nowhere.
        QDir().mkpath(prog + QStringLiteral("/_internal/Icons"));
        QCOMPARE(exportpack::_search_dirs(user, prog),
                 (QStringList{user, QDir(prog).filePath(QStringLiteral("_internal/Icons"))}));
        // Once Icons exists it comes before _internal/Icons. The second call sees it, so the
        // folders are looked up on disk at the time of the call. The order matters because
        // _build_index keeps the first file found under a name.
        QDir().mkpath(prog + QStringLiteral("/Icons"));
        QCOMPARE(exportpack::_search_dirs(user, prog),
                 (QStringList{user, QDir(prog).filePath(QStringLiteral("Icons")),
                              QDir(prog).filePath(QStringLiteral("_internal/Icons"))}));
    }

    // The index maps a lower-case file name to the full path. Two rules settle duplicates: an
    // earlier folder in the list beats a later one, and within a folder the file nearer the top
    // beats one in a subfolder.
    void index_first_found_wins()
    {
        QTemporaryDir tmp;
        const QString user = tmp.filePath(QStringLiteral("user"));
        const QString prog = tmp.filePath(QStringLiteral("prog/Icons"));
        put(user + QStringLiteral("/Sign.PNG"), "user");
        // Sign.PNG and sign.png fall under the same key, sign.png, so the user's file must hide
        // the program's although the case differs.
        put(prog + QStringLiteral("/sign.png"), "prog");
        put(prog + QStringLiteral("/deep.svg"), "top");
        put(prog + QStringLiteral("/a/deep.svg"), "sub");
        put(prog + QStringLiteral("/a/b/only.webp"), "subsub");
        put(prog + QStringLiteral("/notes.txt"), "text");
        put(prog + QStringLiteral("/anim.gif"), "gif");
        const auto index = exportpack::_build_index({user, prog});
        // Seven files give three keys: the program's sign.png and a/deep.svg are hidden by files
        // found earlier, and notes.txt and anim.gif are not icon images.
        QCOMPARE(index.size(), size_t(3));
        QCOMPARE(read_all(index.at(QStringLiteral("sign.png"))), QByteArray("user"));
        QCOMPARE(read_all(index.at(QStringLiteral("deep.svg"))), QByteArray("top"));
        QCOMPARE(read_all(index.at(QStringLiteral("only.webp"))), QByteArray("subsub"));
    }

    void requested_and_rewritten()
    {
        // The entries cover the ways an icon can be named: by file, by name when file is empty or
        // absent, with forward or backward slashes, and with blanks around the parts. The last
        // three give no usable name: a path ending in a slash, a plain text and an object with
        // neither key.
        Json doc = doc_with_icons({
            Json::parse(R"([{"file": "icons/T01_Curva.PNG", "name": "T01_Curva.PNG"}, {"file": "A.png"}, {"file": "x.gif"}])"),
            Json::parse(R"([{"file": "a.png"}, {"file": "", "name": "by-name.png"}, {"name": "C:\\lib\\Sign.JPG"},
                            {"file": " icons/ spaced.png "}, {"file": "dir/"}, "text", {"size": 28}])"),
        });
        // Broken notes of a hand-made file: a text in place of a note, then a text in place of the
        // icon list. Both functions must pass over them without throwing.
        doc["notes"].push_back("not a note");
        doc["notes"].push_back(Json{{"icons", "not a list"}});
        const auto names = exportpack::requested_names(doc);
        // Only the folder part and the blanks are removed; the case stays, so A.png and a.png
        // count as two names, and capitals sort first. x.gif is absent because it is not an icon
        // image.
        QCOMPARE(QStringList(names.begin(), names.end()),
                 (QStringList{"A.png", "Sign.JPG", "T01_Curva.PNG", "a.png", "by-name.png", "spaced.png"}));

        const Json before = doc;
        // The count covers names that lower-casing changed: T01_Curva.PNG, A.png and Sign.JPG.
        // x.gif and by-name.png get a new path too, but their names were already lower case, so
        // they are not counted.
        QCOMPARE(exportpack::rewrite_icon_refs(doc), 3);
        const Json &n1 = doc["notes"][0]["icons"];
        QCOMPARE(n1[0], Json::parse(R"({"file": "icons/t01_curva.png", "name": "T01_Curva.PNG"})"));
        QCOMPARE(n1[1]["file"], Json("icons/a.png"));
        // Rewriting is wider than requesting: the GIF gets its icons/ path although
        // requested_names does not list it.
        QCOMPARE(n1[2]["file"], Json("icons/x.gif"));
        const Json &n2 = doc["notes"][1]["icons"];
        QCOMPARE(n2[1], Json::parse(R"({"file": "icons/by-name.png", "name": "by-name.png"})"));
        // An entry that had only a name gains a file key, and the name itself keeps its old text,
        // folder and capitals included.
        QCOMPARE(n2[2], Json::parse(R"({"name": "C:\\lib\\Sign.JPG", "file": "icons/sign.jpg"})"));
        QCOMPARE(n2[3]["file"], Json("icons/spaced.png"));
        // Entries without a usable name must come through untouched, compared here with the copy
        // taken before the rewrite.
        QCOMPARE(n2[4], before["notes"][1]["icons"][4]);
        QCOMPARE(n2[5], before["notes"][1]["icons"][5]);
        QCOMPARE(n2[6], before["notes"][1]["icons"][6]);
        QCOMPARE(doc["notes"][2], before["notes"][2]);
        QCOMPARE(doc["meta"], before["meta"]);
        QCOMPARE(doc["track"], before["track"]);
    }

    void pack_folder_and_zip()
    {
        QTemporaryDir tmp;
        const QString user = tmp.filePath(QStringLiteral("user"));
        const QString prog = tmp.filePath(QStringLiteral("prog/Icons"));
        // The user's a.png and the program's A.PNG share one key. Their different contents show
        // later which of the two was copied.
        put(user + QStringLiteral("/a.png"), "user a");
        put(prog + QStringLiteral("/A.PNG"), "prog a");
        put(prog + QStringLiteral("/t01_curva.png"), "curva");
        const QString out = tmp.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        const Json doc = doc_with_icons({
            Json::parse(R"([{"file": "icons/T01_Curva.PNG", "name": "T01_Curva.PNG"}, {"file": "A.png"}, {"file": "anim.gif"}])"),
            Json::parse(R"([{"file": "a.png"}, {"file": "missing.png"}])"),
        });
        // The user typed a name without an extension; the suffix is added before make_pack, which
        // takes the path as given.
        const QString chosen = exportpack::with_zip_suffix(out + QStringLiteral("/pack"));
        QCOMPARE(chosen, out + QStringLiteral("/pack.zip"));

        const auto r = exportpack::make_pack(doc, chosen, exportpack::_build_index({user, prog}), 0);
        // The folder has a fixed name beside the archive, whatever name the archive was given.
        QCOMPARE(r.folder, out + QStringLiteral("/Sarvio_pack"));
        QCOMPARE(r.zip, chosen);
        // Requested are A.png, T01_Curva.PNG, a.png and missing.png; anim.gif is not an icon image
        // and does not count.
        QCOMPARE(r.requested, 4);
        // Copies are counted per requested name and not per file: A.png and a.png both count
        // although they end in the same a.png, so three copies leave two files.
        QCOMPARE(r.copied, 3);
        QCOMPARE(r.missing, std::vector<QString>{QStringLiteral("missing.png")});
        // T01_Curva.PNG and A.png change when lower-cased; the other three names do not.
        QCOMPARE(r.rewritten, 2);
        // The archive must be found under the chosen name only, with no second one named after the
        // folder.
        QVERIFY(!QFileInfo::exists(out + QStringLiteral("/Sarvio_pack.zip")));

        // The folder stays beside the ZIP; A.png and a.png both land in a.png, from the user folder.
        QCOMPARE(QDir(r.folder + QStringLiteral("/icons")).entryList(QDir::Files),
                 (QStringList{"a.png", "t01_curva.png"}));
        QCOMPARE(read_all(r.folder + QStringLiteral("/icons/a.png")), QByteArray("user a"));
        const QByteArray rb = read_all(r.folder + QStringLiteral("/rb.json"));
        // The expected text comes from the same rewrite and the same writer, with plain line
        // feeds, so this comparison checks that make_pack puts exactly that on disk and adds
        // nothing.
        Json expected = doc;
        exportpack::rewrite_icon_refs(expected);
        QCOMPARE(rb, QByteArray::fromStdString(roadbook::to_text(expected, "\n")));
        QVERIFY(!rb.contains('\r'));
        QVERIFY(rb.contains("\"icons/t01_curva.png\""));
        // The reference to the GIF stays in rb.json although no such file is in the icon folder.
        QVERIFY(rb.contains("\"icons/anim.gif\""));
        QVERIFY(rb.contains("Citt\xc3\xa0"));

        const auto entries = read_zip(chosen);
        QStringList names;
        for (const auto &e : entries)
            names << e.name;
        // The folders have entries of their own, and rb.json comes before the icons. The checks on
        // entries[1] and entries[3] below depend on this order.
        QCOMPARE(names, (QStringList{"Sarvio_pack/", "Sarvio_pack/rb.json", "Sarvio_pack/icons/",
                                     "Sarvio_pack/icons/a.png", "Sarvio_pack/icons/t01_curva.png"}));
        for (const auto &e : entries) {
            // Folder entries have nothing to compress, so the method is checked for files only.
            if (e.name.endsWith(QLatin1Char('/'))) {
                QVERIFY(e.data.isEmpty());
                continue;
            }
            QCOMPARE(e.method, int(ZIP_CM_DEFLATE));
        }
        QCOMPARE(entries[1].data, rb);
        QCOMPARE(entries[3].data, QByteArray("user a"));
    }

    // The pack's roadbook holds the notes' stage data as the saved roadbook does.
    void stage_data_carried_into_rb_json()
    {
        QTemporaryDir tmp;
        const QByteArray given = R"({"wps": {"open": 800, "clear": 90, "name": "WP 1"}, "x-org": [true], "speed": 40,
                                     "timecontrol": {"allowed": 30}, "fuel": true})";
        const QByteArray file = R"({"track": [{"lat": 45.0, "lon": 7.0}, {"lat": 45.01, "lon": 7.0}],
            "notes": [{"num": 1, "idx": 0}, {"num": 2, "idx": 1, "icons": [{"file": "A.png"}], "stage": )" + given + "}]}";
        // The stage data takes the whole way here: parsed from text, read into a store, built into
        // a document again, packed and read back from disk. A key lost at any of these steps fails
        // the test.
        const roadbook::OpenedRoadbook opened = roadbook::read_document(roadbook::parse_text(file), QString());
        const Json doc = roadbook::build_document(opened.store, metrics::compute_waypoint_metrics(opened.store),
                                                  QStringLiteral("Giro"));
        // With an empty index A.png cannot be copied. The export still succeeds, and the reference
        // is rewritten all the same, as the last check shows.
        const auto r = exportpack::make_pack(doc, tmp.filePath(QStringLiteral("pack.zip")), {}, 0);
        const Json rb = roadbook::parse_text(read_all(r.folder + QStringLiteral("/rb.json")));
        // A note that had no stage must not gain an empty one.
        QVERIFY(!rb["notes"][0].contains("stage"));
        // Both sides are dumped by the same function, so the line breaks and spacing of the given
        // text do not matter.
        QCOMPARE(QByteArray::fromStdString(jsonutil::dump(rb["notes"][1]["stage"])),
                 QByteArray::fromStdString(jsonutil::dump(Json::parse(given.constData()))));
        QCOMPARE(rb["notes"][1]["icons"][0]["file"], Json("icons/a.png"));
    }

    void zip_named_like_the_archive_is_not_moved()
    {
        QTemporaryDir tmp;
        // The user may choose the very name that the folder name plus .zip would give. The old
        // archive there must be replaced by the new one.
        const QString chosen = tmp.filePath(QStringLiteral("Sarvio_pack.zip"));
        put(chosen, "old archive");
        const auto r = exportpack::make_pack(doc_with_icons({Json::array()}), chosen, {}, 0);
        QCOMPARE(r.zip, chosen);
        // The three entries are the pack folder, rb.json and the icon folder, which is there even
        // when no icon is requested.
        QCOMPARE(read_zip(chosen).size(), size_t(3));
        QCOMPARE(r.requested, 0);
    }

    void existing_file_at_chosen_name_is_replaced()
    {
        QTemporaryDir tmp;
        const QString chosen = tmp.filePath(QStringLiteral("giro_Sarvio_pack.zip"));
        put(chosen, "stale");
        const auto r = exportpack::make_pack(doc_with_icons({}), chosen, {}, 0);
        QCOMPARE(r.zip, chosen);
        QCOMPARE(read_zip(chosen).size(), size_t(3));
    }

    void summary_lists_first_fifteen_missing()
    {
        std::vector<Json> lists;
        Json icons = Json::array();
        // The icons go in from m20 down to m01 while the summary is expected to start at m01, so
        // the list has to be sorted and cannot just follow the document.
        for (int i = 20; i >= 1; --i)
            icons.push_back(Json{{"file", QStringLiteral("icons/m%1.png").arg(i, 2, 10, QLatin1Char('0')).toStdString()}});
        lists.push_back(icons);
        QTemporaryDir tmp;
        const auto r = exportpack::make_pack(doc_with_icons(lists), tmp.filePath(QStringLiteral("p.zip")), {}, 0);
        QCOMPARE(r.missing.size(), size_t(20));
        const QString text = exportpack::summary_text(r);
        // The count line gives the full 20 although only 15 names follow. Rewritten is 0 because
        // the names are already lower case.
        QString expect = QStringLiteral("OK!\n\nCartella: %1\nZIP: %2\n\nIcone richieste: 20\nIcone copiate: 0\n"
                                        "Icone mancanti: 20\nRiferimenti riscritti (lower): 0\n\nMancanti (prime 15):\n")
                             .arg(QDir::toNativeSeparators(tmp.filePath(QStringLiteral("Sarvio_pack"))),
                                  QDir::toNativeSeparators(tmp.filePath(QStringLiteral("p.zip"))));
        // The names are joined by line feeds, so the text ends right after the fifteenth without a
        // closing line break.
        QStringList lines;
        for (int i = 1; i <= 15; ++i)
            lines << QStringLiteral(" - m%1.png").arg(i, 2, 10, QLatin1Char('0'));
        QCOMPARE(text, expect + lines.join(QLatin1Char('\n')));
    }

    void summary_without_missing()
    {
        exportpack::PackResult r;
        r.folder = QStringLiteral("/p/Sarvio_pack");
        // A path may contain %1. If the paths were filled in by chained arg() calls, a later value
        // would land inside the path, so the summary must show it unchanged.
        r.zip = QStringLiteral("/p/x%1.zip");
        r.requested = 2;
        r.copied = 2;
        r.rewritten = 1;
        // Without missing icons the whole list with its heading is left out, and the text ends at
        // the rewritten count.
        QCOMPARE(exportpack::summary_text(r),
                 QStringLiteral("OK!\n\nCartella: /p/Sarvio_pack\nZIP: /p/x%1.zip\n\nIcone richieste: 2\n"
                                "Icone copiate: 2\nIcone mancanti: 0\nRiferimenti riscritti (lower): 1"));
    }

    // User icon files with odd names: a leading ":" (a Qt resource path for QDir::filePath),
    // ".." inside, upper case. Every one is copied, and only into the pack's icon folder.
    void odd_icon_names()
    {
        QTemporaryDir tmp;
        const QString user = tmp.filePath(QStringLiteral("user"));
        const QStringList files = {QStringLiteral(":a01.png"), QStringLiteral("..b02.png"),
                                   QStringLiteral("c..03.png"), QStringLiteral("D04_UP.PNG"),
                                   QStringLiteral(":..png")};
        // The content of a file is its own name in the original case, so the comparison at the end
        // shows which source ended under which lower-case name.
        for (const QString &f : files)
            put(user + QLatin1Char('/') + f, f.toUtf8());
        Json icons = Json::array();
        for (const QString &f : files)
            icons.push_back(Json{{"file", (QStringLiteral("/anywhere/") + f).toStdString()}});
        icons.push_back(Json{{"file", "../../escape.png"}});  // base name only: escape.png, not there
        const QString out = tmp.filePath(QStringLiteral("out"));
        QDir().mkpath(out);

        const auto r = exportpack::make_pack(doc_with_icons({icons}), out + QStringLiteral("/p.zip"),
                                             exportpack::_build_index({user}), 0);
        // The five odd names are found and copied. escape.png is looked up by its base name, is
        // not in the index, and is reported as missing instead of being fetched from a parent
        // folder.
        QCOMPARE(r.copied, 5);
        QCOMPARE(r.missing, std::vector<QString>{QStringLiteral("escape.png")});
        QStringList expected;
        for (const QString &f : files)
            expected << f.toLower();
        expected.sort();
        // On Unix ..b02.png is a hidden file, because its name starts with a dot; without
        // QDir::Hidden it would be absent from the list.
        QStringList got = QDir(r.folder + QStringLiteral("/icons")).entryList(QDir::Files | QDir::Hidden);
        got.sort();
        QCOMPARE(got, expected);
        for (const QString &f : files)
            QCOMPARE(read_all(r.folder + QStringLiteral("/icons/") + f.toLower()), f.toUtf8());
        // Nothing was written beside the pack folder but the archive.
        QStringList beside = QDir(out).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        beside.sort();
        QCOMPARE(beside, (QStringList{"Sarvio_pack", "p.zip"}));
    }

    // A plain name is one path component that is neither empty nor a step to the same or the
    // parent folder. The backslash is refused as well as the slash, since it separates folders on
    // Windows. Dots inside a name are fine.
    void icon_target_stays_in_the_folder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("resource-like") << ":a.png" << true;
        QTest::newRow("dots inside") << "a..b.png" << true;
        QTest::newRow("parent") << ".." << false;
        QTest::newRow("current") << "." << false;
        QTest::newRow("folder part") << "x/../a.png" << false;
        QTest::newRow("absolute") << "/etc/a.png" << false;
        QTest::newRow("backslash") << "..\\a.png" << false;
        QTest::newRow("empty") << "" << false;
    }
    void icon_target_stays_in_the_folder()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        // A good name is joined to the folder as text with one slash, so ":a.png" stays below
        // /p/icons. The others must throw instead of being cleaned up.
        if (plain)
            QCOMPARE(exportpack::pack_icon_target(QStringLiteral("/p/icons"), name), QStringLiteral("/p/icons/") + name);
        else
            QVERIFY_THROWS_EXCEPTION(FileError, exportpack::pack_icon_target(QStringLiteral("/p/icons"), name));
    }

    // rb.json written part-way (the file-size limit standing in for a full disk): the message
    // gives the system's reason.
    void write_failure_says_why()
    {
        QTemporaryDir tmp;
        std::vector<Json> lists;
        // The icon name has 46 characters, so 300 notes take more than 13800 bytes for the names
        // alone. That is well past the limit of 8192, and the write has to stop in the middle of
        // rb.json.
        for (int i = 0; i < 300; ++i)
            lists.push_back(Json::parse(R"([{"file": "a_rather_long_icon_name_for_a_big_document.png"}])"));
        QString message;
        {
            FileSizeLimit limit(8192);
            try {
                exportpack::make_pack(doc_with_icons(lists), tmp.filePath(QStringLiteral("p.zip")), {}, 0);
            } catch (const FileError &e) {
                message = QString::fromUtf8(e.what());
            }
        }
        // If nothing is thrown, message is still empty and the comparison fails. The text must be
        // the path of the file, a colon and the system's words for EFBIG, which is the error for a
        // file grown past its limit.
        QCOMPARE(message, tmp.filePath(QStringLiteral("Sarvio_pack/rb.json")) + QStringLiteral(": ")
                              + QString::fromLocal8Bit(std::strerror(EFBIG)));
    }

    // The archive itself failing (the file-size limit standing in for a full disk) leaves the
    // pack at the chosen name as it was, no temporary beside it, and says the system's reason.
    void archive_failure_keeps_the_old_pack()
    {
        QTemporaryDir tmp;
        std::map<QString, QString> index;
        Json icons = Json::array();
        // Random bytes hardly compress, so the archive grows to about the size of its icons, 36000
        // bytes. That passes the 16384 limit while an icon of 12000 bytes stays under it: the
        // folder is written and only the archive fails. The fixed seed gives the same bytes on
        // each run.
        std::mt19937 rng(7);
        for (const char *name : {"a.png", "b.png", "c.png"}) {
            QByteArray noise(12000, '\0');
            for (char &c : noise)
                c = char(rng());
            put(tmp.filePath(QStringLiteral("lib/") + QLatin1String(name)), noise);
            index[QLatin1String(name)] = tmp.filePath(QStringLiteral("lib/") + QLatin1String(name));
            icons.push_back(Json{{"file", name}});
        }
        const QString chosen = tmp.filePath(QStringLiteral("out/p.zip"));
        put(chosen, "the old pack");
        QString message;
        {
            FileSizeLimit limit(16384);
            try {
                exportpack::make_pack(doc_with_icons({icons}), chosen, index, 0);
            } catch (const FileError &e) {
                message = QString::fromUtf8(e.what());
            }
        }
        // Only the reason is checked here, not the path or the rest of the wording.
        QVERIFY2(message.contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(message));
        QCOMPARE(read_all(chosen), QByteArray("the old pack"));
        // QDir::Files leaves out the pack folder, which may remain, and QDir::Hidden would show a
        // leftover temporary even if its name began with a dot.
        QCOMPARE(QDir(tmp.filePath(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("p.zip")});
    }

    // What a killed export left beside the pack goes at the next one; files that only look
    // alike, a finished archive and a temporary still being written stay.
    void stale_temporaries_removed_at_the_next_export()
    {
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("out"));
        // A ZIP starts with the local header mark PK 3 4. A finished one also has an end record,
        // PK 5 6 and 18 more bytes when there is no comment. Lacking that record is what sets a
        // broken-off archive apart from a finished one.
        const QByteArray partial = QByteArray("PK\x03\x04", 4) + QByteArray(3000, 'z');
        const QByteArray finished = QByteArray("PK\x03\x04", 4) + QByteArray(100, 'z')
                                  + QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
        const QDateTime long_ago = QDateTime::currentDateTimeUtc().addSecs(-600);
        // The age is set after the content, because writing would renew the modification time. A
        // QVERIFY failing in here leaves only the lambda: the failure is recorded, but the test
        // goes on.
        const auto make = [&](const QString &name, const QByteArray &content, bool old) {
            put(out + QLatin1Char('/') + name, content);
            if (old) {
                QFile f(out + QLatin1Char('/') + name);
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(long_ago, QFileDevice::FileModificationTime));
            }
        };
        // The temporaries carry the name Sarvio_pack.zip plus a dot and six letters or digits,
        // although the export below goes to p.zip. These two match that, are ten minutes old and
        // are not finished archives, so they must go.
        make(QStringLiteral("Sarvio_pack.zip.3i6w4b"), partial, true);   // a kill mid-archive
        make(QStringLiteral("Sarvio_pack.zip.Qx09aZ"), QByteArray(), true);  // a kill at once
        const QStringList kept{
            QStringLiteral("Sarvio_pack.zip.91g5ab"),   // being written now
            QStringLiteral("Sarvio_pack.zip.backup"),   // a finished archive
            QStringLiteral("Sarvio_pack.zip.1234567"),  // seven characters
            QStringLiteral("Sarvio_pack.zip.ab-12c"),   // not letters and digits
            QStringLiteral("SARVIO_PACK.ZIP.3i6w4b"),   // another name
            QStringLiteral("Sarvio_pack.zip.notzip"),   // not a ZIP
            QStringLiteral("other.zip.3i6w4b"),
            QStringLiteral("p.zip.3i6w4b"),
            QStringLiteral("notes.txt")};
        make(kept[0], partial, false);
        make(kept[1], finished, true);
        // Index 5 is notzip: it has the right form of name and is old, but its content does not
        // start like a ZIP, so it must stay. The others are real partial archives that only their
        // names protect.
        for (int i = 2; i < kept.size(); ++i)
            make(kept[i], i == 5 ? QByteArray("my own notes") : partial, true);
        // A folder whose name fits the pattern exactly must stay as well.
        QDir().mkpath(out + QStringLiteral("/Sarvio_pack.zip.dir123"));

        exportpack::make_pack(doc_with_icons({}), out + QStringLiteral("/p.zip"), {}, 0);
        QStringList expected = kept;
        expected << QStringLiteral("p.zip");
        expected.sort();
        QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        QCOMPARE(left, expected);
        QVERIFY(QFileInfo(out + QStringLiteral("/Sarvio_pack.zip.dir123")).isDir());
        // Being listed is not enough: a kept file must not have been emptied either.
        for (const QString &name : kept)
            QVERIFY2(!read_all(out + QLatin1Char('/') + name).isEmpty(), qPrintable(name));
    }

    void failure_keeps_what_was_written()
    {
        QTemporaryDir tmp;
        // A plain file occupies the folder's name. The export must give up with an error and not
        // replace the file.
        put(tmp.filePath(QStringLiteral("Sarvio_pack")), "a file where the folder goes");
        QVERIFY_THROWS_EXCEPTION(FileError, exportpack::make_pack(doc_with_icons({}), tmp.filePath(QStringLiteral("p.zip")), {}, 0));
        QCOMPARE(read_all(tmp.filePath(QStringLiteral("Sarvio_pack"))), QByteArray("a file where the folder goes"));

        // An icon that cannot be copied stops the export; the icons copied before it stay.
        QTemporaryDir tmp2;
        put(tmp2.filePath(QStringLiteral("lib/a.png")), "a");
        QDir().mkpath(tmp2.filePath(QStringLiteral("out/Sarvio_pack/icons/b.png")));  // a folder in the way
        // Both names point to the same readable source, so only the target of b.png can fail. That
        // folder is still in the way during the export because make_pack writes into an existing
        // pack folder without clearing it.
        const std::map<QString, QString> index{{QStringLiteral("a.png"), tmp2.filePath(QStringLiteral("lib/a.png"))},
                                               {QStringLiteral("b.png"), tmp2.filePath(QStringLiteral("lib/a.png"))}};
        const Json doc = doc_with_icons({Json::parse(R"([{"file": "a.png"}, {"file": "b.png"}])")});
        QVERIFY_THROWS_EXCEPTION(FileError, exportpack::make_pack(doc, tmp2.filePath(QStringLiteral("out/p.zip")), index, 0));
        QCOMPARE(read_all(tmp2.filePath(QStringLiteral("out/Sarvio_pack/icons/a.png"))), QByteArray("a"));
        // The archive comes after the icons, so a failed copy leaves none at the chosen name.
        QVERIFY(!QFileInfo::exists(tmp2.filePath(QStringLiteral("out/p.zip"))));
    }

    void regenerating_removes_a_link_not_its_target()
    {
        QTemporaryDir tmp;
        put(tmp.filePath(QStringLiteral("precious/keep.txt")), "keep");
        const QString link = tmp.filePath(QStringLiteral("out/Sarvio_pack"));
        QDir().mkpath(tmp.filePath(QStringLiteral("out")));
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("precious")), link));
        exportpack::remove_pack_folder(link);
        // exists() follows a link and is also false for a dangling one, so isSymLink() is needed
        // to show that the link itself is gone.
        QVERIFY(!QFileInfo(link).exists() && !QFileInfo(link).isSymLink());
        QCOMPARE(read_all(tmp.filePath(QStringLiteral("precious/keep.txt"))), QByteArray("keep"));

        // The same call on a real folder has to delete it with its contents.
        put(tmp.filePath(QStringLiteral("out/Sarvio_pack/icons/x.png")), "x");
        exportpack::remove_pack_folder(tmp.filePath(QStringLiteral("out/Sarvio_pack")));
        QVERIFY(!QFileInfo::exists(tmp.filePath(QStringLiteral("out/Sarvio_pack"))));
    }

    // The title is titolo, or title when titolo is empty, without blanks at the ends. If neither
    // leaves any text, or there is no meta, the file's name without .json is used.
    void pack_title_data()
    {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("title");
        QTest::newRow("titolo") << QByteArray(R"({"meta": {"titolo": " Giro del Lago "}})") << "Giro del Lago";
        QTest::newRow("title") << QByteArray(R"({"meta": {"titolo": "", "title": "X"}})") << "X";
        QTest::newRow("blank") << QByteArray(R"({"meta": {"titolo": "  "}})") << "Il giro";
        QTest::newRow("no meta") << QByteArray(R"({"notes": []})") << "Il giro";
    }
    void pack_title()
    {
        QFETCH(QByteArray, doc);
        QFETCH(QString, title);
        QCOMPARE(exportpack::pack_title(Json::parse(doc.toStdString()), QStringLiteral("/r/Il giro.json")), title);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included here as well; without
// it the meta-object has no definition and the program does not link.
QTEST_MAIN(TestExportPack)
#include "tst_export_pack.moc"
