// Test doubles for the seams: scripted dialogs, a map page that answers from a function,
// and a desktop that records what it was asked to open.
#pragma once

#include "ui/seams/progress.h"
#include "ui/seams/seams.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Every dialog call is recorded; answers come from queues (defaults when a queue is empty:
// file dialogs cancel, questions answer `default_answer`, input boxes cancel, print cancels).
class FakePrompter : public Prompter {
public:
    struct Call {
        QString kind;   // "open_file", "save_file", "existing_dir", "question", "information", "warning", "get_text", "print_dialog"
        QString title;  // caption or box title
        QString text;   // box text, dialog start folder/proposed name, or input label
        QString extra;  // file filter, or input initial text
        QMessageBox::StandardButton def = QMessageBox::NoButton;  // default button of a question
    };
    std::vector<Call> calls;
    std::deque<QString> files;                         // answers of open_file / save_file / existing_dir
    std::deque<QMessageBox::StandardButton> answers;   // answers of question
    QMessageBox::StandardButton default_answer = QMessageBox::Cancel;
    std::deque<std::optional<QString>> texts;          // answers of get_text
    // Called by print_dialog with the printer, to choose page layout and file; return accepted.
    std::function<bool(QPrinter *)> on_print;

    int count(const QString &kind) const
    {
        int n = 0;
        for (const auto &c : calls)
            n += c.kind == kind ? 1 : 0;
        return n;
    }
    const Call *last(const QString &kind) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->kind == kind)
                return &*it;
        return nullptr;
    }

    QString open_file(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        calls.push_back({"open_file", caption, dir, filter});
        return pop_file();
    }
    QString save_file(QWidget *, const QString &caption, const QString &dir, const QString &filter) override
    {
        calls.push_back({"save_file", caption, dir, filter});
        return pop_file();
    }
    QString existing_dir(QWidget *, const QString &caption, const QString &dir) override
    {
        calls.push_back({"existing_dir", caption, dir, {}});
        return pop_file();
    }
    QMessageBox::StandardButton question(QWidget *, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton def,
                                         QMessageBox::Icon) override
    {
        calls.push_back({"question", title, text, {}, def});
        if (answers.empty())
            return default_answer;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    void information(QWidget *, const QString &title, const QString &text) override
    {
        calls.push_back({"information", title, text, {}});
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        calls.push_back({"warning", title, text, {}});
    }
    std::optional<QString> get_text(QWidget *, const QString &title, const QString &label,
                                    const QString &initial) override
    {
        calls.push_back({"get_text", title, label, initial});
        if (texts.empty())
            return std::nullopt;
        const bool given = texts.front().has_value();
        const QString value = given ? *texts.front() : QString();
        texts.pop_front();
        if (!given)
            return std::nullopt;
        return value;
    }
    bool print_dialog(QWidget *, QPrinter *printer) override
    {
        calls.push_back({"print_dialog", {}, {}, {}});
        return on_print ? on_print(printer) : false;
    }

private:
    QString pop_file()
    {
        if (files.empty())
            return {};
        QString f = files.front();
        files.pop_front();
        return f;
    }
};

// Answers scripts with `responder` (invalid QVariant when unset), delivered on the event loop
// like the real page (set `async = false` to answer at once).
class FakeMapPage : public MapPage {
public:
    QStringList scripts;
    std::function<QVariant(const QString &)> responder;
    bool async = true;

    void runJavaScript(const QString &script, Callback cb = {}) override
    {
        scripts << script;
        const QVariant v = responder ? responder(script) : QVariant();
        if (!cb)
            return;
        if (!async) {
            cb(v);
            return;
        }
        QTimer::singleShot(0, QCoreApplication::instance(), [cb, v] { cb(v); });
    }

    bool ran(const QString &needle) const
    {
        for (const auto &s : scripts)
            if (s.contains(needle))
                return true;
        return false;
    }
};

class FakeDesktop : public Desktop {
public:
    std::vector<QUrl> opened;
    bool result = true;
    bool openUrl(const QUrl &url) override
    {
        opened.push_back(url);
        return result;
    }
};

// A progress dialog on a clock the test drives: every reading of the clock advances it by
// `ms_per_reading`, so a test chooses how long each step of the work seems to take.
class FakeProgressView : public ProgressView {
public:
    struct Update {
        int done, total;
        QString text;
    };
    qint64 clock = 0;
    qint64 ms_per_reading = 0;   // 0: the work is always short and no dialog appears
    int cancel_on_update = 0;    // the 1-based update on which the user presses Cancel; 0: never
    std::vector<QString> opened; // the titles of the dialogs opened
    std::vector<bool> cancellable; // whether each had a Cancel button
    std::vector<Update> updates;
    int closed = 0;
    std::function<void()> on_update;  // run at every update, while the work is under way

    qint64 now_ms() override { return clock += ms_per_reading; }
    void open(QWidget *, const QString &title, bool can_cancel) override
    {
        opened.push_back(title);
        cancellable.push_back(can_cancel);
    }
    bool cancelled_after(int done, int total, const QString &text) override
    {
        updates.push_back({done, total, text});
        if (on_update)
            on_update();
        return cancel_on_update > 0 && int(updates.size()) >= cancel_on_update;
    }
    void close() override { ++closed; }
};

// The doubles together, ready to hand to MainWindow.
struct FakeSeams {
    std::shared_ptr<FakePrompter> prompter = std::make_shared<FakePrompter>();
    std::shared_ptr<FakeMapPage> map = std::make_shared<FakeMapPage>();
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<FakeProgressView> progress = std::make_shared<FakeProgressView>();

    // program_dir: the built program folder unless given; user icons in `user_icons` (or a
    // folder under the program folder's parent when empty).
    Seams seams(const QString &program_dir = QString(), const QString &user_icons = QString()) const
    {
        Seams s;
        s.prompter = prompter;
        s.map_page = map;
        s.desktop = desktop;
        s.progress = progress;
        AppConfig c = AppConfig::load();
#ifdef QV_PROGRAM_DIR
        c.program_dir = program_dir.isEmpty() ? QStringLiteral(QV_PROGRAM_DIR) : program_dir;
#else
        c.program_dir = program_dir;
#endif
        if (!user_icons.isEmpty())
            c.user_icons_dir = user_icons;
        c.logo_path = c.program_dir + QStringLiteral("/logo.png");
        s.config = c;
        s.load_map_page = false;
        return s;
    }
};

// Points the user settings store (language) at a private folder for the whole test process,
// so tests never read or write the real user's settings. Call in initTestCase().
inline void isolate_user_settings()
{
    static QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}
