// The diagram tools over a bare document, no main window: a canvas per note laid out as a note
// row shows it, a bar and an icon tab widget in a plain widget, and hooks that record what the
// tools ask of the window.
#pragma once

#include "document/roadbook_document.h"
#include "notes/metrics.h"
#include "ui/diagram/diagram_tools.h"
#include "ui/diagram/note_selection.h"
#include "ui/diagram/vector_canvas.h"
#include "shell/main_window.h"  // the Seams the doubles fill; no window is built
#include "support/fake_seams.h"

#include <QHBoxLayout>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

struct DiagramToolsFixture {
    std::unique_ptr<QWidget> window;
    std::unique_ptr<RoadbookDocument> doc;
    std::unique_ptr<NoteSelection> selection;
    std::shared_ptr<FakePrompter> prompter;
    AppConfig config;
    DiagramTools *tools = nullptr;  // a child of `window`
    QWidget *bar = nullptr;
    QHBoxLayout *bar_layout = nullptr;
    QTabWidget *tabs = nullptr;
    QString language = QStringLiteral("en");

    // The note list as the tools see it: note -> store position, note -> canvas.
    std::map<int, int> index_of;
    std::map<int, VectorCanvas *> canvases;

    // What the tools asked of the window.
    QStringList actions;            // the status line's action part, in order
    QString message;                // the last bare message
    int open_text_commits = 0;
    std::vector<int> texts_opened;  // notes whose text was opened for typing
    std::vector<int> rows_refreshed_from;

    // The program folder is the built one unless given; user icons where given.
    void make(const QString &program_dir = QString(), const QString &user_icons = QString())
    {
        canvases.clear();
        index_of.clear();
        actions.clear();
        message.clear();
        tools = nullptr;
        window = std::make_unique<QWidget>();
        doc = std::make_unique<RoadbookDocument>();
        selection = std::make_unique<NoteSelection>();
        prompter = std::make_shared<FakePrompter>();
        // The configuration a test window gets.
        config = AppConfig::load();
        config.program_dir = program_dir.isEmpty() ? QStringLiteral(QV_PROGRAM_DIR) : program_dir;
        if (!user_icons.isEmpty())
            config.user_icons_dir = user_icons;

        auto *v = new QVBoxLayout(window.get());
        bar = new QWidget(window.get());
        bar_layout = new QHBoxLayout(bar);
        tabs = new QTabWidget(window.get());
        v->addWidget(bar);
        v->addWidget(tabs);

        DiagramTools::Hooks h;
        h.commit_open_text = [this] { ++open_text_commits; };
        h.language = [this] { return language; };
        h.index_of_note = [this](int num) -> std::optional<int> {
            const auto it = index_of.find(num);
            return it != index_of.end() ? std::optional<int>(it->second) : std::nullopt;
        };
        h.note_at_index = [this](int idx) -> std::optional<int> {
            for (const auto &[num, at] : index_of)
                if (at == idx)
                    return num;
            return std::nullopt;
        };
        h.row_of_note = [](int) -> NoteRow * { return nullptr; };
        h.canvas_of_note = [this](int num) -> VectorCanvas * {
            const auto it = canvases.find(num);
            return it != canvases.end() ? it->second : nullptr;
        };
        h.built_canvases = [this] {
            return std::vector<std::pair<int, VectorCanvas *>>(canvases.begin(), canvases.end());
        };
        h.start_edit_text = [this](int num) { texts_opened.push_back(num); };
        // As the note list does: the canvases from that position on show the store again.
        h.refresh_rows_from = [this](int idx) {
            rows_refreshed_from.push_back(idx);
            for (const auto &[num, at] : index_of)
                if (at >= idx && canvases.count(num))
                    show_as_row(*canvases.at(num), at);
        };
        h.status = [this](const QString &action) { actions << action; };
        h.message = [this](const QString &text, int) { message = text; };
        tools = new DiagramTools(window.get(), *doc, *selection, prompter, config, std::move(h));
        tools->make_toolbar_from_config(bar, bar_layout);
        tools->build_icon_tabs(tabs);
    }

    // The document takes `db`; each note gets a canvas of a row's size showing it as a row does.
    void load(TrackStore db, const QString &program_dir = QString(), const QString &user_icons = QString())
    {
        make(program_dir, user_icons);
        int notes = 0;
        for (const TrackPointPtr &p : db)
            notes += jsonutil::as_integer(p->waypoint_nota) ? 1 : 0;
        doc->start_new(std::move(db), QString(), QString(), notes);
        const TrackStore &store = doc->database_traccia();
        for (size_t i = 0; i < store.size(); ++i) {
            const auto num = jsonutil::as_integer(store[i]->waypoint_nota);
            if (!num)
                continue;
            index_of[int(*num)] = int(i);
            auto *c = new VectorCanvas(window.get());
            c->resize(220, 159);
            show_as_row(*c, int(i));
            c->set_point(store[i]);
            canvases[int(*num)] = c;
        }
    }

    // The bearings and road-type pens of the note at store position `idx`, as its row sets them.
    void show_as_row(VectorCanvas &c, int idx)
    {
        const TrackStore &store = doc->database_traccia();
        const TrackPoint &p = *store[size_t(idx)];
        const auto [b_in, b_out] = metrics::bearing_in_out(store, idx);
        c.set_bearings(b_in, b_out, tools->road_type_style_of(p.road_type_in),
                       tools->road_type_style_of(p.road_type_out));
    }

    TrackPoint &note_point(int num) { return *doc->database_traccia()[size_t(index_of.at(num))]; }
    VectorCanvas *canvas(int num) { return canvases.at(num); }
    QString last_action() const { return actions.isEmpty() ? QString() : actions.last(); }
};
