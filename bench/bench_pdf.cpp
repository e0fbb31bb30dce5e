// Times the PDF roadbook of a 100-note roadbook (or as many as asked) on A4 portrait, with the
// real progress dialog, and reports the file size.
// Usage: bench_pdf [notes] [output.pdf]
#include "shell/main_window.h"
#include "tests/support/documents.h"
#include "tests/support/fake_seams.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    isolate_user_settings();
    const int notes = argc > 1 ? std::max(2, atoi(argv[1])) : 100;
    QTemporaryDir tmp;
    const QString path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : tmp.filePath("bench.pdf");

    FakeSeams fakes;
    fakes.prompter->on_print = [](QPrinter *p) {
        p->setPageSize(QPageSize(QPageSize::A4));
        p->setPageOrientation(QPageLayout::Portrait);
        return true;
    };
    fakes.prompter->files.push_back(path);
    fakes.progress.reset();  // the real dialog, shown once the work has lasted
    MainWindow w(fakes.seams(QCoreApplication::applicationDirPath() + "/../bin"));
    w.resize(1400, 900);
    w.show();

    // Four track points from one note to the next; the first and the last point are notes.
    const int per_note = 4;
    const int points = (notes - 1) * per_note + 1;
    TrackStore db;
    for (int i = 0; i < points; ++i) {
        auto p = std::make_shared<TrackPoint>();
        p->indice = i;
        p->lat_trackpoint = 45.0 + i * 0.0007;
        p->lon_trackpoint = 7.0 + (i % 7) * 0.0004;
        if (i % per_note == 0) {
            p->waypoint_nota = i / per_note + 1;
            p->waypoint = p->waypoint_nota;
            p->testo = QStringLiteral("Bivio a destra, seguire la pista %1").arg(i / per_note + 1);
        }
        db.push_back(p);
    }
    documents::open(w, std::move(db), QStringLiteral("Giro delle Langhe"), QString());
    QCoreApplication::processEvents();
    const size_t rows = w._iter_note_widgets().size();

    QElapsedTimer t;
    t.start();
    w.crea_pdf();
    const qint64 ms = t.elapsed();

    std::printf("rows %zu  time %.2f s  size %.1f MB  (%s)\n", rows, ms / 1000.0,
                QFileInfo(path).size() / 1e6, qPrintable(path));
    return QFileInfo(path).size() > 0 ? 0 : 1;
}
