// The program's command line from a shell: help and version, the batch exports with good and
// bad files, what they print and the files they leave; and the sheet sizes the PDF export takes.
#include "notes/metrics.h"
#include "notes/roadbook_file.h"
#include "shell/command_line.h"
#include "support/files.h"
#include "support/run_program.h"
#include "support/track_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QSettings>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <zip.h>

namespace {

// EXE and SAMPLE come from a build-time macro, so the tests run the program just built, whatever
// folder they start in.
const QString EXE = QStringLiteral(QV_PROGRAM_DIR "/quorvel");
const QString SAMPLE = QStringLiteral(QV_PROGRAM_DIR "/samples/anello_erg.json");
// Planted where a command would write. It is not a PDF, a GPX or a zip, so a row that then reads
// one of those has proved the file was replaced.
const QByteArray OLD = "an older file of that name\n";

// The system's own wording for an errno, asked for at run time because it changes with the C
// library and the locale.
QString os_text(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// Notes of a roadbook as its JSON holds them: entries with a number.
int numbered_notes(const QByteArray &json)
{
    // parse() throws on empty or malformed text, so a bad file ends the test instead of counting
    // as 0 notes. The document is const, where operator[] cannot add a missing key: "notes" must
    // be there.
    const auto doc = nlohmann::json::parse(json.toStdString());
    int n = 0;
    for (const auto &note : doc["notes"])
        n += note.contains("num") && !note["num"].is_null() ? 1 : 0;
    return n;
}

// A roadbook of 301 points 10 m apart along a meridian, with notes at the metres given, each
// with its stage data (JSON text, "" for none) and icon.
QByteArray meridian_roadbook(const std::vector<std::tuple<int, const char *, const char *>> &notes)
{
    // Indices of the points that carry a note. Points are 10 m apart, so 1200 m is point 120 and
    // 3000 m is point 300, the last one. The metres must be multiples of 10 from 0 to 3000, or the
    // division drops the remainder and the index is wrong.
    std::vector<int> at;
    for (const auto &n : notes)
        at.push_back(std::get<0>(n) / 10);
    // Going north by 10 m adds 10 / 6371000 radians of latitude, about 0.00009 degrees. The
    // longitude stays at 7, so the distance depends on the latitude alone.
    TrackStore db = fixtures::track(301, at, [](int i) {
        return gpx::LatLon{45.0 + i * 10.0 / 6371000.0 * (180.0 / M_PI), 7.0};
    });
    // Stage data and icons are added before the metrics and the document are made, because both
    // are computed from db as it stands at that moment.
    for (const auto &[m, stage, icon] : notes) {
        TrackPoint &p = *db[size_t(m / 10)];
        if (*stage)
            p.stage = Json::parse(stage);
        if (*icon)
            p.icone.push_back(Json{{"file", std::string("icons/") + icon}, {"pos", {0.0, 0.0}}, {"size", 28}});
    }
    // Built by the program's own writer, so the text follows the format that the program reads.
    const Json doc = roadbook::build_document(db, metrics::compute_waypoint_metrics(db), QStringLiteral("Prova"));
    return QByteArray::fromStdString(roadbook::to_text(doc, "\n"));
}

// A sheet in PDF points from its millimetres.
QSizeF points(double w_mm, double h_mm) { return {w_mm / 25.4 * 72.0, h_mm / 25.4 * 72.0}; }

// Appends the names of all entries to names, which must not be null, and returns the bytes of the
// one called name. The result is empty when the archive does not open or has no such entry.
QByteArray zip_entry(const QString &path, const char *name, QStringList *names)
{
    int err = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    // With no archive open there is nothing to close, and names stays as it was.
    if (!z)
        return {};
    // Folders stored as entries are listed too, with their closing slash; runs() looks for one of
    // them.
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        *names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
    QByteArray bytes;
    zip_stat_t st;
    // The size is needed before reading, since zip_fread fills a buffer that the caller has
    // already sized.
    if (zip_stat(z, name, 0, &st) == 0) {
        if (zip_file_t *f = zip_fopen(z, name, 0)) {
            bytes.resize(qsizetype(st.size));
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
    }
    // The entry is closed before its archive, and bytes is a copy of its own, so it outlives both.
    zip_close(z);
    return bytes;
}

} // namespace

// Most tests come in pairs: a _data function fills a table, and the function of the same name runs
// once per row. They start the built program as a separate process and judge it by its exit
// status, its two output streams and the files left in the out folder. The temporary folder holds
// the input roadbooks, the settings and that out folder, which init() empties between rows. Only
// page_sizes() calls the program's code directly.
class TstCommandLine : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Settings folder given to the program on every run, so the user's own settings play no part.
    // It is empty until initTestCase() sets it, and set_language() writes into it.
    QString config_home;

    // Only joins the names; it neither creates the file nor checks that it exists.
    QString path(const QString &name) const { return dir.filePath(name); }

    // Tokens of the table's command lines: the roadbooks and the places to write.
    QStringList expand(const QStringList &args) const
    {
        // Tokens are replaced inside an argument, so "%OUT/stage.pdf" becomes the out folder
        // followed by "/stage.pdf". Arguments without a token pass unchanged.
        QStringList out;
        for (QString a : args) {
            a.replace(QLatin1String("%GOOD"), path(QStringLiteral("good.json")));
            a.replace(QLatin1String("%BROKEN"), path(QStringLiteral("broken.json")));
            a.replace(QLatin1String("%EMPTY"), path(QStringLiteral("no_track.json")));
            // Never written by a test, so opening it fails with ENOENT.
            a.replace(QLatin1String("%MISSING"), path(QStringLiteral("missing.json")));
            // No test creates this folder: writing into it must fail, and the program must not
            // make it.
            a.replace(QLatin1String("%NODIR"), path(QStringLiteral("no/such/folder")));
            a.replace(QLatin1String("%OUT"), path(QStringLiteral("out")));
            out << a;
        }
        return out;
    }

    // Writes the interface language where the program will look for it at its next start. An empty
    // lang removes the key, which leaves the program to its default; the rows with no language
    // expect English messages such as "Error opening roadbook".
    void set_language(const QString &lang)
    {
        // The path and the INI format are those QSettings uses on Unix for an organisation and an
        // application name. With another path the program would not see the language.
        QSettings s(config_home + QStringLiteral("/Telvik/Quorvel.conf"), QSettings::IniFormat);
        if (lang.isEmpty())
            s.remove(QStringLiteral("lang"));
        else
            s.setValue(QStringLiteral("lang"), lang);
        // The reader is another process, so the change has to be on disk before the program
        // starts.
        s.sync();
    }

private slots:
    // Runs once, before any table is filled, so the _data functions can already use path().
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        // Without this, a program that was not built would show up as a failure in row after row.
        QVERIFY2(QFileInfo(EXE).isExecutable(), qPrintable(EXE));
        config_home = path(QStringLiteral("config"));
        QDir().mkpath(config_home);
        // The commands get this copy. The shipped sample is read only to count the notes expected
        // in an export.
        QVERIFY(QFile::copy(SAMPLE, path(QStringLiteral("good.json"))));
        // Cut off inside the notes array, so it fails as JSON.
        put(path(QStringLiteral("broken.json")), "{\"meta\": {\"titolo\": \"x\"}, \"notes\": [");
        // Valid JSON with an empty track: it gets past the parser and must be refused for its
        // content, with another message than the broken file.
        put(path(QStringLiteral("no_track.json")), "{\"meta\": {}, \"notes\": [], \"track\": []}");
    }

    // Qt Test calls this before each row of a table as well as before each plain test.
    void init()
    {
        // Nothing of one case reaches the next.
        QDir out(path(QStringLiteral("out")));
        // The folder is removed whole and made again, so hidden files go too. runs() and checks()
        // compare its full listing, and a leftover would fail the next row.
        out.removeRecursively();
        QVERIFY(QDir().mkpath(out.path()));
        // exports_start_no_web_engine() sets no language itself and relies on this reset.
        set_language(QString());
    }

    void runs_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("said");      // pieces of the stdout (status 0) or of the one stderr line
        QTest::addColumn<QString>("target");        // the file the command names, in %OUT
        // With "none" nothing is planted and the folder must end empty. With "old" the planted
        // file must survive byte for byte. The other values name what must have replaced it: "pdf"
        // has A4 pages, "roll" pages of 145 x 297 mm. Successful exports therefore always
        // overwrite an older file.
        QTest::addColumn<QString>("kept");          // "none", "old", "pdf", "roll", "gpx", "zip"
        const QString enoent = os_text(ENOENT);

        QTest::newRow("help") << QStringList{"--help"} << "" << 0
                              << QStringList{"--export-pdf", "--export-openrally", "--export-pack", "--page", "--version",
                                             "--check"}
                              << "" << "none";
        // One piece is the option, which stays as it is, and the other is translated text, so the
        // row fails if the language setting is not read.
        QTest::newRow("help in Spanish") << QStringList{"--help"} << "es" << 0
                                         << QStringList{"--export-pdf", "sin ventana"} << "" << "none";
        QTest::newRow("version") << QStringList{"--version"} << "" << 0
                                 << QStringList{QStringLiteral("Quorvel " QV_EXPECTED_VERSION "\n")} << "" << "none";

        QTest::newRow("pdf") << QStringList{"--export-pdf", "%GOOD", "%OUT/stage.pdf"} << "" << 0 << QStringList{}
                             << "stage.pdf" << "pdf";
        // The toolkit's own options are the toolkit's, wherever they stand.
        QTest::newRow("version among the toolkit's options")
            << QStringList{"-style", "fusion", "--version", "-reverse", "--webEngineArgs", "--disable-gpu"} << "" << 0
            << QStringList{QStringLiteral("Quorvel " QV_EXPECTED_VERSION "\n")} << "" << "none";
        // "-platform" takes the next argument as its value, while "-stylesheet=x.qss" carries its
        // own and stands between the two file names. Both must be gone before the roadbook and the
        // output are counted.
        QTest::newRow("pdf with a platform named")
            << QStringList{"-platform", "offscreen", "--export-pdf", "%GOOD", "-stylesheet=x.qss", "%OUT/stage.pdf"} << ""
            << 0 << QStringList{} << "stage.pdf" << "pdf";
        // After "--" the word is a file name, here the output. The complaint about its missing
        // suffix proves that it was not swallowed as the toolkit's option.
        QTest::newRow("a file named like an option after --")
            << QStringList{"--export-pdf", "--", "%GOOD", "-style"} << "" << 2
            << QStringList{"-style: ", ".pdf"} << "" << "none";
        // Also covers --page given before the export, and a suffix in capitals, which is accepted
        // and kept in the file's name.
        QTest::newRow("pdf on the roll, old file replaced")
            << QStringList{"--page", "145x297", "--export-pdf", "%GOOD", "%OUT/roll.PDF"} << "" << 0 << QStringList{}
            << "roll.PDF" << "roll";
        QTest::newRow("openrally") << QStringList{"--export-openrally", "%GOOD", "%OUT/stage.gpx"} << "" << 0
                                   << QStringList{} << "stage.gpx" << "gpx";
        QTest::newRow("pack") << QStringList{"--export-pack", "%GOOD", "%OUT/stage.zip"} << "" << 0 << QStringList{}
                              << "stage.zip" << "zip";

        // Six failures for each of the three exports, 18 rows in all. The commands differ only in
        // the option and the suffix, and must fail in the same way.
        for (const auto &[option, suffix] : std::vector<std::pair<QString, QString>>{
                 {"--export-pdf", ".pdf"}, {"--export-openrally", ".gpx"}, {"--export-pack", ".zip"}}) {
            // target is the bare name for the table's column, out the same file as the command
            // line names it.
            const QString target = QStringLiteral("stage") + suffix;
            const QString out = QStringLiteral("%OUT/") + target;
            // The message must hold the file, what failed and the system's reason.
            QTest::addRow("%s missing input", qPrintable(option))
                << QStringList{option, "%MISSING", out} << "" << 2
                << QStringList{path("missing.json") + ": ", "Error opening roadbook", enoent} << target << "old";
            // No system reason is expected here: the file opens, and it is its text that cannot be
            // read.
            QTest::addRow("%s broken input", qPrintable(option))
                << QStringList{option, "%BROKEN", out} << "" << 2
                << QStringList{path("broken.json") + ": ", "Error opening roadbook"} << target << "old";
            QTest::addRow("%s roadbook without track", qPrintable(option))
                << QStringList{option, "%EMPTY", out} << "" << 2
                << QStringList{path("no_track.json") + ": ", "Roadbook senza traccia."} << target << "old";
            // The file named must be the output, since the roadbook is good. The target is empty
            // because nothing can be planted in a folder that does not exist.
            QTest::addRow("%s unwritable output", qPrintable(option))
                << QStringList{option, "%GOOD", "%NODIR/" + target} << "" << 2
                << QStringList{path("no/such/folder/") + target + ": ", enoent} << "" << "none";
            // The "3" is the number of file names given, which the message reports.
            QTest::addRow("%s extra argument", qPrintable(option))
                << QStringList{option, "%GOOD", out, "%OUT/more"} << "" << 2
                << QStringList{option, "3"} << target << "old";
            // The program must refuse the name rather than add the suffix: the folder has to stay
            // empty, without "stage" and without "stage.pdf".
            QTest::addRow("%s output without its suffix", qPrintable(option))
                << QStringList{option, "%GOOD", "%OUT/stage"} << "" << 2
                << QStringList{path("out/stage") + ": ", suffix} << "stage" << "none";
        }
        // Only the program's own words are translated; the system's reason is the same text as in
        // the other rows.
        QTest::newRow("unwritable output, Italian")
            << QStringList{"--export-pdf", "%GOOD", "%NODIR/x.pdf"} << "it" << 2
            << QStringList{"impossibile scrivere", enoent} << "" << "none";
        QTest::newRow("two exports at once")
            << QStringList{"--export-pdf", "--export-pack", "%GOOD", "%OUT/stage.pdf"} << "" << 2
            << QStringList{"one export at a time"} << "stage.pdf" << "old";
        // A sheet size means nothing to a pack, and must be refused rather than ignored.
        QTest::newRow("page without a pdf")
            << QStringList{"--page", "A5", "--export-pack", "%GOOD", "%OUT/stage.zip"} << "" << 2
            << QStringList{"--page"} << "stage.zip" << "old";
        // The message quotes the value as typed, so the user sees which argument was wrong.
        QTest::newRow("no such sheet")
            << QStringList{"--page", "145,5x297", "--export-pdf", "%GOOD", "%OUT/stage.pdf"} << "" << 2
            << QStringList{"'145,5x297'"} << "stage.pdf" << "old";
        QTest::newRow("unknown option") << QStringList{"--export-everything", "%GOOD"} << "" << 2
                                        << QStringList{"export-everything"} << "" << "none";
        // The file planted there is the input as well, and it is no roadbook. The expected message
        // can only come if the two names are compared before the file is read. It ends in .pdf so
        // that the suffix is not what gets refused.
        QTest::newRow("output is the input") << QStringList{"--export-pdf", "%OUT/same.pdf", "%OUT/same.pdf"} << ""
                                             << 2 << QStringList{"roadbook itself"} << "same.pdf" << "old";
    }

    void runs()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(int, status);
        QFETCH(QStringList, said);
        QFETCH(QString, target);
        QFETCH(QString, kept);
        set_language(lang);
        const QString target_path = target.isEmpty() ? QString() : path(QStringLiteral("out/") + target);
        // Where the command would write, an older file waits: a failure must leave it as it was.
        if (!target_path.isEmpty() && kept != QLatin1String("none"))
            put(target_path, OLD);

        const ProgramRun r = run_program(EXE, expand(args), path(QStringLiteral("out")), config_home);
        // Checked first, because the status of a program that did not end by itself says nothing.
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, status);
        // A success is silent on stderr, so that a script can take any text there as a problem.
        if (status == 0) {
            QVERIFY2(r.err.isEmpty(), r.err.constData());
            for (const QString &piece : said)
                QVERIFY2(QString::fromLocal8Bit(r.out).contains(piece), qPrintable(piece + " in " + r.out));
        } else {
            // A failure is exactly one line: it starts with the program's name, and its single
            // line break is the last character, so nothing can follow it.
            const QString err = QString::fromLocal8Bit(r.err);
            QVERIFY2(err.startsWith(QLatin1String("quorvel: ")), qPrintable(err));
            QCOMPARE(err.count(QLatin1Char('\n')), 1);
            QVERIFY(err.endsWith(QLatin1Char('\n')));
            for (const QString &piece : said)
                QVERIFY2(err.contains(piece), qPrintable(piece + " in " + err));
        }

        // What is left in the output folder: the file named, and nothing else.
        QStringList left = QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // No file to look into, so the row ends here.
        if (kept == QLatin1String("none")) {
            QVERIFY2(left.isEmpty(), qPrintable(left.join(", ")));
            return;
        }
        // Equal lists mean that no temporary or hidden file stays beside the export.
        QCOMPARE(left, QStringList{target});
        const QByteArray bytes = read_all(target_path);
        if (kept == QLatin1String("old")) {
            QCOMPARE(bytes, OLD);
        } else if (kept == QLatin1String("pdf") || kept == QLatin1String("roll")) {
            QPdfDocument pdf;
            QCOMPARE(pdf.load(target_path), QPdfDocument::Error::None);
            QVERIFY(pdf.pageCount() >= 1);
            // In points, A4 is 595.28 x 841.89 and the roll 411.02 x 841.89. The half point
            // allowed below accepts sizes written as whole points, such as 595 for 595.28, but
            // never one sheet in place of the other.
            const QSizeF want = kept == QLatin1String("pdf") ? points(210, 297) : points(145, 297);
            // All pages are measured, since a later one could fall back to another size.
            for (int i = 0; i < pdf.pageCount(); ++i) {
                QVERIFY(std::abs(pdf.pagePointSize(i).width() - want.width()) < 0.5);
                QVERIFY(std::abs(pdf.pagePointSize(i).height() - want.height()) < 0.5);
            }
        } else if (kept == QLatin1String("gpx")) {
            // atEnd() is also true after a parse error, so the loop ends on a damaged file and
            // hasError() has to be asked afterwards.
            QXmlStreamReader x(bytes);
            int wpt = 0;
            QString root;
            while (!x.atEnd())
                if (x.readNext() == QXmlStreamReader::StartElement) {
                    // The first element to start is the root.
                    if (root.isEmpty())
                        root = x.name().toString();
                    wpt += x.name() == QLatin1String("wpt") ? 1 : 0;
                }
            QVERIFY2(!x.hasError(), qPrintable(x.errorString()));
            QCOMPARE(root, QStringLiteral("gpx"));
            // One waypoint per numbered note: notes without a number are not counted on the
            // expected side.
            QCOMPARE(wpt, numbered_notes(read_all(SAMPLE)));
        } else if (kept == QLatin1String("zip")) {
            QStringList names;
            // This one call also fills names, so the check on the icons folder has to come after
            // it.
            const QByteArray rb = zip_entry(target_path, "Sarvio_pack/rb.json", &names);
            QVERIFY2(names.contains(QStringLiteral("Sarvio_pack/icons/")), qPrintable(names.join(", ")));
            QCOMPARE(numbered_notes(rb), numbered_notes(read_all(SAMPLE)));
        }
    }

    // One line per problem on standard output; 1 when any is an error, 0 for warnings alone or
    // none; a roadbook that cannot be read as the exports say it, with their status.
    void checks_data()
    {
        // An empty roadbook means that checks() writes no file at all.
        QTest::addColumn<QByteArray>("roadbook");  // empty: the file named does not exist
        QTest::addColumn<QStringList>("args");     // %RB: the roadbook
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QStringList>("err");      // pieces of the one stderr line

        // Three notes with two errors and a warning: note 2 names an icon that does not exist, the
        // DSS of note 1 has no ASS to close it, and note 3 comes 1200 - 1000 = 200 m after note 2,
        // under the 300 m limit.
        const QByteArray errors = meridian_roadbook({{0, R"({"dss": {}})", ""},
                                                     {1000, R"({"wpm": {"open": 800, "clear": 90}})", "nowhere.png"},
                                                     {1200, "", ""}});
        QTest::newRow("errors and a warning") << errors << QStringList{"--check", "%RB"} << "" << 1
            << "note 2: icon-missing: Icon file not found: nowhere.png\n"
               "note 3: ass-count: The roadbook has no ASS (finish of the selective section).\n"
               "note 3: short-gap: Only 200 m after note 2 (less than 300 m).\n"
            << QStringList{};
        // The note numbers' order and the identifiers such as "short-gap" stay the same in all
        // languages; only the sentence after them is translated.
        QTest::newRow("in the interface's language") << errors << QStringList{"--check", "%RB"} << "es" << 1
            << "note 2: icon-missing: Archivo del icono no encontrado: nowhere.png\n"
               "note 3: ass-count: El roadbook no tiene ASS (fin del sector selectivo).\n"
               "note 3: short-gap: Solo 200 m despu\u00e9s de la nota 2 (menos de 300 m).\n"
            << QStringList{};
        // Gaps of 250 m and 2750 m: only the first is short. With no DSS at all, the missing ASS
        // is not reported.
        QTest::newRow("a warning only") << meridian_roadbook({{0, "", ""}, {250, "", ""}, {3000, "", ""}})
                                        << QStringList{"--check", "%RB"} << "" << 0
                                        << "note 2: short-gap: Only 250 m after note 1 (less than 300 m).\n"
                                        << QStringList{};
        // Both gaps are 1500 m, and DSS and DZ are each closed by the last note, so the output
        // must be empty.
        QTest::newRow("nothing wrong")
            << meridian_roadbook({{0, R"({"dss": {}})", ""}, {1500, R"({"dz": {}, "speed": 40})", ""},
                                  {3000, R"({"fz": {}, "ass": {}})", ""}})
            << QStringList{"--check", "%RB"} << "" << 0 << "" << QStringList{};
        QTest::newRow("no such file") << QByteArray() << QStringList{"--check", "%RB"} << "" << 2 << ""
                                      << QStringList{path("rb.json") + ": ", "Error opening roadbook", os_text(ENOENT)};
        QTest::newRow("not a roadbook") << QByteArray("{\"notes\": [") << QStringList{"--check", "%RB"} << "" << 2
                                        << "" << QStringList{path("rb.json") + ": ", "Error opening roadbook"};
        // The roadbook is the one with errors, but the status is 2 and not 1: the command line is
        // refused before anything is checked.
        QTest::newRow("with an export") << errors << QStringList{"--check", "%RB", "--export-pdf", "%RB", "x.pdf"} << ""
                                        << 2 << "" << QStringList{"--check takes one roadbook"};
        QTest::newRow("two roadbooks") << errors << QStringList{"--check", "%RB", "%RB"} << "" << 2 << ""
                                       << QStringList{"--check takes one roadbook"};
    }

    void checks()
    {
        QFETCH(QByteArray, roadbook);
        QFETCH(QStringList, args);
        QFETCH(QString, lang);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QStringList, err);
        set_language(lang);
        const QString rb = path(QStringLiteral("rb.json"));
        // This file lies beside the out folder, where init() does not clean. Left from the row
        // before, it would give "no such file" a roadbook to read.
        QFile::remove(rb);
        if (!roadbook.isEmpty())
            put(rb, roadbook);
        // %RB belongs to this table alone; expand() then handles the tokens shared with the other
        // tables.
        for (QString &a : args)
            a.replace(QLatin1String("%RB"), rb);

        const ProgramRun r = run_program(EXE, expand(args), path(QStringLiteral("out")), config_home);
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, status);
        // (The window of an export names its icon tabs on standard output as it loads them.)
        if (args.front() == QLatin1String("--check"))
            QCOMPARE(QString::fromUtf8(r.out), out);
        if (err.isEmpty()) {
            QVERIFY2(r.err.isEmpty(), r.err.constData());
        } else {
            const QString e = QString::fromLocal8Bit(r.err);
            QVERIFY2(e.startsWith(QLatin1String("quorvel: ")) && e.count(QLatin1Char('\n')) == 1, qPrintable(e));
            for (const QString &piece : err)
                QVERIFY2(e.contains(piece), qPrintable(piece + " in " + e));
        }
        // A check writes nothing, and a refused export leaves no file either.
        QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    // The window's export asks before it writes a roadbook with errors. A script asked for the
    // file and gets it, as before the checks, with one line saying how many errors there are.
    void openrally_export_of_a_roadbook_with_errors()
    {
        set_language(QString());
        const QString rb = path(QStringLiteral("rb.json"));
        QFile::remove(rb);
        put(rb, meridian_roadbook({{0, R"({"dss": {}})", ""},
                                   {1000, R"({"wpm": {"open": 800, "clear": 90}})", "nowhere.png"},
                                   {1200, "", ""}}));
        const QString gpx = path(QStringLiteral("out/stage.gpx"));
        const ProgramRun r = run_program(EXE, {QStringLiteral("--export-openrally"), rb, gpx},
                                         path(QStringLiteral("out")), config_home);
        QVERIFY2(r.finished, r.err.constData());
        // Errors in the roadbook do not change the status of an export; status 1 for errors
        // belongs to --check.
        QCOMPARE(r.status, 0);
        QVERIFY(QFileInfo(gpx).isFile());
        // The whole of stderr is compared. The count is 2, for the missing icon and the missing
        // ASS: the 200 m gap is a warning and is left out.
        QCOMPARE(QString::fromLocal8Bit(r.err),
                 QStringLiteral("quorvel: %1: exported, but the check found 2 errors (quorvel --check lists them)\n").arg(rb));
        QFile::remove(gpx);
    }

    // The exports draw with widgets but start no web engine: one that started would look for
    // its helper process, and end the program when it is not where it is said to be.
    void exports_start_no_web_engine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("pdf") << QStringList{"--export-pdf", "%GOOD", "%OUT/stage.pdf"};
        QTest::newRow("openrally") << QStringList{"--export-openrally", "%GOOD", "%OUT/stage.gpx"};
        QTest::newRow("pack") << QStringList{"--export-pack", "%GOOD", "%OUT/stage.zip"};
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("version") << QStringList{"--version"};
    }

    void exports_start_no_web_engine()
    {
        QFETCH(QStringList, args);
        // The variable tells the web engine where its helper is, and names a file that does not
        // exist. An engine started by mistake would show in the status or on stderr, both checked
        // below.
        const ProgramRun r = run_program(EXE, expand(args), path(QStringLiteral("out")), config_home,
                                         {QStringLiteral("QTWEBENGINEPROCESS_PATH=") + path(QStringLiteral("no/QtWebEngineProcess"))});
        QVERIFY2(r.finished, r.err.constData());
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.isEmpty(), r.err.constData());
    }

    void page_sizes_data()
    {
        QTest::addColumn<QString>("text");
        // A width of 0 tells page_sizes() to expect a refusal.
        QTest::addColumn<double>("w_mm");   // 0: no sheet
        QTest::addColumn<double>("h_mm");
        QTest::newRow("A4") << "A4" << 210.0 << 297.0;
        QTest::newRow("a5 in lower case") << "a5" << 148.0 << 210.0;
        QTest::newRow("Letter") << "LETTER" << 215.9 << 279.4;
        QTest::newRow("the 145 mm roll") << "145x297" << 145.0 << 297.0;
        // A capital X separates the sides as well as a small one.
        QTest::newRow("decimals with a point") << "145.5X300.25" << 145.5 << 300.25;
        QTest::newRow("a comma is no decimal point") << "145,5x297" << 0.0 << 0.0;
        QTest::newRow("one side") << "145" << 0.0 << 0.0;
        QTest::newRow("three sides") << "145x297x10" << 0.0 << 0.0;
        QTest::newRow("negative") << "-145x297" << 0.0 << 0.0;
        // A plain number parser would read 1e2 as 100 and accept the sheet.
        QTest::newRow("exponent") << "1e2x297" << 0.0 << 0.0;
        QTest::newRow("too small") << "10x297" << 0.0 << 0.0;
        QTest::newRow("too large") << "145x5000" << 0.0 << 0.0;
        QTest::newRow("A3 is not offered") << "A3" << 0.0 << 0.0;
        QTest::newRow("empty") << "" << 0.0 << 0.0;
    }

    void page_sizes()
    {
        QFETCH(QString, text);
        QFETCH(double, w_mm);
        QFETCH(double, h_mm);
        // Called in this process: the rows test how the text is read, without a run of the program
        // for each.
        const auto page = command_line::page_layout(text);
        QCOMPARE(page.has_value(), w_mm > 0);
        // For a refused text the test is complete, and page holds no layout to look at.
        if (!page)
            return;
        QCOMPARE(page->orientation(), QPageLayout::Portrait);
        const QSizeF mm = page->pageSize().size(QPageSize::Millimeter);
        // The 0.05 mm allows for rounding between units, yet still tells Letter's 215.9 mm from
        // 216.
        QVERIFY2(std::abs(mm.width() - w_mm) < 0.05 && std::abs(mm.height() - h_mm) < 0.05,
                 qPrintable(QStringLiteral("%1 x %2").arg(mm.width()).arg(mm.height())));
    }
};

// No GUI application is needed here, because the widgets that draw the exports live in the
// program's own process.
QTEST_GUILESS_MAIN(TstCommandLine)
#include "tst_command_line.moc"
