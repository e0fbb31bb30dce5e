// The system's reason for a failed file operation, for messages the user reads.
#pragma once

#include <QFileDevice>
#include <QString>

#include <cerrno>
#include <cstring>

// Call with errno cleared before the operation that failed. Qt reports a short write, a failed
// flush or a failed commit as "Unknown error"; the system's own words ("No space left on
// device") are in errno at that point. Without one, the device's text.
inline QString os_reason(const QFileDevice &f)
{
    const int code = errno;
    if (code != 0)
        return QString::fromLocal8Bit(std::strerror(code));
    return f.errorString();
}
