// Dropped files, the keys between notes and the help guide without a viewer, on a window with test doubles.
#include "app/added_texts.h"
#include "tests/support/documents.h"
#include "shell/main_window.h"
#include "ui/diagram/vector_canvas.h"
#include "ui/notes/note_row.h"
#include "support/fake_seams.h"
#include "support/track_fixtures.h"

#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QWebEngineView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QXmlStreamReader>
#include <QtTest>

#include <nlohmann/json.hpp>

// Sends real drag, drop and key events to one window shared by all the tests, then reads the
// outcome from the document, the selection, the note list and the scripts recorded by the fake
// map. The window is built once and must be active, because the key tests depend on keyboard
// focus. Before each test the prompter's records, answers and files are emptied and the document
// is marked saved, so questions can be counted from zero. Tests that need a known track start one
// themselves, since the previous test's document is still loaded.
class TestNavigationWidgets : public QObject {
    Q_OBJECT

    FakeSeams fakes;
    std::unique_ptr<MainWindow> w;
    QTemporaryDir tmp;

    // Drags `files` over `target` and drops them, as a file manager does.
    bool drop(QWidget *target, const QStringList &files)
    {
        // The events hold a pointer to this object and do not own it, so it has to outlive both of
        // them.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString &f : files)
            urls << QUrl::fromLocalFile(f);
        mime.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A target that refuses the drag never receives a drop, so the helper stops here as a file
        // manager would.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        // Gives work queued by the drop a first turn. Loading may still finish later, which is why
        // callers wait for its outcome with the QTRY checks.
        QCoreApplication::processEvents();
        return dropped.isAccepted();
    }

    // Counts the track points of a file without using the program's own reader, over all its
    // segments. A file that cannot be opened gives -1, which no track size can equal. Malformed
    // XML ends the loop early and gives the points met so far.
    static int count_trkpt(const QString &path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        QXmlStreamReader r(&f);
        int n = 0;
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == QLatin1String("trkpt"))
                ++n;
        return n;
    }

    // Eight notes on a north-going track, shown in the note list.
    void show_notes()
    {
        // Forty points 0.001 degrees of latitude apart. The eight listed positions become notes 1
        // to 8, with a note on the first point and one on the last.
        documents::start(w->document(), fixtures::track(40, {0, 5, 10, 15, 20, 25, 30, 39},
                                              [](int i) { return gpx::LatLon{45.0 + 0.001 * i, 7.0}; }));
        w->show_new_document(w->document().titolo());
        // No note is current when the list is rebuilt, so a test chooses its own starting note or
        // keeps none.
        w->selection().set_current_note(std::nullopt);
        w->rebuild_notes_from_db();
        QCoreApplication::processEvents();
        // Leaves time for the rows to be laid out, for the key tests read row heights and the
        // scroll range.
        QTest::qWait(20);
    }

    // Groups the rows by style sheet and accepts just one picture: two styles, one of them held by
    // a single row. With eight notes that is seven rows alike and one apart. No highlight, or two
    // highlighted rows, gives -1. It needs at least three rows, for with two rows of different
    // styles either could be the single one.
    int highlighted_row() const
    {
        // The highlighted row is the one whose style differs from all the others.
        std::map<QString, std::vector<int>> by_style;
        for (const auto &[num, row] : w->note_list().rows_by_num())
            by_style[row->styleSheet()].push_back(num);
        for (const auto &[style, nums] : by_style)
            if (nums.size() == 1 && by_style.size() == 2)
                return nums.front();
        return -1;
    }

private slots:
    void initTestCase()
    {
        isolate_user_settings();
        w = std::make_unique<MainWindow>(fakes.seams());
        w->resize(1400, 900);
        w->show();
        w->activateWindow();
        // Without an active window no widget has the application's focus, and the focus checks of
        // the key tests would time out.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    void cleanupTestCase()
    {
        w->document().mark_saved();
        w.reset();
    }

    void init()
    {
        // The doubles live as long as the window. An answer or file left over from one test would
        // be taken by the next, and old calls would spoil its counts.
        fakes.prompter->calls.clear();
        fakes.prompter->answers.clear();
        fakes.prompter->files.clear();
        // A document left modified would make the next load ask about the changes first and use up
        // the answer meant for another question.
        w->document().mark_saved();
    }

    void a_dropped_gpx_loads_as_load_gpx_does_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("on the note area") << "notes";
        QTest::newRow("on the title field") << "title";
        QTest::newRow("on the map view") << "map";
    }

    void a_dropped_gpx_loads_as_load_gpx_does()
    {
        QFETCH(QString, target);
        QWidget *t = target == "notes" ? static_cast<QWidget *>(w->ui().note_scroll)
                   : target == "title" ? static_cast<QWidget *>(w->ui().title_edit)
                                       : static_cast<QWidget *>(w->ui().web);
        const QString gpx = QStringLiteral(QV_TEST_DATA_DIR "/gpx/two_segments.gpx");
        w->ui().title_edit->clear();
        // Queued before the drop because the question comes up while the load is running.
        fakes.prompter->answers.push_back(QMessageBox::No);  // no reduction
        QVERIFY(drop(t, {gpx}));
        QTRY_VERIFY(fakes.prompter->count("question") == 1);
        // With the reduction declined, the points of both segments must all be in the track.
        QCOMPARE(int(w->database_traccia().size()), count_trkpt(gpx));
        QCOMPARE(w->nome_file_gpx(), QStringLiteral("two_segments"));
        // The title field took the file name, not the dropped address.
        QCOMPARE(w->ui().title_edit->text(), QStringLiteral("two_segments"));
        // The path comes from the drop, so no file chooser may appear on the way.
        QCOMPARE(fakes.prompter->count("open_file"), 0);
        QCOMPARE(fakes.prompter->last("question")->title, QStringLiteral("Riduzione punti"));
    }

    void a_drop_on_a_modified_document_asks_first()
    {
        documents::start(w->document(), fixtures::track(3, {0, 2}, [](int i) { return gpx::LatLon{10.0 + i, 20.0}; }));
        documents::modify(w->document());
        // Cancel at the first question ends the load there, so the question about reducing points
        // is never reached and the count stays at one.
        fakes.prompter->answers.push_back(QMessageBox::Cancel);
        QVERIFY(drop(w->ui().note_scroll, {QStringLiteral(QV_TEST_DATA_DIR "/gpx/two_segments.gpx")}));
        QTRY_COMPARE(fakes.prompter->count("question"), 1);
        QCOMPARE(fakes.prompter->last("question")->title, QStringLiteral("Modifica in corso"));
        // One more turn for queued work, so that a load going on in spite of the Cancel would show
        // in the point count below.
        QCoreApplication::processEvents();
        QCOMPARE(int(w->database_traccia().size()), 3);
        QVERIFY(w->file_modificato_flag());
        w->document().mark_saved();
    }

    void a_dropped_roadbook_opens_as_open_does()
    {
        const QString rb = QStringLiteral(QV_TEST_DATA_DIR "/roadbook/golden.json");
        QFile f(rb);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The title and the number of points expected are read from the file itself, so the test
        // holds for whatever the sample contains.
        const auto doc = nlohmann::json::parse(f.readAll().toStdString());
        const QString title = QString::fromStdString(doc.at("meta").at("titolo").get<std::string>());
        QVERIFY(drop(w->ui().note_scroll, {rb}));
        // The [*] is part of the title as stored. Qt replaces it with the modified marker, or with
        // nothing, only when the title is displayed.
        QTRY_COMPARE(w->windowTitle(), QStringLiteral("Quorvel \u2014 ") + title + QStringLiteral("[*]"));
        QCOMPARE(w->file_commands().last_roadbook_path(), rb);
        QCOMPARE(int(w->database_traccia().size()), int(doc.at("track").size()));
        QCOMPARE(fakes.prompter->count("open_file"), 0);
    }

    void other_drops_are_refused_with_a_message_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("key");
        QTest::newRow("a text file") << QStringList{"notes.txt"} << "status.drop_refused";
        // The final slash tells the test to make a folder. Its name ends in .gpx, so the extension
        // alone cannot decide whether a drop is a track.
        QTest::newRow("a folder named like a track") << QStringList{"folder.gpx/"} << "status.drop_refused";
        QTest::newRow("two tracks") << QStringList{"a.gpx", "b.gpx"} << "status.drop_one_file";
    }

    void other_drops_are_refused_with_a_message()
    {
        QFETCH(QStringList, names);
        QFETCH(QString, key);
        QStringList paths;
        for (const QString &n : names) {
            const QString p = tmp.filePath(n);
            if (n.endsWith('/')) {
                QVERIFY(QDir().mkpath(p));
                // Without the slash the file name is folder.gpx. With it QFileInfo would give an
                // empty name, and the expected message would not match.
                paths << p.chopped(1);
            } else {
                QFile f(p);
                QVERIFY(f.open(QIODevice::WriteOnly));
                // The content is the same for every file made here, notes.txt included, so the
                // rows differ in name and number and not in what the files hold.
                f.write("<gpx/>");
                paths << p;
            }
        }
        documents::start(w->document(), fixtures::track(3, {0, 2}, [](int i) { return gpx::LatLon{10.0 + i, 20.0}; }));
        // The drop itself is accepted even for files the window will not load. The refusal is told
        // on the status line, and a drag turned away at the start could not bring that message.
        QVERIFY(drop(w->ui().note_scroll, paths));
        // Only the drop_refused text has a place for the file name; the one for several files
        // takes no values.
        const QString expected = key == "status.drop_refused"
            ? i18n::added(w->current_lang(), key, {{"name", QFileInfo(paths.front()).fileName()}})
            : i18n::added(w->current_lang(), key);
        QTRY_COMPARE(w->statusBar()->currentMessage(), expected);
        QCOMPARE(int(w->database_traccia().size()), 3);
        QVERIFY(fakes.prompter->calls.empty());
    }

    void note_keys_from_the_list_data()
    {
        QTest::addColumn<int>("start");   // current note before the key, 0: none
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("steps");   // expected move, in notes; pages counted below
        QTest::addColumn<bool>("page");
        QTest::addColumn<int>("expected"); // absolute note when not relative (0: relative)
        QTest::newRow("down") << 3 << int(Qt::Key_Down) << 1 << false << 0;
        QTest::newRow("up") << 3 << int(Qt::Key_Up) << -1 << false << 0;
        QTest::newRow("up at the first stays") << 1 << int(Qt::Key_Up) << 0 << false << 0;
        QTest::newRow("down at the last stays") << 8 << int(Qt::Key_Down) << 0 << false << 0;
        // The distance depends on how many rows fit in the view, so the table gives one page and
        // the test turns it into notes.
        QTest::newRow("page down") << 2 << int(Qt::Key_PageDown) << 1 << true << 0;
        QTest::newRow("page up") << 7 << int(Qt::Key_PageUp) << -1 << true << 0;
        QTest::newRow("home") << 5 << int(Qt::Key_Home) << 0 << false << 1;
        QTest::newRow("end") << 2 << int(Qt::Key_End) << 0 << false << 8;
        // With no current note there is nothing to move from, so Down is expected to land on note
        // 1, given as an absolute number.
        QTest::newRow("down with none current") << 0 << int(Qt::Key_Down) << 0 << false << 1;
    }

    void note_keys_from_the_list()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, steps);
        QFETCH(bool, page);
        QFETCH(int, expected);
        show_notes();
        if (start)
            w->selection().set_current_note(start);
        QScrollArea *area = w->ui().note_scroll;
        const int row_h = w->note_list().rows_by_num().at(1)->height();
        QVERIFY(row_h > 0);
        // A page is the number of whole rows that fit, and at least one. With a view of 700 and
        // rows of 200 it is 3, so Page Down from note 2 expects 5 and Page Up from note 7 expects
        // 4. The clamp below holds longer moves at 1 or 8.
        const int per_page = std::max(1, area->viewport()->height() / row_h);
        if (!expected)
            expected = std::clamp(start + steps * (page ? per_page : 1), 1, 8);

        area->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(area));
        // Marks where the key's own scripts begin, so a script sent while the notes were being set
        // up cannot satisfy the search below.
        const int scripts_before = fakes.map->scripts.size();
        QTest::keyClick(area, Qt::Key(key));

        QCOMPARE(w->selection().current_note(), std::optional<int>(expected));
        QCOMPARE(highlighted_row(), expected);
        // The map was asked to ease to the note's point and select it, as a column-A click does.
        const int idx = w->note_list().idx_by_num().at(expected);
        bool eased = false;
        // Both marks must be in the same script. The semicolon after the index matters: without it
        // a search for idx=1 would also match idx=10.
        for (int i = scripts_before; i < fakes.map->scripts.size(); ++i)
            eased = eased || (fakes.map->scripts[i].contains("easeTo")
                              && fakes.map->scripts[i].contains(QStringLiteral("var idx=%1;").arg(idx)));
        QVERIFY(eased);
        // Centred where the list allows it.
        NoteRow *row = w->note_list().rows_by_num().at(expected);
        QScrollBar *bar = area->verticalScrollBar();
        // The row's centre is measured in the content's coordinates, and the wanted scroll value
        // puts it in the middle of the view. With a view 600 high, a centre at 900 wants 600,
        // while one at 100 wants -200, held at 0. The whole expression runs again at each poll, so
        // a scroll still under way can finish, and one pixel is allowed for the integer halves.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            const int centre = row->mapTo(area->widget(), QPoint(0, 0)).y() + row->height() / 2;
            const int wanted = std::clamp(centre - area->viewport()->height() / 2, 0, bar->maximum());
            return std::abs(bar->value() - wanted) <= 1;
        }(), 2000);
    }

    void keys_on_a_diagram_move_its_focus_along()
    {
        show_notes();
        w->selection().set_current_note(4);
        QWidget *canvas = static_cast<QWidget *>(w->note_list().rows_by_num().at(4)->canvasB());
        // The key starts from the diagram and not from the list, so the focus has to pass to the
        // same column of the next row for a second key press to work there too.
        canvas->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), canvas);
        QTest::keyClick(canvas, Qt::Key_Down);
        QCOMPARE(w->selection().current_note(), std::optional<int>(5));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w->note_list().rows_by_num().at(5)->canvasB()));
    }

    void keys_inside_the_text_editor_stay_there()
    {
        show_notes();
        w->selection().set_current_note(4);
        w->_start_edit_text(4);
        QTextEdit *ed = w->note_list().rows_by_num().at(4)->desc_edit();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed));
        QTest::keyClicks(ed, "ab");
        // In the list Home would go to note 1 and End to note 8. Here they may move the text
        // cursor only, which ends up after the last character while note 4 stays current.
        QTest::keyClick(ed, Qt::Key_Home);
        QTest::keyClick(ed, Qt::Key_Down);
        QTest::keyClick(ed, Qt::Key_End);
        QCOMPARE(w->selection().current_note(), std::optional<int>(4));
        QCOMPARE(ed->textCursor().position(), ed->toPlainText().size());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(ed));
        // The edit has to end before the document is marked saved, since storing the typed text
        // afterwards would mark it modified again.
        w->setFocus();
        w->document().mark_saved();
    }

    void a_guide_no_viewer_opens_names_its_full_path()
    {
        // The fake desktop reports that nothing opened the file. It is set back right after the
        // call, before any check can leave the test, because the later tests share it.
        fakes.desktop->result = false;
        w->_open_pdf(QStringLiteral("Help.pdf"));
        fakes.desktop->result = true;
        const auto *box = fakes.prompter->last("warning");
        QVERIFY(box);
        const QString full = QDir::toNativeSeparators(QFileInfo(QStringLiteral(QV_PROGRAM_DIR "/Help.pdf")).absoluteFilePath());
        QVERIFY2(box->text.contains(full), qPrintable(box->text));
        QCOMPARE(box->title, i18n::added(w->current_lang(), "help.not_opened_title"));
        // With a viewer, no box.
        fakes.prompter->calls.clear();
        w->_open_pdf(QStringLiteral("Help.pdf"));
        QCOMPARE(fakes.prompter->count("warning"), 0);
    }
};

QTEST_MAIN(TestNavigationWidgets)
#include "tst_navigation_widgets.moc"
