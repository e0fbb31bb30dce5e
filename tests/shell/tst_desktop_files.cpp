// The desktop entry, the AppStream metainfo and the icon, as the desktop's own validators and
// the applications menu read them.
#include "support/files.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

namespace {

// The packaging files are read from the source tree, not from an installed copy.
const QString PACKAGING = QStringLiteral(QV_SOURCE_DIR "/packaging");
// Base name of the desktop entry and of the metainfo file, and also the id that the metainfo must
// declare.
const QString APP_ID = QStringLiteral("com.telvik.Quorvel");

// key -> value of the [Desktop Entry] group, untranslated keys only.
std::map<QString, QString> desktop_entry(const QString &path)
{
    std::map<QString, QString> keys;
    bool in_group = false;
    // A line splits at its first "=", so a value may hold others: "Exec=quorvel %f" gives the key
    // "Exec" and the value "quorvel %f". If a key is repeated, the last one wins.
    for (const QByteArray &raw : read_all(path).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Any other group header turns collecting off, so keys of later groups cannot overwrite
        // those of the main one.
        if (line.startsWith(QLatin1Char('[')))
            in_group = line == QLatin1String("[Desktop Entry]");
        // Lines with no "=" or with nothing before it are skipped. A "[" in the key marks a
        // translation, as in "Name[it]".
        const int eq = line.indexOf(QLatin1Char('='));
        if (in_group && eq > 0 && !line.left(eq).contains(QLatin1Char('[')))
            keys[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return keys;
}

} // namespace

// The first test hands the files to external validators; the other two read them directly, for
// what a validator cannot know: the program's command, icon and version.
class TstDesktopFiles : public QObject {
    Q_OBJECT

private slots:
    void validators_pass_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("args");
        QTest::newRow("desktop entry") << "desktop-file-validate"
                                       << QStringList{PACKAGING + "/" + APP_ID + ".desktop"};
        // --no-net keeps the result independent of the network, and --no-color keeps colour codes
        // out of the lines searched below.
        QTest::newRow("metainfo") << "appstreamcli"
                                  << QStringList{"validate", "--no-net", "--no-color", PACKAGING + "/" + APP_ID + ".metainfo.xml"};
    }

    void validators_pass()
    {
        QFETCH(QString, tool);
        QFETCH(QStringList, args);
        const QString exe = QStandardPaths::findExecutable(tool);
        // A missing tool is a failure and not a skip, so the validation cannot drop out unnoticed.
        QVERIFY2(!exe.isEmpty(), qPrintable(tool + " is missing: scripts/setup installs it"));
        // In both rows the file to validate is the last argument.
        QVERIFY(QFileInfo(args.last()).isFile());
        QProcess p;
        p.start(exe, args);
        // Also false when the tool cannot be started.
        QVERIFY(p.waitForFinished(60000));
        // Both streams are joined, so a message is found wherever the tool prints it.
        const QString said = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        QVERIFY2(p.exitCode() == 0, qPrintable(said));
        // Warnings count as failures too; hints and pedantic notes do not.
        for (const QString &line : said.split(QLatin1Char('\n')))
            QVERIFY2(!line.contains(QLatin1String("error"), Qt::CaseInsensitive)
                         && !line.contains(QLatin1String("warning"), Qt::CaseInsensitive)
                         && !line.startsWith(QLatin1String("E:")) && !line.startsWith(QLatin1String("W:")),
                     qPrintable(line));
    }

    void the_entry_starts_the_program_on_a_track()
    {
        // Not const, because operator[] adds an empty value for a missing key: the comparison then
        // fails with a readable message.
        auto keys = desktop_entry(PACKAGING + "/" + APP_ID + ".desktop");
        QCOMPARE(keys["Type"], QStringLiteral("Application"));
        QCOMPARE(keys["Name"], QStringLiteral("Quorvel"));
        QVERIFY(!keys["Comment"].isEmpty());
        // %f stands for a single file, the one opened from the desktop.
        QCOMPARE(keys["Exec"], QStringLiteral("quorvel %f"));
        // The list is separated by semicolons and usually ends with one, hence the empty parts
        // skipped. The type must match a whole item.
        QVERIFY(keys["MimeType"].split(QLatin1Char(';'), Qt::SkipEmptyParts).contains(QStringLiteral("application/gpx+xml")));
        QVERIFY(!keys["Categories"].isEmpty());
        // The icon the entry names is the one installed in the hicolor theme, in both forms.
        QCOMPARE(keys["Icon"], QStringLiteral("quorvel"));
        QVERIFY(QFileInfo(PACKAGING + "/quorvel.svg").isFile());
        // This one is made by the build. If it is missing the image is null, and the size check
        // fails.
        const QImage png(QStringLiteral(QV_BUILD_DIR "/packaging/quorvel.png"));
        QCOMPARE(png.size(), QSize(256, 256));
        int drawn = 0;
        // Counts pixels that are neither fully transparent nor nearly white. More than 65536 / 20
        // = 3276 of them are needed, about 5 %, so a blank icon fails.
        for (int y = 0; y < png.height(); ++y)
            for (int x = 0; x < png.width(); ++x)
                drawn += qAlpha(png.pixel(x, y)) > 0 && qGray(png.pixel(x, y)) < 200 ? 1 : 0;
        QVERIFY2(drawn > 256 * 256 / 20, qPrintable(QString::number(drawn)));
    }

    void the_metainfo_names_the_entry_and_the_version()
    {
        QXmlStreamReader x(read_all(PACKAGING + "/" + APP_ID + ".metainfo.xml"));
        QString id, launchable, releases;
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            // Only the first release is kept, so the newest has to stand first in the file.
            if (x.name() == QLatin1String("id"))
                id = x.readElementText();
            else if (x.name() == QLatin1String("launchable"))
                launchable = x.readElementText();
            else if (x.name() == QLatin1String("release") && releases.isEmpty())
                releases = x.attributes().value(QLatin1String("version")).toString();
        }
        // The loop also stops at a parse error; asked first, this reports the damaged file rather
        // than an empty id.
        QVERIFY(!x.hasError());
        QCOMPARE(id, APP_ID);
        QCOMPARE(launchable, APP_ID + QStringLiteral(".desktop"));
        // The newest release is the version the program reports.
        QCOMPARE(releases, QStringLiteral(QV_EXPECTED_VERSION));
    }
};

QTEST_GUILESS_MAIN(TstDesktopFiles)
#include "tst_desktop_files.moc"
