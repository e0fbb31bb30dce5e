// The program folder found from the executable's folder, in the build tree and installed.
#include "app/config.h"
#include "support/files.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Builds small folder trees and checks which folder is taken as the program's: the executable's
// own if mappa.html is there or is found nowhere, share/quorvel when the page is only there, and
// the folder named by the environment variable above these.
class TstProgramDir : public QObject {
    Q_OBJECT

private slots:
    void found_from_the_executable_data()
    {
        QTest::addColumn<QStringList>("pages");   // where mappa.html is, under the root
        QTest::addColumn<QString>("expected");    // under the root
        QTest::newRow("build tree: beside the executable") << QStringList{"bin"} << "bin";
        QTest::newRow("installed: share/quorvel") << QStringList{"share/quorvel"} << "share/quorvel";
        QTest::newRow("both: the executable's folder first") << QStringList{"bin", "share/quorvel"} << "bin";
        QTest::newRow("neither: the executable's folder") << QStringList{} << "bin";
        QTest::newRow("another program's share folder is not ours") << QStringList{"share/other"} << "bin";
    }

    void found_from_the_executable()
    {
        QFETCH(QStringList, pages);
        QFETCH(QString, expected);
        QTemporaryDir root;
        // Made for every row, since the canonical path of a missing folder is empty and could not
        // be compared. Canonical paths also even out links and dots in the temporary folder's
        // name.
        QVERIFY(QDir().mkpath(root.filePath("bin")));
        for (const QString &p : pages)
            put(root.filePath(p + "/mappa.html"), "<html></html>");
        const QString got = default_program_dir(root.filePath("bin"));
        QCOMPARE(QFileInfo(got).canonicalFilePath(), QFileInfo(root.filePath(expected)).canonicalFilePath());
    }

    void a_folder_named_by_the_variable_wins()
    {
        QTemporaryDir elsewhere;
        qputenv("QUORVEL_PROGRAM_DIR", elsewhere.path().toUtf8());
        const AppConfig c = AppConfig::load();
        // Unset before the comparison, because a failed QCOMPARE returns at once and would leave
        // the variable set for the rest of the process.
        qunsetenv("QUORVEL_PROGRAM_DIR");
        QCOMPARE(c.program_dir, elsewhere.path());
    }
};

QTEST_GUILESS_MAIN(TstProgramDir)
#include "tst_program_dir.moc"
