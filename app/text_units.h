// Counting and cutting texts by characters (code points) rather than UTF-16 units.
#pragma once

#include <QString>

namespace textunits {

// A character outside the BMP is two UTF-16 units but one character; a lone surrogate counts
// as one character too.
inline int code_point_count(const QString &s)
{
    int n = 0;
    for (qsizetype i = 0; i < s.size(); ++i, ++n)
        if (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            ++i;
    return n;
}

// The first n characters; a surrogate pair is kept whole or dropped whole.
inline QString left_code_points(const QString &s, int n)
{
    qsizetype i = 0;
    for (int k = 0; k < n && i < s.size(); ++k)
        i += (s[i].isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ? 2 : 1;
    return s.left(i);
}

// Removes the last character, both halves of a surrogate pair.
inline void chop_code_point(QString &s)
{
    const qsizetype n = s.size();
    if (n >= 2 && s[n - 1].isLowSurrogate() && s[n - 2].isHighSurrogate())
        s.chop(2);
    else
        s.chop(1);
}

} // namespace textunits
