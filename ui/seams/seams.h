// The small interfaces behind which everything outside the process sits: dialogs and boxes,
// the map page's script calls, and the desktop's default applications.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QPrinter;
class QWebEnginePage;
class QWidget;

// Asks the user. The real one shows Qt dialogs; tests script the answers.
class Prompter {
public:
    virtual ~Prompter() = default;
    // File dialogs: the chosen path, or empty when cancelled.
    virtual QString open_file(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) = 0;
    virtual QString save_file(QWidget *parent, const QString &caption, const QString &dir,
                              const QString &filter) = 0;
    virtual QString existing_dir(QWidget *parent, const QString &caption, const QString &dir) = 0;
    // Message boxes, modal, parented to `parent`. A `def` of NoButton leaves the default button
    // to the toolkit.
    virtual QMessageBox::StandardButton question(QWidget *parent, const QString &title,
                                                 const QString &text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton def,
                                                 QMessageBox::Icon icon = QMessageBox::Question) = 0;
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    // A one-line input box: the text entered, or nothing when cancelled.
    virtual std::optional<QString> get_text(QWidget *parent, const QString &title,
                                            const QString &label, const QString &initial) = 0;
    // The system print dialog over `printer`: true when the user accepted.
    virtual bool print_dialog(QWidget *parent, QPrinter *printer) = 0;
};

// Runs scripts in the map page's main world; the result comes back later on the GUI thread,
// in issue order. A script error or a missing function yields an invalid QVariant.
class MapPage {
public:
    using Callback = std::function<void(const QVariant &)>;
    virtual ~MapPage() = default;
    virtual void runJavaScript(const QString &script, Callback cb = {}) = 0;
};

// Opens addresses and files with the desktop's default applications.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual bool openUrl(const QUrl &url) = 0;
};

// Real implementations.
class DialogPrompter : public Prompter {
public:
    QString open_file(QWidget *parent, const QString &caption, const QString &dir,
                      const QString &filter) override;
    QString save_file(QWidget *parent, const QString &caption, const QString &dir,
                      const QString &filter) override;
    QString existing_dir(QWidget *parent, const QString &caption, const QString &dir) override;
    QMessageBox::StandardButton question(QWidget *parent, const QString &title, const QString &text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton def,
                                         QMessageBox::Icon icon = QMessageBox::Question) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    std::optional<QString> get_text(QWidget *parent, const QString &title, const QString &label,
                                    const QString &initial) override;
    bool print_dialog(QWidget *parent, QPrinter *printer) override;
};

class WebMapPage : public MapPage {
public:
    explicit WebMapPage(QWebEnginePage *page) : m_page(page) {}
    void runJavaScript(const QString &script, Callback cb = {}) override;
    void setPage(QWebEnginePage *page) { m_page = page; }

private:
    QWebEnginePage *m_page;
};

class SystemDesktop : public Desktop {
public:
    bool openUrl(const QUrl &url) override;
};
