// Real implementations of the seams: Qt dialogs, the web engine page, desktop services.
#include "ui/seams/seams.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QWebEnginePage>
#include <QWebEngineScript>

QString DialogPrompter::open_file(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    // The static Qt dialogs run their own event loop, so timers and page replies can be handled
    // before this returns.
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString DialogPrompter::save_file(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    // Qt's save dialog itself asks before an existing file is chosen, so a returned path may name
    // a file that already exists.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString DialogPrompter::existing_dir(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

QMessageBox::StandardButton DialogPrompter::question(QWidget *parent, const QString &title,
                                                     const QString &text,
                                                     QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton def,
                                                     QMessageBox::Icon icon)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(def);
    const int r = box.exec();
    // No clicked button means the box ended without an answer. That comes back as Cancel even when
    // `buttons` did not offer it, so a caller should test for the answer it needs, as
    // cancella_punto() does with Yes.
    if (box.clickedButton() == nullptr)
        return QMessageBox::Cancel;
    return static_cast<QMessageBox::StandardButton>(r);
}

void DialogPrompter::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void DialogPrompter::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text);
}

std::optional<QString> DialogPrompter::get_text(QWidget *parent, const QString &title,
                                                const QString &label, const QString &initial)
{
    // The flag separates a cancelled box from an empty text that was accepted: the first gives
    // nothing, the second an empty string.
    bool ok = false;
    const QString s = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return s;
}

bool DialogPrompter::print_dialog(QWidget *parent, QPrinter *printer)
{
    // The dialog works directly on the caller's printer, so the accepted choices are found there
    // afterwards.
    QPrintDialog dlg(printer, parent);
    return dlg.exec() == QDialog::Accepted;
}

void WebMapPage::runJavaScript(const QString &script, Callback cb)
{
    // Without a page the script is dropped and `cb` is not called, so a caller must not count on a
    // reply.
    if (!m_page)
        return;
    // An empty std::function throws when called, so it is wrapped only if it holds something. The
    // main world is the one where the page's own functions are visible.
    if (cb)
        m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                              [cb](const QVariant &v) { cb(v); });
    else
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

bool SystemDesktop::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}
