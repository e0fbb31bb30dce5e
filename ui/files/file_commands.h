// The file commands: roadbook open and save, the save-changes question, the digital pack and
// the OpenRally GPX export (after the roadbook's checks). They read and replace the document; what the window shows of an
// opened roadbook, the typed text and the status line are reached through the window's hooks.
#pragma once

#include "app/config.h"
#include "app/i18n.h"
#include "app/json_util.h"
#include "document/roadbook_document.h"
#include "notes/checks.h"
#include "notes/metrics.h"
#include "ui/seams/progress.h"
#include "ui/seams/seams.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWidget;

class FileCommands : public QObject {
    Q_OBJECT

public:
    // What the commands need of the window that owns them.
    struct Hooks {
        // The text typed in an open editor goes into the document before any command.
        std::function<void()> commit_open_text;
        // The language of the interface's texts, as i18n names it.
        std::function<QString()> language;
        // The title as the title field shows it, and the total as the header shows it.
        std::function<QString()> title;
        std::function<QString()> km_text;
        std::function<std::vector<NoteMetrics>()> metrics;
        std::function<Json(const Json &)> road_type_style_of;
        // The window rebuilt over a roadbook the document has just taken (title field, map,
        // note rows), its progress reported through `work`.
        std::function<void(const QString &title, LongWork &work)> show_opened;
        // The status line: the window's composed line, and a bare message with its timeout.
        std::function<void(const QString &action)> status;
        std::function<void(const QString &text, int timeout_ms)> message;
        // The roadbook's checks, and their problems shown in the window's panel.
        std::function<std::vector<checks::Problem>()> check;
        std::function<void(const std::vector<checks::Problem> &)> show_problems;
    };

    FileCommands(QWidget *window, RoadbookDocument &document, std::shared_ptr<Prompter> prompter,
                 std::shared_ptr<ProgressView> progress, const AppConfig &config, Hooks hooks);

    bool salva_roadbook();
    // With a path (a dropped file) the file dialog is skipped; everything else is the same.
    void apri_roadbook(const QString &given_path = QString());
    bool warning_chiudiSovrascrivi();
    void esporta_digitale();
    void esporta_openrally();
    // A new document from an OpenRally GPX, after the same question as Open; with a path the
    // file dialog is skipped. A refused file leaves the document as it was.
    void importa_openrally(const QString &given_path = QString());

    // The roadbook last saved or opened; its folder is where the next file dialog starts.
    const QString &last_roadbook_path() const { return _last_roadbook_path; }
    void set_last_roadbook_path(const QString &path) { _last_roadbook_path = path; }

private:
    // The export pack's first step, shared by both exports: false when the user cancels.
    bool _ask_save_before_export(const QString &box_title);
    QStringList _search_dirs() const;
    std::map<QString, QString> _build_index() const;
    QString t(const QString &key) const;
    QString t(const QString &key, const I18nArgs &values) const;
    QString tx(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;
    QString program_dir() const { return _config.program_dir; }
    const AppConfig &config() const { return _config; }
    Prompter &prompter() { return *_prompter; }
    ProgressView &progress_view() { return *_progress_view; }

    QWidget *_window;
    RoadbookDocument &_document;
    std::shared_ptr<Prompter> _prompter;
    std::shared_ptr<ProgressView> _progress_view;
    const AppConfig &_config;
    Hooks _hooks;
    QString _last_roadbook_path;
};
