// Offline base map: the scheme the page asks tiles by, and its handler on the web engine.
#include "ui/map/offline_tiles.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace offline_tiles {

void register_scheme()
{
    QWebEngineUrlScheme scheme(SCHEME);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure so a page from a local file may fetch it; CORS so those fetches get an answer.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

bool scheme_registered()
{
    return QWebEngineUrlScheme::schemeByName(SCHEME).name() == SCHEME;
}

// ------------------------------------------------------------------------- TileSchemeHandler

TileSchemeHandler::TileSchemeHandler(std::shared_ptr<MbtilesFile> file, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent), m_file(std::move(file))
{
}

void TileSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    if (job->requestMethod() != QByteArrayLiteral("GET")) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    const std::optional<TileKey> key = parse_tile_url(job->requestUrl());
    if (!key) {
        job->fail(QWebEngineUrlRequestJob::UrlInvalid);
        return;
    }
    QByteArray data = m_file ? m_file->tile(*key) : QByteArray();
    QByteArray type = image_type(data);
    if (type.isEmpty()) {
        data = empty_tile_png();
        type = QByteArrayLiteral("image/png");
    }
    // Read by the engine on its own thread until the job ends; the job owns it.
    auto *buffer = new QBuffer(job);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    job->reply(type, buffer);
}

} // namespace offline_tiles
