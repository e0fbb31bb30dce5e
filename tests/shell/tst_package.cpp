// The Debian package: built with CPack from this build, unpacked into a folder of its own, and
// run from there as an installed program (the program folder found from the executable).
#include "support/files.h"
#include "support/run_program.h"

#include <QDir>
#include <QPdfDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>
#include <zip.h>

namespace {

// Builds the Debian package with CPack, unpacks it into a temporary folder and tests the result
// without installing it. initTestCase does the building and unpacking once and leaves the paths of
// the package and the tree in members; the tests read the control fields, look for the installed
// files and start the unpacked program. Outside tools go through a helper that returns an exit
// code and the merged output, where a status of -1 means no normal exit, and a second helper lists
// the names in a zip.
struct Ran {
    int status = -1;
    QString out;
};

// Blocks until the tool ends, at most 10 s to start and 240 s to finish. A tool that isn't found,
// crashes or runs out of time leaves status at -1, so a check for 0 covers these cases as well as
// a failing exit code.
Ran run(const QString &tool, const QStringList &args, const QString &work_dir = QString())
{
    QProcess p;
    p.setWorkingDirectory(work_dir);
    // Error text lands in `out` with the normal output, so a failed check can print the tool's own
    // message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStandardPaths::findExecutable(tool), args);
    Ran r;
    if (p.waitForStarted(10000) && p.waitForFinished(240000) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.out = QString::fromLocal8Bit(p.readAll());
    return r;
}

// An archive that can't be opened gives an empty list, which the caller sees as missing names.
QStringList zip_names(const QString &path)
{
    QStringList names;
    int err = 0;
    if (zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err)) {
        for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
            names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), 0));
        zip_close(z);
    }
    return names;
}

} // namespace

class TstPackage : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Set by initTestCase and only read afterwards; Qt Test runs none of the tests when
    // initTestCase fails, so they can rely on both.
    QString deb, root;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        for (const char *tool : {"cpack", "dpkg-deb", "dpkg-shlibdeps"})
            QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                     qPrintable(QStringLiteral("%1 is missing: scripts/setup installs it").arg(tool)));
        const Ran made = run(QStringLiteral("cpack"),
                             {"-G", "DEB", "-B", dir.filePath("deb"), "--config", QV_BUILD_DIR "/CPackConfig.cmake"},
                             QStringLiteral(QV_BUILD_DIR));
        QVERIFY2(made.status == 0, qPrintable(made.out));
        // The last wildcard stands for the architecture. Exactly one match is required before
        // front() is taken, and a package of another version doesn't match.
        const QStringList debs = QDir(dir.filePath("deb")).entryList({"quorvel_" QV_EXPECTED_VERSION "_*.deb"}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        deb = dir.filePath("deb/" + debs.front());
        root = dir.filePath("root");
        // -x only extracts the files: no package is registered, no maintainer script runs and no
        // root rights are needed.
        const Ran unpacked = run(QStringLiteral("dpkg-deb"), {"-x", deb, root});
        QVERIFY2(unpacked.status == 0, qPrintable(unpacked.out));
    }

    void the_control_file_names_the_web_engine()
    {
        const Ran depends = run(QStringLiteral("dpkg-deb"), {"-f", deb, "Depends"});
        QCOMPARE(depends.status, 0);
        QStringList names;
        // Keeps the bare package name of each entry: " libzip4 (>= 1.7)" is trimmed, then cut at
        // the first space to "libzip4". Version bounds can thus change without breaking the test.
        for (const QString &d : depends.out.split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << d.trimmed().section(QLatin1Char(' '), 0, 0);
        // From the libraries the program links (dpkg-shlibdeps) ...
        for (const char *lib : {"libqt6webenginewidgets6", "libqt6webenginecore6", "libqt6widgets6", "libzip4"})
            QVERIFY2(names.contains(QString::fromLatin1(lib)), qPrintable(lib + (": " + depends.out)));
        // ... and what the engine needs at run time besides them.
        for (const char *pkg : {"libqt6webenginecore6-bin", "libqt6webengine6-data"})
            QVERIFY2(names.contains(QString::fromLatin1(pkg)), qPrintable(pkg + (": " + depends.out)));
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {"-f", deb, "Version"}).out.trimmed(), QStringLiteral(QV_EXPECTED_VERSION));
    }

    void the_tree_is_laid_out_for_the_desktop_data()
    {
        QTest::addColumn<QString>("file");
        // Each path is also its row's name, so a missing file is reported by itself and the other
        // rows still run.
        for (const char *f : {"usr/bin/quorvel", "usr/share/quorvel/mappa.html", "usr/share/quorvel/stage_layers.js",
                              "usr/share/quorvel/toolbar_buttons.json",
                              "usr/share/quorvel/maplibre-gl@4.7.1/dist/maplibre-gl.js", "usr/share/quorvel/Help.pdf",
                              "usr/share/quorvel/Icons/BOTTONI/cap_push_button_on.png",
                              "usr/share/quorvel/samples/anello_erg.json", "usr/share/applications/com.telvik.Quorvel.desktop",
                              "usr/share/metainfo/com.telvik.Quorvel.metainfo.xml",
                              "usr/share/icons/hicolor/scalable/apps/quorvel.svg",
                              "usr/share/icons/hicolor/256x256/apps/quorvel.png"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }

    void the_tree_is_laid_out_for_the_desktop()
    {
        QFETCH(QString, file);
        QVERIFY2(QFileInfo(root + "/" + file).isFile(), qPrintable(file));
        // The executable alone is in bin/.
        QCOMPARE(QDir(root + "/usr/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"quorvel"});
    }

    void the_unpacked_program_runs()
    {
        const QString exe = root + "/usr/bin/quorvel";
        const QString sample = root + "/usr/share/quorvel/samples/anello_erg.json";
        const ProgramRun version = run_program(exe, {"--version"}, dir.path(), dir.filePath("config"));
        QCOMPARE(version.status, 0);
        QCOMPARE(version.out, QByteArray("Quorvel " QV_EXPECTED_VERSION "\n"));

        const ProgramRun pdf = run_program(exe, {"--export-pdf", sample, dir.filePath("stage.pdf")}, dir.path(),
                                           dir.filePath("config"));
        QVERIFY2(pdf.finished && pdf.status == 0, pdf.err.constData());
        QPdfDocument doc;
        // Loading the file and counting its pages shows that the export is a readable PDF, which
        // an exit code of 0 alone would not.
        QCOMPARE(doc.load(dir.filePath("stage.pdf")), QPdfDocument::Error::None);
        QVERIFY(doc.pageCount() >= 1);

        // The icons of the pack come from the program folder: found only when the program
        // found share/quorvel from where it lies.
        const ProgramRun pack = run_program(exe, {"--export-pack", sample, dir.filePath("stage.zip")}, dir.path(),
                                            dir.filePath("config"));
        QVERIFY2(pack.finished && pack.status == 0, pack.err.constData());
        const auto rb = nlohmann::json::parse(read_all(sample).toStdString());
        // Icon names are lower-cased before the lookup: "Cap.PNG" in the sample is expected as
        // "Sarvio_pack/icons/cap.png".
        QStringList wanted;
        for (const auto &note : rb["notes"])
            for (const auto &icon : note["icons"])
                wanted << QStringLiteral("Sarvio_pack/icons/") + QString::fromStdString(icon["name"].get<std::string>()).toLower();
        // With no icons in the sample the loop below would check nothing and still pass.
        QVERIFY(!wanted.isEmpty());
        const QStringList names = zip_names(dir.filePath("stage.zip"));
        for (const QString &w : wanted)
            QVERIFY2(names.contains(w), qPrintable(w + " not in " + names.join(", ")));
    }
};

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
