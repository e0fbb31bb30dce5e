// The quick GPX scanner: a strict reader of plain XML that collects the track points, and gives
// up (leaving the verdict to the full XML reader) on anything it does not fully check itself.
#include "track/gpx_fast.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace gpx::fast {

namespace {

using SV = std::string_view;

inline bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// ASCII letters and underscore only. The colon is left out because qname() splits on it, and names
// with other letters go to the full reader.
inline bool name_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool name_char(unsigned char c)
{
    return name_start(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

// Selects the checks in plain_chars(): Text and Attribute check '&' and '<', Text also refuses
// "]]>", and Comment checks only for forbidden characters, which also suits CDATA and processing
// instructions.
enum class Chars { Text, Attribute, Comment };

inline bool xml_char(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// Length of a character reference "&#NNN;" or "&#xHH;" at s that names a character XML
// allows; 0 for anything else.
size_t char_reference(const char *s, const char *e)
{
    const char *q = s + 2;
    if (e - s < 4 || s[0] != '&' || s[1] != '#')
        return 0;
    // Only a lower-case x introduces hexadecimal digits in XML; "&#X41;" fails at the X.
    const bool hex = *q == 'x';
    if (hex)
        ++q;
    const char *digits = q;
    unsigned long v = 0;
    for (; q < e && *q != ';'; ++q) {
        int d;
        if (*q >= '0' && *q <= '9')
            d = *q - '0';
        else if (hex && *q >= 'a' && *q <= 'f')
            d = *q - 'a' + 10;
        else if (hex && *q >= 'A' && *q <= 'F')
            d = *q - 'A' + 10;
        else
            return 0;
        v = v * (hex ? 16 : 10) + static_cast<unsigned long>(d);
        // Tested after each digit, so v is at most 0x10FFFF before the next multiplication and a
        // long run of digits cannot overflow it.
        if (v > 0x10FFFF)
            return 0;
    }
    // Refuses a missing semicolon, a reference without digits such as "&#;", and forbidden
    // characters such as "&#0;".
    if (q >= e || q == digits || !xml_char(v))
        return 0;
    // The length counts the semicolon: "&#65;" gives 5.
    return static_cast<size_t>(q + 1 - s);
}

// Checks character data against what XML allows there. The five predefined entities and
// character references of allowed characters are taken (marked in `has_amp`: the text is not
// what it reads); anything unusual gives up.
bool plain_chars(const char *s, const char *e, Chars kind, bool *has_amp)
{
    for (const char *q = s; q < e; ++q) {
        const unsigned char c = static_cast<unsigned char>(*q);
        if (c < 0x20) {
            if (c != '\t' && c != '\n' && c != '\r')
                return false;
            continue;
        }
        // These two code points are EF BF BE and EF BF BF in UTF-8. Other bytes above ASCII need
        // no check here because parse() runs valid_utf8() before the scan.
        if (c == 0xEF && e - q >= 3 && static_cast<unsigned char>(q[1]) == 0xBF
            && (static_cast<unsigned char>(q[2]) == 0xBE || static_cast<unsigned char>(q[2]) == 0xBF))
            return false;  // U+FFFE, U+FFFF
        // In a comment, CDATA section or processing instruction, '&' and '<' are ordinary
        // characters.
        if (kind == Chars::Comment)
            continue;
        if (c == '&') {
            const SV rest(q, static_cast<size_t>(e - q));
            size_t len = 0;
            for (SV ent : {SV("&amp;"), SV("&lt;"), SV("&gt;"), SV("&quot;"), SV("&apos;")})
                if (rest.substr(0, ent.size()) == ent) {
                    len = ent.size();
                    break;
                }
            if (len == 0)
                len = char_reference(q, e);
            if (len == 0)
                return false;
            *has_amp = true;
            // One less than the length, since the loop's own ++q steps over the semicolon.
            q += len - 1;
        } else if (c == '<') {
            // Matters for attribute values; scan() cuts text at the first '<', so text never
            // contains one.
            return false;
        } else if (c == ']' && kind == Chars::Text && e - q >= 3 && q[1] == ']' && q[2] == '>') {
            // XML forbids "]]>" in text outside a CDATA section.
            return false;
        }
    }
    return true;
}

// A plain decimal in [lo, hi]: optional minus, digits, optional fraction. Anything else
// (blanks, plus sign, exponent, inf, nan) is left to the full reader's number rules.
bool decimal(SV v, double lo, double hi, double *out)
{
    size_t i = 0;
    if (i < v.size() && v[i] == '-')
        ++i;
    const size_t int_start = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9')
        ++i;
    // At least one digit must precede the point, so ".5" and "-" give up; the fraction test below
    // does the same for "45.".
    if (i == int_start)
        return false;
    if (i < v.size() && v[i] == '.') {
        const size_t frac_start = ++i;
        while (i < v.size() && v[i] >= '0' && v[i] <= '9')
            ++i;
        if (i == frac_start)
            return false;
    }
    if (i != v.size())
        return false;
    double d = 0.0;
    // from_chars ignores the locale, so the point is the decimal mark everywhere. The shape was
    // checked first because from_chars by itself would also take exponents, "inf" and "nan".
    const auto res = std::from_chars(v.data(), v.data() + v.size(), d);
    if (res.ec != std::errc() || res.ptr != v.data() + v.size() || d < lo || d > hi)
        return false;
    *out = d;
    return true;
}

// A cursor over the bytes from p up to end. A reading method that returns true leaves p just past
// what it read. After false, p may be anywhere inside the construct, so the scan has to be
// abandoned, except where declaration() restores it. The views handed out point into the input,
// which must outlive them.
struct Scanner {
    const char *p;
    const char *end;

    bool at(SV s) const
    {
        // The length is compared first, so nothing is read past the end.
        return static_cast<size_t>(end - p) >= s.size() && std::memcmp(p, s.data(), s.size()) == 0;
    }
    void skip_ws()
    {
        while (p < end && is_ws(*p))
            ++p;
    }

    // NCName or NCName:NCName, ASCII only.
    bool qname(SV *qn, SV *prefix, SV *local)
    {
        const char *s = p;
        if (p >= end || !name_start(static_cast<unsigned char>(*p)))
            return false;
        ++p;
        while (p < end && name_char(static_cast<unsigned char>(*p)))
            ++p;
        const char *colon = nullptr;
        if (p < end && *p == ':') {
            colon = p++;
            if (p >= end || !name_start(static_cast<unsigned char>(*p)))
                return false;
            ++p;
            while (p < end && name_char(static_cast<unsigned char>(*p)))
                ++p;
        }
        // A second colon or a non-ASCII byte right after the name means it is longer than what was
        // read here, so the full reader takes over.
        if (p < end && (*p == ':' || static_cast<unsigned char>(*p) >= 0x80))
            return false;
        *qn = SV(s, static_cast<size_t>(p - s));
        // "a:trkpt" gives prefix "a" and local name "trkpt"; without a colon the prefix is empty
        // and the local name is the whole name.
        if (colon) {
            *prefix = SV(s, static_cast<size_t>(colon - s));
            *local = SV(colon + 1, static_cast<size_t>(p - colon - 1));
        } else {
            *prefix = SV();
            *local = *qn;
        }
        return true;
    }

    // "<!--" ... "-->", without "--" inside.
    bool comment()
    {
        // Expects p on "<!--". The search starts after those four characters, so the dashes of
        // "<!-->" cannot also close the comment.
        p += 4;
        for (const char *q = p; q + 1 < end; ++q) {
            if (q[0] != '-' || q[1] != '-')
                continue;
            // The first "--" must belong to the closing mark; this also refuses a comment ending
            // in "--->".
            if (q + 2 >= end || q[2] != '>')
                return false;
            bool amp = false;
            if (!plain_chars(p, q, Chars::Comment, &amp))
                return false;
            p = q + 3;
            return true;
        }
        return false;
    }

    // Allowed characters, markup not read, up to and past `close`.
    bool raw_until(SV close)
    {
        // The first occurrence of the closing mark ends the section, as neither CDATA nor a
        // processing instruction has a way to escape it.
        const size_t at_close = SV(p, static_cast<size_t>(end - p)).find(close);
        bool amp = false;
        if (at_close == SV::npos || !plain_chars(p, p + at_close, Chars::Comment, &amp))
            return false;
        p += at_close + close.size();
        return true;
    }

    // "<![CDATA[" ... "]]>".
    bool cdata()
    {
        p += 9;
        return raw_until("]]>");
    }

    // "<?target ...?>" other than the declaration: the target a name without colon and not
    // "xml" in any letter case, the content any allowed characters.
    bool processing_instruction()
    {
        p += 2;
        const char *s = p;
        if (p >= end || !name_start(static_cast<unsigned char>(*p)))
            return false;
        while (p < end && name_char(static_cast<unsigned char>(*p)))
            ++p;
        const SV target(s, static_cast<size_t>(p - s));
        // Setting bit 0x20 turns an ASCII capital into its small letter, so "XML" and "Xml" are
        // caught too.
        if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
            return false;
        if (at("?>")) {
            p += 2;
            return true;
        }
        // A target must be followed by a blank or "?>". A colon or non-ASCII letter after it stops
        // here.
        if (p >= end || !is_ws(*p))
            return false;
        return raw_until("?>");
    }

    // Blanks, comments and processing instructions, before and after the root element.
    bool misc()
    {
        // Finding nothing is a success: p then rests on the first thing that is not a blank,
        // comment or instruction, and the caller decides whether that may stand there.
        for (;;) {
            skip_ws();
            if (at("<!--")) {
                if (!comment())
                    return false;
            } else if (at("<?")) {
                if (!processing_instruction())
                    return false;
            } else {
                return true;
            }
        }
    }

    // One pseudo-attribute of the declaration: S name Eq quoted-value.
    bool pseudo(SV name, SV *value)
    {
        const char *s = p;
        skip_ws();
        // The blank before the name is compulsory. When the name is not there p goes back, so an
        // optional item can be tried without consuming anything.
        if (p == s || !at(name)) {
            p = s;
            return false;
        }
        p += name.size();
        skip_ws();
        if (p >= end || *p != '=')
            return false;
        ++p;
        skip_ws();
        if (p >= end || (*p != '"' && *p != '\''))
            return false;
        const char quote = *p++;
        const char *vs = p;
        while (p < end && *p != quote)
            ++p;
        if (p >= end)
            return false;
        *value = SV(vs, static_cast<size_t>(p - vs));
        ++p;
        return true;
    }

    // <?xml version="1.0" [encoding="..."] [standalone="yes|no"] ?>
    bool declaration()
    {
        p += 5;
        SV v;
        if (!pseudo("version", &v) || v != "1.0")
            return false;
        const char *mark = p;
        if (pseudo("encoding", &v)) {
            if (v.empty() || !((v[0] >= 'A' && v[0] <= 'Z') || (v[0] >= 'a' && v[0] <= 'z')))
                return false;
            // Only the spelling of the encoding name is checked. It does not change how the bytes
            // are read, since parse() has already required UTF-8.
            for (char c : v)
                if (!(name_char(static_cast<unsigned char>(c))))
                    return false;
        } else {
            // Covers both an absent item and a malformed one. In the malformed case p is back
            // before the name, so the final test for "?>" fails and the declaration is refused.
            p = mark;
        }
        mark = p;
        if (pseudo("standalone", &v)) {
            if (v != "yes" && v != "no")
                return false;
        } else {
            p = mark;
        }
        skip_ws();
        // Items in another order, repeated or unknown ones are still unread at this point and make
        // the test fail.
        if (!at("?>"))
            return false;
        p += 2;
        return true;
    }
};

// Reserved by the XML namespace rules; a declaration that binds either address is left to the full
// reader.
const SV XML_NS = "http://www.w3.org/XML/1998/namespace";
const SV XMLNS_NS = "http://www.w3.org/2000/xmlns/";

} // namespace

// Returns true only when the whole input was read and accepted. After false, out and piece_starts
// may hold part of the track, so the caller must discard them, as parse() does. piece_starts may
// be null when the joins are not wanted.
bool scan(const char *begin, const char *end, std::vector<LatLon> &out, std::vector<std::size_t> *piece_starts)
{
    out.clear();
    if (piece_starts)
        piece_starts->clear();
    bool piece_opened = false;  // a trkseg or trk began since the last point taken
    Scanner sc{begin, end};
    // A byte order mark may precede the declaration, which otherwise has to be the very first
    // thing in the file.
    if (sc.at("\xEF\xBB\xBF"))
        sc.p += 3;
    // "<?xml-stylesheet" is a processing instruction, not the declaration.
    if (sc.at("<?xml") && end - sc.p > 5 && is_ws(sc.p[5]) && !sc.declaration())
        return false;
    if (!sc.misc() || sc.p >= end || *sc.p != '<')
        return false;

    struct Binding {
        SV prefix, uri;
    };
    // An element still waiting for its end tag. ns_mark is the size of ns before the element's own
    // declarations, so cutting ns back to it ends their scope.
    struct Open {
        SV qname;
        size_t ns_mark;
    };
    // The value is the raw text between the quotes; amp says it holds references and so does not
    // read as its real value.
    struct Attr {
        SV qname, prefix, local, value;
        bool amp;
    };
    std::vector<Binding> ns;
    std::vector<Open> stack;
    std::vector<Attr> attrs;
    bool have_root = false;
    SV root_ns;

    const auto resolve = [&ns](SV prefix, SV *uri) {
        // Searched from the newest binding back, so an inner declaration hides an outer one with
        // the same prefix.
        for (auto it = ns.rbegin(); it != ns.rend(); ++it)
            if (it->prefix == prefix) {
                *uri = it->uri;
                return true;
            }
        *uri = SV();
        // No default namespace simply means no namespace, but a prefix that was never declared is
        // an error.
        return prefix.empty();
    };

    // Each turn reads one piece of text or markup. The loop is left only when the root element
    // closes; input that ends earlier gives up.
    for (;;) {
        if (sc.p >= end)
            return false;
        if (*sc.p != '<') {
            const char *lt = static_cast<const char *>(std::memchr(sc.p, '<', static_cast<size_t>(end - sc.p)));
            bool amp = false;
            if (!lt || !plain_chars(sc.p, lt, Chars::Text, &amp))
                return false;
            sc.p = lt;
            continue;
        }
        if (sc.at("</")) {
            sc.p += 2;
            SV q, pr, lo;
            if (!sc.qname(&q, &pr, &lo))
                return false;
            sc.skip_ws();
            // The end tag must repeat the start tag's name as written, prefix included; a
            // different prefix for the same namespace does not match.
            if (sc.p >= end || *sc.p != '>' || stack.empty() || stack.back().qname != q)
                return false;
            ++sc.p;
            ns.resize(stack.back().ns_mark);
            stack.pop_back();
            if (stack.empty())
                break;
            continue;
        }
        if (sc.at("<!--")) {
            if (!sc.comment())
                return false;
            continue;
        }
        if (sc.at("<![CDATA[")) {
            // The stack is empty only before the root element, where CDATA is not allowed.
            if (stack.empty() || !sc.cdata())
                return false;
            continue;
        }
        if (sc.at("<?")) {
            if (!sc.processing_instruction())
                return false;
            continue;
        }
        // Comments and CDATA were handled above, so what remains is a document type declaration or
        // broken markup. Such a declaration can define entities, which this scanner does not
        // expand.
        if (sc.at("<!"))
            return false;

        // Start tag.
        ++sc.p;
        SV q, pr, lo;
        if (!sc.qname(&q, &pr, &lo))
            return false;
        attrs.clear();
        bool empty_element = false;
        for (;;) {
            const char *before = sc.p;
            sc.skip_ws();
            // Attributes must be separated by blanks: a="1"b="2" is refused below, while blanks
            // before '>' or "/>" are optional.
            const bool had_ws = sc.p != before;
            if (sc.p >= end)
                return false;
            if (*sc.p == '>') {
                ++sc.p;
                break;
            }
            if (*sc.p == '/') {
                if (sc.p + 1 >= end || sc.p[1] != '>')
                    return false;
                sc.p += 2;
                empty_element = true;
                break;
            }
            if (!had_ws)
                return false;
            Attr a{};
            if (!sc.qname(&a.qname, &a.prefix, &a.local))
                return false;
            sc.skip_ws();
            if (sc.p >= end || *sc.p != '=')
                return false;
            ++sc.p;
            sc.skip_ws();
            if (sc.p >= end || (*sc.p != '"' && *sc.p != '\''))
                return false;
            const char quote = *sc.p++;
            // The value runs to the same kind of quote that opened it, so it may contain '>' or
            // the other quote.
            const char *ve = static_cast<const char *>(std::memchr(sc.p, quote, static_cast<size_t>(end - sc.p)));
            if (!ve || !plain_chars(sc.p, ve, Chars::Attribute, &a.amp))
                return false;
            a.value = SV(sc.p, static_cast<size_t>(ve - sc.p));
            sc.p = ve + 1;
            // Repeated names, and prefixed names that could expand to the same one, are left
            // to the full reader.
            // Past the limit the full reader's gate refuses the document; the comparison below
            // would otherwise grow with the square of the attributes.
            if (attrs.size() >= static_cast<size_t>(MAX_ATTRIBUTES))
                return false;
            for (const Attr &b : attrs)
                if (b.qname == a.qname || (!a.prefix.empty() && !b.prefix.empty() && a.local == b.local))
                    return false;
            attrs.push_back(a);
        }

        // Taken before this tag's declarations are added. They all go in before any prefix is
        // resolved, because a tag may use a prefix ahead of the attribute that declares it.
        const size_t mark = ns.size();
        for (const Attr &a : attrs) {
            const bool is_default = a.prefix.empty() && a.local == "xmlns";
            if (!is_default && a.prefix != "xmlns")
                continue;
            // With a reference inside, the raw text is not the real address and comparing it with
            // others could go wrong.
            if (a.amp || a.value == XML_NS || a.value == XMLNS_NS)
                return false;
            if (is_default) {
                ns.push_back({SV(), a.value});
            } else {
                // Only the default namespace may be undeclared with an empty value; the two
                // reserved prefixes may not be rebound here.
                if (a.value.empty() || a.local == "xml" || a.local == "xmlns")
                    return false;
                ns.push_back({a.local, a.value});
            }
        }
        // The depth test precedes the push, so 256 open elements pass and a tag inside them gives
        // up. beyond_limits() does not count an empty element towards the depth, so it can still
        // accept that document through the full reader.
        if (ns.size() > static_cast<size_t>(MAX_NAMESPACES) || stack.size() >= static_cast<size_t>(MAX_DEPTH))
            return false;
        SV uri;
        if (pr == "xml" || pr == "xmlns" || !resolve(pr, &uri))
            return false;
        for (const Attr &a : attrs) {
            SV u;
            // "xmlns" marks a declaration and "xml" is bound by definition, so neither needs one
            // in the document. The address found is not used; only an undeclared prefix matters.
            if (!a.prefix.empty() && a.prefix != "xmlns" && a.prefix != "xml" && !resolve(a.prefix, &u))
                return false;
        }

        // The root only sets the namespace that track elements must share. Its name is not
        // checked, and it is not taken as a point even if called trkpt, the same as in parse().
        if (!have_root) {
            have_root = true;
            root_ns = uri;
        } else if (lo == "trkpt" && uri == root_ns) {
            const Attr *lat = nullptr, *lon = nullptr;
            for (const Attr &a : attrs) {
                // Compares the name as written, so a prefixed attribute such as "a:lat" does not
                // count. Repeated names were refused above, so at most one attribute matches each
                // test.
                if (a.qname == "lat")
                    lat = &a;
                else if (a.qname == "lon")
                    lon = &a;
            }
            LatLon pt;
            if (!lat || !lon || lat->amp || lon->amp || !decimal(lat->value, -90.0, 90.0, &pt.lat)
                || !decimal(lon->value, -180.0, 180.0, &pt.lon))
                return false;
            // Runs before the point is added, so the size is that point's index: segments of 3 and
            // 2 points record 3. A trk with its trkseg, or empty segments in between, still give
            // one entry, and nothing is recorded before the first point.
            if (piece_opened && piece_starts && !out.empty())
                piece_starts->push_back(out.size());
            piece_opened = false;
            out.push_back(pt);
        } else if ((lo == "trkseg" || lo == "trk") && uri == root_ns) {
            piece_opened = true;
        }
        if (!empty_element) {
            stack.push_back({q, mark});
        } else {
            // An empty element has no end tag to restore the bindings, so its declarations are
            // dropped at once.
            ns.resize(mark);
            if (stack.empty())
                break;  // an empty root element
        }
    }

    // After the root only blanks, comments and instructions may follow; anything else leaves p
    // short of the end and the result is false.
    if (!sc.misc())
        return false;
    return sc.p == end;
}

} // namespace gpx::fast
