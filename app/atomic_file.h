// Files written whole or not at all, with the system's reason when they cannot be.
#pragma once

#include <QSaveFile>
#include <QString>

#include <cerrno>
#include <cstring>

// A QSaveFile that is put in place only when every byte reached the file. Qt 6.4's commit()
// puts the file in place even when the last flush of its buffer failed (a full disk under
// 16 KB of buffered data leaves a truncated file), and calls a short write "Unknown error".
// This one flushes before it commits and cancels on any failed write; it keeps errno's text
// from the first write that failed, since a writer that goes on after it (a PDF, an XML
// stream) has changed errno long before the end.
class AtomicFile : public QSaveFile {
public:
    explicit AtomicFile(const QString &path) : QSaveFile(path) {}

    // Opens the temporary file beside the target; false with the reason (Qt gives the
    // system's words for a failed open).
    bool open_for_writing(QString *reason)
    {
        if (open(QIODevice::WriteOnly))
            return true;
        if (reason)
            *reason = errorString();
        return false;
    }

    // True once a write has failed: this file will not be put in place.
    bool failed() const { return !m_reason.isEmpty() || error() != QFileDevice::NoError; }

    // Why the first failed write failed, in the system's words where it gave them.
    QString reason() const { return m_reason.isEmpty() ? errorString() : m_reason; }

    // Flushes and puts the file in place. On a failure, now or earlier, the old file stays,
    // the temporary goes and `reason` says why.
    bool finish(QString *reason)
    {
        errno = 0;
        if (!failed() && !flush())
            note_failure();
        if (failed()) {
            if (reason)
                *reason = this->reason();
            discard();
            return false;
        }
        errno = 0;
        if (!commit()) {
            if (reason)
                *reason = system_reason();
            return false;
        }
        return true;
    }

    // Gives up: the old file stays, the temporary goes.
    void discard()
    {
        if (!isOpen())
            return;
        cancelWriting();
        commit();
    }

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        errno = 0;
        const qint64 written = QSaveFile::writeData(data, len);
        if (written != len)
            note_failure();
        return written;
    }

private:
    QString system_reason() const
    {
        const int code = errno;
        return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : errorString();
    }
    void note_failure()
    {
        if (m_reason.isEmpty())
            m_reason = system_reason();
    }

    QString m_reason;
};
