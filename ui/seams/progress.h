// Progress of long work: a dialog that appears only once the work has lasted a moment, with a
// Cancel button the work looks at between its steps.
#pragma once

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>

class QProgressDialog;
class QWidget;

// The dialog and the clock behind it; tests script both.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    // Milliseconds on a clock that never goes back.
    virtual qint64 now_ms() = 0;
    // Without `can_cancel` the dialog has no Cancel button.
    virtual void open(QWidget *parent, const QString &title, bool can_cancel) = 0;
    // Shows `text` and `done` of `total`, lets the dialog take its pending events, and tells
    // whether the user has pressed Cancel.
    virtual bool cancelled_after(int done, int total, const QString &text) = 0;
    virtual void close() = 0;
};

// The real one: a window-modal QProgressDialog, so the window under it takes no input while
// the work runs.
class DialogProgressView : public ProgressView {
public:
    ~DialogProgressView() override;
    qint64 now_ms() override;
    void open(QWidget *parent, const QString &title, bool can_cancel) override;
    bool cancelled_after(int done, int total, const QString &text) override;
    void close() override;

private:
    QPointer<QProgressDialog> m_dialog;
};

// One piece of long work. Short work never shows anything; once SHOW_AFTER_MS have passed since
// the start, the next step opens the dialog, and every step after it updates the dialog and
// reports a Cancel.
class LongWork {
public:
    static constexpr qint64 SHOW_AFTER_MS = 1500;

    // Work that cannot stop halfway (`can_cancel` false) shows no Cancel button.
    LongWork(ProgressView &view, QWidget *parent, QString title, bool can_cancel = true);
    ~LongWork();
    LongWork(const LongWork &) = delete;
    LongWork &operator=(const LongWork &) = delete;

    // One step done; `text` is asked for only while the dialog shows. False once the user has
    // cancelled.
    bool step(int done, int total, const std::function<QString()> &text);
    bool cancelled() const { return m_cancelled; }
    bool shown() const { return m_shown; }

private:
    ProgressView &m_view;
    QPointer<QWidget> m_parent;
    QString m_title;
    qint64 m_start;
    bool m_can_cancel;
    bool m_shown = false;
    bool m_cancelled = false;
};
