// Progress of long work: the threshold before the dialog shows, and the real dialog.
#include "ui/seams/progress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

#include <algorithm>

#include <utility>

namespace {

QElapsedTimer &monotonic_clock()
{
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock;
}

} // namespace

DialogProgressView::~DialogProgressView() { close(); }

qint64 DialogProgressView::now_ms() { return monotonic_clock().elapsed(); }

void DialogProgressView::open(QWidget *parent, const QString &title, bool can_cancel)
{
    close();
    // The cancel text is the toolkit's own translated "Cancel", as on the other dialogs.
    auto *dialog = new QProgressDialog(parent);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setMinimumWidth(360);
    if (!can_cancel)
        dialog->setCancelButton(nullptr);
    // The wait cursor of the work would otherwise hide that Cancel can be pressed.
    dialog->setCursor(Qt::ArrowCursor);
    dialog->show();
    m_dialog = dialog;
}

bool DialogProgressView::cancelled_after(int done, int total, const QString &text)
{
    if (!m_dialog)
        return false;
    m_dialog->setMaximum(std::max(1, total));
    m_dialog->setValue(std::clamp(done, 0, std::max(1, total)));
    m_dialog->setLabelText(text);
    // Paints the dialog and delivers a press of Cancel; the window under it is blocked.
    QCoreApplication::processEvents();
    return m_dialog && m_dialog->wasCanceled();
}

void DialogProgressView::close()
{
    if (m_dialog) {
        m_dialog->hide();
        m_dialog->deleteLater();
    }
    m_dialog.clear();
}

LongWork::LongWork(ProgressView &view, QWidget *parent, QString title, bool can_cancel)
    : m_view(view), m_parent(parent), m_title(std::move(title)), m_start(view.now_ms()),
      m_can_cancel(can_cancel)
{
}

LongWork::~LongWork()
{
    if (m_shown)
        m_view.close();
}

bool LongWork::step(int done, int total, const std::function<QString()> &text)
{
    if (m_cancelled)
        return false;
    if (!m_shown) {
        if (m_view.now_ms() - m_start < SHOW_AFTER_MS)
            return true;
        m_view.open(m_parent, m_title, m_can_cancel);
        m_shown = true;
    }
    m_cancelled = m_view.cancelled_after(done, total, text ? text() : QString()) && m_can_cancel;
    return !m_cancelled;
}
