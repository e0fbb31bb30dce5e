// Hostile inputs made at test time: deep nesting, a file-size limit that makes writes fail.
#pragma once

#include <QByteArray>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <sys/resource.h>

// `levels` JSON arrays inside one another, "[[...]]".
inline QByteArray nested_arrays(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// A whole double of any size modulo 360, in [0, 360), from its binary form m * 2^e (m below
// 2^53) in integer arithmetic: the heading a huge stored value names, computed without the
// floating-point remainder the program uses.
inline int whole_mod_360(double v)
{
    int e = 0;
    const double f = std::frexp(std::fabs(v), &e);
    std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(f, 53));
    e -= 53;
    for (; e < 0; ++e)  // a whole value: the low bits of m are zeros
        m >>= 1;
    std::uint64_t r = m % 360;
    for (; e > 0; --e)
        r = r * 2 % 360;
    return v < 0 ? static_cast<int>((360 - r) % 360) : static_cast<int>(r);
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
