// Drawings from other editors: decoding with bounds, and painting behind a note's own parts.
#include "ui/diagram/note_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <cctype>
#include <string_view>

namespace {

// Turns a JSON string holding a PNG or JPEG data URL, a base64 SVG data URL or plain SVG text into
// a NotePicture, or into null when a check fails. decode picks the route by prefix: bitmaps go
// through bounded_image, SVG through self_contained_svg before the renderer sees it. Both routes
// end in _size, which paint uses to fit and centre the drawing. PictureSlot keeps the source text
// beside the result, so decoding runs again only when the text changes.
bool starts_with(std::string_view s, std::string_view prefix)
{
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// The base64 payload after a data URL's prefix, decoded; empty when it is not base64. Line
// breaks and blanks that writers wrap long payloads with are passed over.
QByteArray base64_payload(std::string_view s, size_t prefix)
{
    QByteArray text;
    text.reserve(static_cast<qsizetype>(s.size() - prefix));
    for (size_t i = prefix; i < s.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(s[i])))
            text.append(s[i]);
    // In this mode one stray character fails the whole payload, which is why the blanks had to go
    // first.
    auto result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return result ? QByteArray(*result) : QByteArray();
}

QImage bounded_image(const QByteArray &bytes, const char *format)
{
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, format);
    // The format named by the URL's prefix is binding: bytes of another kind fail here and are not
    // handed to a different decoder.
    reader.setDecideFormatFromContent(false);
    // The size is asked for before the pixels are decoded, so an oversized picture is refused
    // without allocating its bitmap. A size the reader cannot tell is refused too.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > NotePicture::MAX_SIDE
        || size.height() > NotePicture::MAX_SIDE)
        return {};
    const QSize kept = size.width() > NotePicture::MAX_KEPT_SIDE || size.height() > NotePicture::MAX_KEPT_SIDE
        ? size.scaled(NotePicture::MAX_KEPT_SIDE, NotePicture::MAX_KEPT_SIDE, Qt::KeepAspectRatio)
        : size;
    // Scaling a very thin strip can round its short side to 0, so each side is raised to at least
    // 1.
    if (kept != size)
        reader.setScaledSize(kept.expandedTo(QSize(1, 1)));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {};
    return image;
}

// SVG text may name other files in its links ("href", "xlink:href"), which the renderer would
// open as they stand: a file from elsewhere is drawn only when its links stay inside itself
// (fragments, data URLs). Nesting and size are bounded by the caller and here.
bool self_contained_svg(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    int depth = 0;
    bool root_seen = false;
    // The loop also ends on malformed or truncated text; hasError at the end tells that from a
    // complete document.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            if (depth == 0) {
                if (root_seen || xml.name() != QLatin1String("svg"))
                    return false;
                root_seen = true;
            }
            // Counted before the test, so exactly MAX_SVG_DEPTH nested levels still pass.
            if (++depth > NotePicture::MAX_SVG_DEPTH)
                return false;
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                // name() leaves out the namespace prefix, so this catches both "href" and
                // "xlink:href". An empty link matches neither allowed form and is refused.
                if (a.name() != QLatin1String("href"))
                    continue;
                const QStringView v = a.value().trimmed();
                if (!v.startsWith(u'#') && !v.startsWith(QLatin1String("data:"), Qt::CaseInsensitive))
                    return false;
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        case QXmlStreamReader::DTD:
            // A document type alone is common; entities of its own could name outside files.
            if (!xml.entityDeclarations().isEmpty())
                return false;
            break;
        default:
            break;
        }
    }
    return root_seen && !xml.hasError();
}

} // namespace

NotePicture::~NotePicture() = default;

std::shared_ptr<const NotePicture> NotePicture::decode(const Json &source)
{
    if (!source.is_string())
        return nullptr;
    const std::string &text = source.get_ref<const std::string &>();
    // Measured on the raw text, before any copy or decoding is made.
    if (text.size() > MAX_SOURCE_BYTES)
        return nullptr;
    std::string_view s(text);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);

    std::shared_ptr<NotePicture> pic(new NotePicture());
    static constexpr std::string_view png = "data:image/png;base64,", jpeg = "data:image/jpeg;base64,",
                                      jpg = "data:image/jpg;base64,", svg64 = "data:image/svg+xml;base64,";
    QByteArray svg;
    if (starts_with(s, png)) {
        pic->_image = bounded_image(base64_payload(s, png.size()), "png");
    } else if (starts_with(s, jpeg) || starts_with(s, jpg)) {
        pic->_image = bounded_image(base64_payload(s, starts_with(s, jpeg) ? jpeg.size() : jpg.size()), "jpeg");
    } else if (starts_with(s, svg64)) {
        svg = base64_payload(s, svg64.size());
    } else if (starts_with(s, "<")) {
        svg = QByteArray(s.data(), static_cast<qsizetype>(s.size()));
    } else {
        return nullptr;
    }
    // An SVG payload that decoded to nothing takes the bitmap branch, where the null image makes
    // the result null.
    if (!svg.isEmpty()) {
        if (!self_contained_svg(svg))
            return nullptr;
        pic->_svg = std::make_unique<QSvgRenderer>(svg);
        if (!pic->_svg->isValid())
            return nullptr;
        const QRectF box = pic->_svg->viewBoxF();
        // The view box gives the proportions when there is one, else the renderer's default size
        // does.
        pic->_size = box.isEmpty() ? QSizeF(pic->_svg->defaultSize()) : box.size();
    } else {
        if (pic->_image.isNull())
            return nullptr;
        pic->_size = pic->_image.size();
    }
    if (pic->_size.isEmpty())
        return nullptr;
    return pic;
}

void NotePicture::paint(QPainter &p, const QRectF &area) const
{
    if (area.isEmpty())
        return;
    // A 200 by 100 drawing in a 100 by 100 area becomes 100 by 50 and starts 25 below the top.
    const QSizeF fitted = _size.scaled(area.size(), Qt::KeepAspectRatio);
    const QRectF target(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                        fitted.width(), fitted.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (_svg)
        _svg->render(&p, target);
    else
        p.drawImage(target, _image);
    p.restore();
}

bool PictureSlot::set(const Json &source)
{
    const bool has = source.is_string();
    // True means the caller has something new to show. Any value that is not a string counts as no
    // picture, and text that failed to decode is remembered too, so setting it again does not
    // decode it again.
    if (has == _has_source && (!has || source.get_ref<const std::string &>() == _source))
        return false;
    _has_source = has;
    _source = has ? source.get<std::string>() : std::string();
    _picture = has ? NotePicture::decode(source) : nullptr;
    return true;
}

const Json &picture_member(const Json &picture, const char *name)
{
    // A static null, so that a reference can be returned when the member is absent; otherwise the
    // reference lives as long as the picture passed in.
    static const Json none;
    if (!picture.is_object())
        return none;
    const auto it = picture.find(name);
    return it == picture.end() ? none : *it;
}
