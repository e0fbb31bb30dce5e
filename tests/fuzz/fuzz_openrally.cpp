// Fuzz harness: every roadbook that opens is written as an OpenRally file, and that file is
// valid against the format's schemas (read once, validated in process with libxml2).
#include "notes/openrally_export.h"
#include "notes/roadbook_file.h"

#include <QBuffer>
#include <QImage>

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Messages from libxml2, gathered while the schema loads and again while a document is validated.
// Both failure reports print it, so it is emptied before each document.
std::string g_errors;

void collect(void *, const char *fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    // The cap is tested before appending, so the text can pass 8192 by one message: at 8191 bytes,
    // a full buffer of 1023 characters still goes in, and later ones are dropped.
    if (g_errors.size() < 8192)
        g_errors += buf;
}

xmlSchemaPtr schema()
{
    // Parsed on the first call and kept for the whole process. The collector is installed before
    // parsing so that schema errors reach the message below, and it stays installed for the later
    // validations.
    static xmlSchemaPtr s = [] {
        xmlSetGenericErrorFunc(nullptr, collect);
        xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(QV_OPENRALLY_SCHEMA);
        xmlSchemaPtr out = p ? xmlSchemaParse(p) : nullptr;
        if (p)
            xmlSchemaFreeParserCtxt(p);
        if (!out) {
            std::fprintf(stderr, "cannot read the schema %s\n%s", QV_OPENRALLY_SCHEMA, g_errors.c_str());
            std::abort();
        }
        return out;
    }();
    return s;
}

// Any icon that names a file gets the same small picture: the writer reads no file here.
QImage icon_image(const Json &)
{
    static const QImage img = [] {
        QImage i(6, 4, QImage::Format_ARGB32);
        i.fill(Qt::red);
        return i;
    }();
    return img;
}

Json road_style(const Json &code)
{
    // Only the integers 0 to 4 pass through. Anything else falls back to 0, so 4 stays 4 while 5,
    // -1 and a non-integer value all become 0.
    const auto c = jsonutil::as_integer(code);
    return road_type_style(c && *c >= 0 && *c <= 4 ? static_cast<int>(*c) : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    xmlSchemaPtr s = schema();
    Json doc;
    try {
        doc = roadbook::parse_text(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    } catch (const roadbook::FileError &) {
        return 0;
    }
    const roadbook::OpenedRoadbook rb = roadbook::read_document(doc, QStringLiteral("/fuzz/rb.json"),
                                                                [](const QString &) { return QString(); });
    if (rb.store.empty())
        return 0;

    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    openrally::OpenRallyWriter writer(rb.store, rb.title, road_style, icon_image);
    if (!writer.write(&buf))
        __builtin_trap();  // a buffer cannot fail

    g_errors.clear();
    xmlDocPtr gpx = xmlReadMemory(out.constData(), static_cast<int>(out.size()), "openrally.gpx", nullptr, XML_PARSE_NONET);
    // Counts as invalid until the validator says otherwise: output that is not even well-formed
    // XML leaves gpx null and still traps below. The validator returns 0 only for a valid
    // document, a positive code for an invalid one and a negative one for an internal error.
    int invalid = 1;
    if (gpx) {
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(s);
        invalid = xmlSchemaValidateDoc(v, gpx);
        xmlSchemaFreeValidCtxt(v);
        xmlFreeDoc(gpx);
    }
    if (invalid != 0) {
        std::fprintf(stderr, "written file not valid:\n%s\n", g_errors.c_str());
        __builtin_trap();
    }
    return 0;
}
