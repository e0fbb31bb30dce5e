// The PDF roadbook: the header, the title and the note rows drawn by the widgets themselves
// onto the pages of a PDF file, written in place only once complete.
#pragma once

#include "app/i18n.h"
#include "notes/metrics.h"
#include "ui/seams/progress.h"
#include "ui/seams/seams.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLineEdit;
class QStatusBar;
class QVBoxLayout;
class QWidget;
class NoteRow;
class RoadbookDocument;

class PdfPrinter {
public:
    // What the printer draws and reads from the window. The widgets are the window's own and
    // outlive the printer; the callbacks read the window's state at the moment of the print.
    struct Window {
        QWidget *window = nullptr;         // parent of the dialogs
        QStatusBar *status = nullptr;
        QAction *action = nullptr;         // the print command, disabled while composing
        QWidget *right = nullptr;          // the roadbook column
        std::vector<QWidget *> header;     // the header's upper block (km, notes, line, logo)
        QWidget *title_frame = nullptr;
        QLineEdit *title = nullptr;
        QWidget *note_root = nullptr;      // the note list's content, whose looks rows inherit
        QVBoxLayout *note_v = nullptr;     // the rows in order

        std::function<QString()> lang;                                  // the interface language
        const RoadbookDocument *document = nullptr;                     // read only
        // The notes with their metrics, the live row of a note number (or null), and a copy of
        // a note's row built the way the list builds it, without the row's callbacks.
        std::function<std::vector<NoteMetrics>()> metrics;
        std::function<QWidget *(int)> row_of_note;
        std::function<NoteRow *(const NoteMetrics &, QWidget *)> make_row;
        // A copy filled again for another note, the way the list fills a row it keeps (empty:
        // every note is drawn from a copy of its own).
        std::function<void(NoteRow &, const NoteMetrics &)> fill_row;

        // The window's selections cleared before the pages are drawn (each step on its own:
        // one that fails does not stop the others), the open note text stored, the open
        // editor (which keeps the keyboard), and the map's selection cleared.
        std::vector<std::function<void()>> deselect;
        std::function<void()> commit_open_text;
        std::function<QWidget *()> open_editor;
        std::function<void()> clear_map_selection;
    };

    PdfPrinter(Window window, std::shared_ptr<Prompter> prompter, std::shared_ptr<ProgressView> progress);

    // Page setup, file choice, composition, and the box that says how it went.
    void crea_pdf();

    // Hands the keyboard back, once the print is over whichever way, to the widget that had
    // it: a focus left on the bare window would give the next letters to single-key commands.
    class PrintFocus {
    public:
        explicit PrintFocus(QWidget *had_focus) : _had_focus(had_focus) {}
        PrintFocus(const PrintFocus &) = delete;
        PrintFocus &operator=(const PrintFocus &) = delete;
        ~PrintFocus();

    private:
        QPointer<QWidget> _had_focus;
    };
    [[nodiscard]] PrintFocus deselect_all_for_print();

    // The header and the title as pictures, for whoever asks for them.
    std::optional<QImage> grab_header_image(int margin = 4) const;
    std::optional<QImage> grab_title_image(int margin = 2) const;
    // The widgets of the note list, in order.
    std::vector<QWidget *> note_widgets() const;

private:
    QString t(const QString &key) const;
    QString t(const QString &key, const I18nArgs &values) const;
    QString tx(const QString &key) const;
    QString tx(const QString &key, const I18nArgs &values) const;

    Window _w;
    std::shared_ptr<Prompter> _prompter;
    std::shared_ptr<ProgressView> _progress;
};
