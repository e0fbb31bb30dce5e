// A drawing another editor made for a note (its tulip or its notes), decoded once and painted
// behind the note's own drawing or text.
#pragma once

#include "notes/picture.h"

#include "app/json_util.h"

#include <QImage>
#include <QRectF>

#include <memory>
#include <string>

class QPainter;
class QSvgRenderer;

// A PNG or JPEG data URL, or SVG text (also as an SVG data URL), decoded. Anything else, or
// what does not decode, is no picture and draws nothing.
class NotePicture {
public:
    // Longest source taken: the limit the file and the importer hold a kept drawing to, also for
    // a picture set on a record any other way.
    static constexpr size_t MAX_SOURCE_BYTES = picture::MAX_BYTES;
    // Largest image side decoded, in pixels, so that a small file cannot claim a huge image.
    static constexpr int MAX_SIDE = 4096;
    // Largest image side kept once decoded: a diagram is 220 px wide on screen and four times
    // that on a printed page, and a roadbook may hold a picture on every note.
    static constexpr int MAX_KEPT_SIDE = 1024;
    // Deepest SVG element nesting read.
    static constexpr int MAX_SVG_DEPTH = 64;

    // The picture of `source` (a JSON text); null when it is none.
    static std::shared_ptr<const NotePicture> decode(const Json &source);
    ~NotePicture();

    // Drawn as large as fits in `area`, centred, its own proportions kept.
    void paint(QPainter &p, const QRectF &area) const;
    // Its own size (an image's as kept, an SVG's view box or default size), never empty.
    QSizeF size() const { return _size; }

private:
    NotePicture() = default;
    QImage _image;
    std::unique_ptr<QSvgRenderer> _svg;
    QSizeF _size;
};

// The decoded picture of one JSON member, decoded again only when the member's text changes:
// a row is filled after every edit, and painted far more often still.
class PictureSlot {
public:
    // True when the picture changed.
    bool set(const Json &source);
    const NotePicture *get() const { return _picture.get(); }

private:
    std::string _source;
    bool _has_source = false;
    std::shared_ptr<const NotePicture> _picture;
};

// The member `name` ("tulip", "notes") of a note's picture record, or null.
const Json &picture_member(const Json &picture, const char *name);
