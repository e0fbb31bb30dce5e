// Hostile inputs made at test time: deep nesting, a file-size limit that makes writes fail.
#pragma once

#include <QByteArray>

#include <csignal>
#include <sys/resource.h>

// `levels` JSON arrays inside one another, "[[...]]".
inline QByteArray nested_arrays(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// While it lives, no file of this process may grow past `bytes`: a write beyond fails with
// EFBIG ("File too large") part-way, as on a full disk, instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        _old_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &_old);
        rlimit lim = _old;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &_old);
        std::signal(SIGXFSZ, _old_handler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit _old{};
    void (*_old_handler)(int) = nullptr;
};
