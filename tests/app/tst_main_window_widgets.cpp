// The main window shell: menus, shortcuts, start states, menu enabling, status line, languages,
// layout sizes, the debug dump, the help guides and closing.
#include "shell/main_window.h"
#include "ui/diagram/diagram_tools.h"
#include "support/actions.h"
#include "support/documents.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QAction>
#include <QActionGroup>
#include <QShortcut>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QApplication>
#include <QMouseEvent>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

// A store of n points going north from (45, 7) whose waypoints sit at the given positions,
// numbered in order, without the number's second copy.
static TrackStore track(int n, const std::vector<int> &wps)
{
    // Point i lies at latitude 45 + i * 0.01: three points give 45.00, 45.01 and 45.02. The
    // longest track used here, 500 points, ends at 49.99, still a valid latitude.
    return fixtures::track(n, wps, [](int i) { return gpx::LatLon{45.0 + i * 0.01, 7.0}; },
                           fixtures::NumberCopy::without);
}

// Drives a real MainWindow whose outside contacts are replaced by FakeSeams. Tests act as the user
// would, through actions, clicks and events, then read the widgets or what the fakes recorded,
// such as prompts shown and files opened. init() and cleanup() run around each test function and
// each data row, so a test starts with a new window and new fakes. Stored settings are the
// exception: the language written by one test is still there for the next.
class TestMainWindow : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    // Declared after the fakes, so it is destroyed before them if it still exists when the test
    // object goes.
    std::unique_ptr<MainWindow> w;

    // Also called inside a test that needs another program folder. The fakes are replaced as well,
    // so prompt counts start again from zero.
    void make(const QString &program_dir = QString())
    {
        fakes = FakeSeams();
        w = std::make_unique<MainWindow>(fakes.seams(program_dir));
    }

private slots:
    // Runs once, ahead of the first init(), because the window already reads its language from the
    // settings when it is built.
    void initTestCase() { isolate_user_settings(); }
    void init() { make(); }
    void cleanup()
    {
        // Some tests end with an unsaved change, for example the cancel row of closing(); it is
        // cleared before the window is destroyed.
        if (w)
            w->document().mark_saved();
        w.reset();
    }

    void windowAndMenus()
    {
        // "[*]" is Qt's place for the modified mark. windowTitle() returns the title as it was
        // set, so the marker is part of the expected text.
        QCOMPARE(w->windowTitle(), QString("Quorvel[*]"));
        QCOMPARE(w->size(), QSize(1400, 900));
        QStringList titles;
        for (QAction *a : w->menuBar()->actions())
            titles << a->menu()->objectName() + a->text();
        QCOMPARE(w->menuBar()->actions().size(), 7);
        QCOMPARE(w->menuBar()->actions().at(0)->menu(), w->ui().menu_file);
        QCOMPARE(w->menuBar()->actions().at(6)->menu(), w->ui().menu_help);
        QCOMPARE(w->statusBar()->currentMessage(), QString("Pronto"));
        // The action is added to the window itself, so its shortcut does not depend on a menu
        // holding it.
        QVERIFY(w->actions().contains(w->ui().act_crea_pdf));
        // File menu: Open, Save, separator, Export, Exit.
        const auto file = w->ui().menu_file->actions();
        QCOMPARE(file.size(), 5);
        QVERIFY(file.at(2)->isSeparator());
        QCOMPARE(file.at(4), w->ui().act_exit);
    }

    void startStates()
    {
        // These change points or the track, and nothing is loaded yet.
        for (QAction *a : {w->ui().act_aggiungi_waypoint, w->ui().act_muovi_punto, w->ui().act_aggiungi_intermedio,
                           w->ui().act_aggiungi_su_linea, w->ui().act_wp_to_tp, w->ui().act_cancella_punto,
                           w->ui().act_riduci_punti_rdp, w->ui().act_inverti_gpx})
            QVERIFY2(!a->isEnabled(), qPrintable(a->text()));
        // PDF is on at this stage, while the "empty" row of enabling_data() expects it off once a
        // document without points has been opened.
        for (QAction *a : {w->ui().act_crea_pdf, w->ui().act_salva_gpx, w->ui().act_apri_roadbook,
                           w->ui().act_salva_roadbook, w->ui().act_esporta_digitale})
            QVERIFY2(a->isEnabled(), qPrintable(a->text()));
        QVERIFY(w->ui().act_toggle_etichetta->isCheckable());
        QVERIFY(w->ui().act_toggle_etichetta->isChecked());
        // Counts the checks without naming a language, so the test holds whichever language the
        // settings contain.
        int checked = 0;
        for (QAction *a : {w->ui().act_lang_it, w->ui().act_lang_es, w->ui().act_lang_en})
            checked += a->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
        QVERIFY(w->ui().lang_group->isExclusive());
    }

    void shortcuts_data()
    {
        QTest::addColumn<QString>("member");
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<int>("context");
        // The standard keys are resolved by Qt for the platform, so the test follows the system's
        // own Open, Save and Print bindings.
        QTest::newRow("open") << "act_apri_roadbook" << QKeySequence(QKeySequence::Open) << int(Qt::WindowShortcut);
        QTest::newRow("save") << "act_salva_roadbook" << QKeySequence(QKeySequence::Save) << int(Qt::WindowShortcut);
        QTest::newRow("export") << "act_esporta_digitale" << QKeySequence("Ctrl+D") << int(Qt::WindowShortcut);
        QTest::newRow("labels") << "act_toggle_etichetta" << QKeySequence("Ctrl+0") << int(Qt::WindowShortcut);
        // An application shortcut works while any window of the program is active; a window
        // shortcut needs the action's own window to be the active one. The PDF action is the other
        // one of this kind.
        QTest::newRow("outdoor") << "act_map_outdoor" << QKeySequence("Ctrl+1") << int(Qt::ApplicationShortcut);
        QTest::newRow("load") << "act_load_gpx" << QKeySequence("Ctrl+X") << int(Qt::WindowShortcut);
        QTest::newRow("reduce") << "act_riduci_punti_rdp" << QKeySequence("Ctrl+R") << int(Qt::WindowShortcut);
        QTest::newRow("invert") << "act_inverti_gpx" << QKeySequence("Ctrl+I") << int(Qt::WindowShortcut);
        QTest::newRow("gpx") << "act_salva_gpx" << QKeySequence("Ctrl+G") << int(Qt::WindowShortcut);
        QTest::newRow("W") << "act_aggiungi_waypoint" << QKeySequence("W") << int(Qt::WindowShortcut);
        QTest::newRow("M") << "act_muovi_punto" << QKeySequence("M") << int(Qt::WindowShortcut);
        QTest::newRow("A") << "act_aggiungi_intermedio" << QKeySequence("A") << int(Qt::WindowShortcut);
        QTest::newRow("L") << "act_aggiungi_su_linea" << QKeySequence("L") << int(Qt::WindowShortcut);
        QTest::newRow("T") << "act_wp_to_tp" << QKeySequence("T") << int(Qt::WindowShortcut);
        QTest::newRow("Del") << "act_cancella_punto" << QKeySequence("Del") << int(Qt::WindowShortcut);
        QTest::newRow("pdf") << "act_crea_pdf" << QKeySequence(QKeySequence::Print) << int(Qt::ApplicationShortcut);
    }
    void shortcuts()
    {
        QFETCH(QString, member);
        QFETCH(QKeySequence, keys);
        QFETCH(int, context);
        // The row holds the member's name as text and the helper finds the action by it, so
        // renaming an action in WindowUi means changing the row as well.
        QAction *a = action_named(*w, member);
        QCOMPARE(a->shortcut(), keys);
        QCOMPARE(int(a->shortcutContext()), context);
        // The dump has a bare QShortcut and no action, so it cannot be a row of the table.
        QVERIFY(w->ui().shortcut_dump);
        QCOMPARE(w->ui().shortcut_dump->key(), QKeySequence("Ctrl+5"));
    }

    void enabling_data()
    {
        QTest::addColumn<int>("points");
        QTest::addColumn<QList<int>>("waypoints");
        QTest::addColumn<bool>("modified");
        // invert, reduce, add wp, move, intermediate, on line, wp->tp, delete, pdf
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << 0 << QList<int>{} << false << "---------";
        // Read by position: invert is on and reduce off, the four adding and moving actions are
        // on, changing a waypoint to a track point and delete are off, PDF is on. Both points are
        // ends, so there is nothing to convert or delete.
        QTest::newRow("two points, two ends") << 2 << QList<int>{0, 1} << false << "X-XXXX--X";
        // The waypoint at 250 is not an end, so it can be turned into a track point; its presence
        // also switches invert off.
        QTest::newRow("500 points, three waypoints") << 500 << QList<int>{0, 250, 499} << false << "-XXXXXXXX";
        // The length would allow reducing, as the row above shows; the unsaved change alone turns
        // it off.
        QTest::newRow("modified disables reduce") << 500 << QList<int>{0, 499} << true << "X-XXXX-XX";
        // With a single point there is no line to insert on, so both insertions are off, and so
        // are invert and delete.
        QTest::newRow("one point") << 1 << QList<int>{0} << false << "--XX----X";
        // The smallest track here that can be reduced or have a point deleted: one point lies
        // between the ends.
        QTest::newRow("three points") << 3 << QList<int>{0, 2} << false << "XXXXXX-XX";
    }
    void enabling()
    {
        QFETCH(int, points);
        QFETCH(QList<int>, waypoints);
        QFETCH(bool, modified);
        QFETCH(QString, expected);
        // The window follows the document: a new one, then an unsaved change, reach the menus
        // through its signals.
        documents::open(*w, track(points, std::vector<int>(waypoints.begin(), waypoints.end())));
        // The change has to come after opening, since opening brings in a new document in its
        // saved state.
        if (modified)
            documents::modify(w->document());
        // One letter per action, in the order of the columns of "expected"; the list below and the
        // strings in the rows must be changed together.
        QString got;
        for (QAction *a : {w->ui().act_inverti_gpx, w->ui().act_riduci_punti_rdp, w->ui().act_aggiungi_waypoint,
                           w->ui().act_muovi_punto, w->ui().act_aggiungi_intermedio, w->ui().act_aggiungi_su_linea,
                           w->ui().act_wp_to_tp, w->ui().act_cancella_punto, w->ui().act_crea_pdf})
            got += a->isEnabled() ? 'X' : '-';
        QCOMPARE(got, expected);
        // Saving and loading GPX do not follow the document: they stay on in all rows, the empty
        // one included.
        QVERIFY(w->ui().act_salva_gpx->isEnabled());
        QVERIFY(w->ui().act_load_gpx->isEnabled());
    }

    void statusLine()
    {
        w->aggiorna_status("Caricata traccia GPX");
        // The first dash stands where the file name would be, as the second case with "giro"
        // shows; the other dashes are separators.
        QCOMPARE(w->statusBar()->currentMessage(),
                 QString::fromUtf8("\u2014 \u2014 0 punti \u2014 Caricata traccia GPX"));
        // Title and file name differ in case here, which shows that the status line takes the file
        // name.
        documents::open(*w, track(3, {0, 2}), "Giro", "giro");
        w->aggiorna_status("x");
        QCOMPARE(w->statusBar()->currentMessage(), QString::fromUtf8("giro \u2014 3 punti \u2014 x"));
    }

    void languages_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QStringList>("menus");
        QTest::addColumn<QString>("addWp");
        // The menu titles are listed from left to right, in the order of the menu bar.
        QTest::newRow("it") << "it" << QStringList{"File", "Mappa", "Traccia", "Edita punti", "Stampa PDF", "Lingue", "Aiuto"} << "Aggiungi waypoint";
        QTest::newRow("es") << "es" << QStringList{"Archivo", "Mapa", "Ruta", "Editar puntos", "Imprimir PDF", "Idiomas", "Ayuda"} << QString::fromUtf8("Añadir waypoint");
        QTest::newRow("en") << "en" << QStringList{"File", "Map", "Track", "Edit points", "Print PDF", "Languages", "Help"} << "Add waypoint";
    }
    void languages()
    {
        QFETCH(QString, lang);
        QFETCH(QStringList, menus);
        QFETCH(QString, addWp);
        // Through the menu action, as the user does it: the group keeps one check.
        QAction *act = lang == "it" ? w->ui().act_lang_it : lang == "es" ? w->ui().act_lang_es : w->ui().act_lang_en;
        act->trigger();
        QCOMPARE(w->current_lang(), lang);
        QVERIFY(act->isChecked());
        QStringList got;
        for (QAction *a : w->menuBar()->actions())
            got << a->text();
        // The whole list is compared, so a menu left untranslated or out of place fails the row.
        QCOMPARE(got, menus);
        QCOMPARE(w->ui().act_aggiungi_waypoint->text(), addWp);
        // The help entries keep the language of their guide whatever the interface language, so
        // these three lines are the same for all rows.
        QCOMPARE(w->ui().act_help_it->text(), QString("Apri guida (Italiano)"));
        QCOMPARE(w->ui().act_help_es->text(), QString::fromUtf8("Abrir guía (Español)"));
        QCOMPARE(w->ui().act_help_en->text(), QString("Open Help (English)"));
        QCOMPARE(w->ui().title_edit->placeholderText(), i18n::t(lang, "ui.title_placeholder"));
        // The choice is written at once, not when the window closes.
        QCOMPARE(QSettings("Telvik", "Quorvel").value("lang").toString(), lang);

        // A new window starts in the stored language.
        FakeSeams again;
        // A second set of fakes keeps this window apart from w, which is still alive; the settings
        // are what the two share.
        MainWindow w2(again.seams());
        QCOMPARE(w2.current_lang(), lang);
    }

    void unsupportedLanguageIgnored()
    {
        w->set_language("es");
        // The refused language must leave both the current one and the stored one as they were, so
        // Spanish is set first to have something to keep.
        w->set_language("fr");
        QCOMPARE(w->current_lang(), QString("es"));
        QCOMPARE(QSettings("Telvik", "Quorvel").value("lang").toString(), QString("es"));
    }

    void layoutSizes()
    {
        w->showMaximized();
        // Layouts give widgets their final sizes when the window is shown, so heights read earlier
        // could be wrong.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->ui().top_rb->height(), 234);
        QCOMPARE(w->ui().title_frame->height(), 45);
        QCOMPARE(w->ui().title_edit->objectName(), QString("titolo_roadbook"));
        QCOMPARE(w->ui().top_rb->objectName(), QString("TopRB"));
        QCOMPARE(w->ui().web->minimumWidth(), 220);
        QCOMPARE(w->ui().right->minimumWidth(), 602);
        // Compared with the constants of DiagramTools and not with numbers, so the bar and the
        // tabs can change height there without touching this test.
        QCOMPARE(w->ui().buttons_bar->height(), DiagramTools::H_BAR);
        QCOMPARE(w->ui().tabs->height(), DiagramTools::H_TABS);
        QCOMPARE(w->ui().lbl_km->text(), QString("0.00"));
        QCOMPARE(w->ui().lbl_note->text(), QString("0"));
        QCOMPARE(w->ui().lbl_km->font().pointSize(), 28);
        QCOMPARE(w->ui().linea_separatore_verticale->width(), 2);
        QCOMPARE(w->ui().web->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(w->ui().note_scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Map : roadbook column = 2 : 1 of the central width, on a screen-independent size.
        w->showNormal();
        w->resize(2100, 1000);
        // The window system may apply a resize later, so the width is polled until it arrives.
        QTRY_COMPARE(w->width(), 2100);
        // Same height as when maximized: the top strip does not grow with the window.
        QCOMPARE(w->ui().top_rb->height(), 234);
        const int total = w->ui().web->width() + w->ui().right->width();
        // The total is taken from the two widgets, which leaves out any gap between them. For a
        // total of 2100 the map should be 1400 wide, give or take 2 pixels for rounding.
        QVERIFY2(std::abs(w->ui().web->width() - 2 * total / 3) <= 2, qPrintable(QString("%1 %2").arg(w->ui().web->width()).arg(w->ui().right->width())));
        // The logo fills the label's height.
        QVERIFY(!w->ui().logo->pixmap().isNull());
        QCOMPARE(w->ui().logo->pixmap().height(), w->ui().logo->height());
        // The timer already runs without a document, once every 250 milliseconds.
        QVERIFY(w->map_view().selection_watch()->isActive());
        QCOMPARE(w->map_view().selection_watch()->interval(), 250);
    }

    // The press asks for a logo and still reaches the label: the label's own handler ignores a
    // press, so an event kept by the window's filter would come back accepted.
    void logoPressGoesOnToTheLabel()
    {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        // Starts as accepted, so the false checked at the end can only have been set on the way
        // through the handlers.
        press.setAccepted(true);
        QCoreApplication::sendEvent(w->ui().logo, &press);
        // No file was queued in the fake prompter; the test needs the request, not a new logo.
        QCOMPARE(fakes.prompter->count("open_file"), 1);
        QVERIFY(!press.isAccepted());
    }

    void logoChangeAndRescale()
    {
        QTemporaryDir dir;
        // Much taller than the label, so showing it at the right height requires scaling.
        QImage big(400, 1000, QImage::Format_RGB32);
        big.fill(Qt::red);
        const QString path = dir.filePath("tall.png");
        QVERIFY(big.save(path));
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // The answer must be queued before the click, because the dialog is asked for while the
        // click is handled.
        fakes.prompter->files.push_back(path);
        QTest::mouseClick(w->ui().logo, Qt::LeftButton);
        QCOMPARE(fakes.prompter->count("open_file"), 1);
        QCOMPARE(fakes.prompter->last("open_file")->title, QString("Scegli logo"));
        QCOMPARE(w->ui().logo_path, path);
        // The window keeps the original next to the scaled copy in the label, so a later change of
        // size can start from full quality.
        QCOMPARE(w->ui().logo_pix.height(), 1000);  // kept at full size
        QCOMPARE(w->ui().logo->pixmap().height(), w->ui().logo->height());
        // A file that is not an image keeps the previous logo.
        const QString bad = dir.filePath("bad.png");
        // The name ends in .png but the content is not an image: the refusal must come from
        // reading it, not from the extension.
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("nope");
        f.close();
        fakes.prompter->files.push_back(bad);
        QTest::mouseClick(w->ui().logo, Qt::LeftButton);
        // Still 1000, the height of the red image, so the failed load did not replace the stored
        // picture.
        QCOMPARE(w->ui().logo_pix.height(), 1000);
    }

    void debugDump()
    {
        // Redirects standard output at the descriptor level, so it catches the text whichever C or
        // C++ call writes it, and returns what one dump printed.
        auto capture = [this] {
            // Text still buffered from earlier would otherwise be written into the temporary file
            // and mix with the dump.
            fflush(stdout);
            QTemporaryFile tmp;
            tmp.open();
            // A copy of the real output, needed to put it back below; without it the test results
            // would go on into the temporary file.
            const int saved = dup(fileno(stdout));
            dup2(tmp.handle(), fileno(stdout));
            w->mostra_database_traccia();
            // The dump must leave the buffer while the file is still in place, or it would come
            // out on the real output.
            fflush(stdout);
            dup2(saved, fileno(stdout));
            ::close(saved);
            // Writing left the position at the end of the file, so it goes back to the start
            // before reading.
            tmp.seek(0);
            return QString::fromUtf8(tmp.readAll());
        };
        QCOMPARE(capture(), QString("database_traccia non definito.\n"));
        documents::open(*w, track(2, {0, 1}));
        const QStringList lines = capture().split('\n', Qt::SkipEmptyParts);
        // A heading plus one line per point: 1 + 2 = 3.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QString("Contenuto di database_traccia:"));
        // Only the start of the latitude is matched, so 45 and 45.0 would both do.
        QVERIFY(lines[1].startsWith("0: {'indice': 0, 'lat_trackpoint': 45"));
        // Waypoints are numbered from 1, so the one at position 1 carries the number 2.
        QVERIFY(lines[2].contains("'waypoint_nota': 2"));
    }

    void helpGuides()
    {
        // An empty folder stands in for the program's own, so the guide cannot be found: one
        // warning with its name, and nothing handed to the desktop.
        QTemporaryDir dir;
        make(dir.path());
        w->ui().act_help_en->trigger();
        QCOMPARE(fakes.prompter->count("warning"), 1);
        QCOMPARE(fakes.prompter->last("warning")->title, QString("File non trovato"));
        QCOMPARE(fakes.prompter->last("warning")->text,
                 QString("Non trovo 'Help.pdf' nella cartella del programma."));
        QVERIFY(fakes.desktop->opened.empty());

        make();  // the built program folder holds the real guides
        // Italian, Spanish, English: this order decides which guide is found at index 0 and 1
        // below.
        for (QAction *a : {w->ui().act_help_it, w->ui().act_help_es, w->ui().act_help_en})
            a->trigger();
        QCOMPARE(fakes.prompter->count("warning"), 0);
        QCOMPARE(int(fakes.desktop->opened.size()), 3);
        QCOMPARE(fakes.desktop->opened[1], QUrl::fromLocalFile(QDir(QV_PROGRAM_DIR).filePath("Ayuda.pdf")));
        // The size shows that the file exists and has real content; a missing file would report 0.
        QVERIFY(QFileInfo(fakes.desktop->opened[0].toLocalFile()).size() > 1000);
    }

    void closing_data()
    {
        QTest::addColumn<bool>("modified");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<int>("questions");
        // The queued Cancel would keep the window open if the question were asked, so closing
        // proves that it was not.
        QTest::newRow("unmodified closes without asking") << false << int(QMessageBox::Cancel) << true << 0;
        QTest::newRow("cancel keeps the window") << true << int(QMessageBox::Cancel) << false << 1;
        QTest::newRow("no closes without saving") << true << int(QMessageBox::No) << true << 1;
    }
    void closing()
    {
        QFETCH(bool, modified);
        QFETCH(int, answer);
        QFETCH(bool, closed);
        QFETCH(int, questions);
        w->show();
        documents::open(*w, track(3, {0, 2}));
        if (modified)
            documents::modify(w->document());
        // Queued before the exit, since the question is answered while the action runs.
        fakes.prompter->answers.push_back(QMessageBox::StandardButton(answer));
        w->ui().act_exit->trigger();
        QCOMPARE(fakes.prompter->count("question"), questions);
        if (questions)
            QCOMPARE(fakes.prompter->last("question")->title, QString("Modifica in corso"));
        QCOMPARE(w->isVisible(), !closed);
        // Answering No closes the window but does not mark the document as saved: the flag stays
        // as it was.
        QCOMPARE(w->file_modificato_flag(), modified);
    }

    void mapRightClick_data()
    {
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<bool>("opens");
        QTest::newRow("still") << QPoint(0, 0) << true;
        // The limit lies between 4 and 5 pixels: a hand that trembles a little still gets the
        // menu, a drag does not.
        QTest::newRow("4 px along one axis") << QPoint(4, 0) << true;
        QTest::newRow("5 px") << QPoint(0, 5) << false;
        // No axis moves more than 3, yet the menu stays closed: the two movements count together,
        // 6 as a sum or about 4.2 in a straight line, and both are over 4.
        QTest::newRow("3 px along each axis") << QPoint(3, 3) << false;
    }
    void mapRightClick()
    {
        QFETCH(QPoint, move);
        QFETCH(bool, opens);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        int shown = 0;
        QPoint shownAt;
        // Takes the place of running the menu, which would block the test waiting for a choice;
        // returning null is the same as dismissing it.
        w->map_view().menu_exec = [&](QMenu *, const QPoint &global) -> QAction * {
            ++shown;
            shownAt = global;
            return nullptr;
        };
        // The web view gives its input to an inner widget, its focus proxy, when there is one;
        // events sent to the view itself would miss the usual path.
        QWidget *target = w->ui().web->focusProxy() ? w->ui().web->focusProxy() : w->ui().web;
        const QPoint local(100, 120);
        const QPoint g = target->mapToGlobal(local);
        // Each event is built just before it is sent: mouse events of one device share their
        // point state, so a release built early would move the press too.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), QPointF(g), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local + move), QPointF(g + move),
                            Qt::RightButton, Qt::NoButton, Qt::NoModifier);
        // The release goes straight to the filter so that its return value can be read: true means
        // the window kept the event, which it does when the menu opens.
        const bool consumed = w->eventFilter(target, &release);
        QCOMPARE(consumed, opens);
        QCOMPARE(shown, opens ? 1 : 0);
        if (opens) {
            // The menu appears where the button was released, not where it was pressed; the 4
            // pixel row tells the two apart.
            QCOMPARE(shownAt, g + move);
            // The remembered position is in the web view's coordinates, whereas the menu gets
            // global ones.
            QCOMPARE(w->map_view().last_ctx_pos(), std::optional<QPoint>(w->ui().web->mapFromGlobal(g + move)));
        }
        // The press is forgotten whether the menu opened or not, so it cannot pair with a later
        // release.
        QVERIFY(!w->map_view().right_press());
    }

    void rightClickElsewhereIgnored()
    {
        w->show();
        int shown = 0;
        // The same replacement as in mapRightClick(), here to prove that clicks on the title and
        // the notes do not reach it.
        w->map_view().menu_exec = [&](QMenu *, const QPoint &) -> QAction * { ++shown; return nullptr; };
        QTest::mouseClick(w->ui().title_edit, Qt::RightButton);
        QTest::mouseClick(w->ui().note_scroll->viewport(), Qt::RightButton);
        QCOMPARE(shown, 0);
    }

    void missingMapPage()
    {
        QTemporaryDir dir;
        FakeSeams f;
        Seams s = f.seams(dir.path());
        // Asks for the page to be loaded from the empty folder given above, so the constructor
        // runs into the missing file.
        s.load_map_page = true;
        MainWindow broken(s);
        // The constructor still completes and reports the failure through this flag, so the caller
        // must check it after building the window.
        QVERIFY(broken.startup_failed());
        QCOMPARE(f.prompter->count("warning"), 1);
        // Just the file name is looked for, which leaves the wording of the message free to
        // change.
        QVERIFY(f.prompter->last("warning")->text.contains("mappa.html"));
    }
};

// Widgets need a full application object, which this macro creates before running the tests.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window_widgets.moc"
