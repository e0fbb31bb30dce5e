// The web engine's drawing path: lifting its GPU blocklist where the GL draws in software.
#include "shell/web_engine_gl.h"

#include <QList>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace engine_gl {

// Picks the web engine's switches from what the GL reports about itself. probe() fills a GlProbe,
// choose() turns it into environment variables plus a Choice recording what was changed, and
// restore() uses that record to undo the switch. The environment is the shared state, so choose()
// has to run before the engine reads it and restore() after.
bool is_blocklisted_kind(const QString &renderer)
{
    // Mesa's software rasterizers, Google's, Windows' fallback, and the adapters hypervisors
    // offer; a real GPU names its chip instead.
    static const char *const KINDS[] = {
        "llvmpipe", "softpipe", "swrast", "swiftshader", "software rasterizer",
        "mesa offscreen", "mesa x11", "microsoft basic render", "gdi generic",
        "virgl", "svga3d", "virtualbox", "parallels", "vmware",
    };
    const QString r = renderer.toLower();
    for (const char *k : KINDS)
        if (r.contains(QLatin1String(k)))
            return true;
    return false;
}

QByteArray with_blocklist_lifted(const QByteArray &user_flags)
{
    // Whole words are compared, so a longer switch that merely contains this one does not count;
    // simplified() first turns tabs and repeated spaces into single separators.
    const QList<QByteArray> words = user_flags.simplified().split(' ');
    for (const QByteArray &w : words)
        if (w == LIFT_BLOCKLIST)
            return user_flags;
    const QByteArray kept = user_flags.trimmed();
    return kept.isEmpty() ? QByteArray(LIFT_BLOCKLIST) : kept + ' ' + LIFT_BLOCKLIST;
}

GlProbe probe()
{
    GlProbe gl;
    QOpenGLContext ctx;
    if (!ctx.create())
        return gl;
    // Set before the surface is tried: if making it current fails, the result is a context with an
    // empty renderer, which choose() leaves alone instead of switching to software.
    gl.context = true;
    QOffscreenSurface surface;
    surface.setFormat(ctx.format());
    surface.create();
    if (!surface.isValid() || !ctx.makeCurrent(&surface))
        return gl;
    const auto *text = reinterpret_cast<const char *>(ctx.functions()->glGetString(GL_RENDERER));
    gl.renderer = text ? QString::fromLatin1(text) : QString();
    ctx.doneCurrent();
    return gl;
}

Choice choose() { return choose(probe()); }

Choice choose(const GlProbe &gl)
{
    Choice c;
    c.user_set = qEnvironmentVariableIsSet(FLAGS_VARIABLE);
    c.user_flags = qgetenv(FLAGS_VARIABLE);
    c.renderer = gl.renderer;
    if (!gl.context) {
        if (!qEnvironmentVariableIsSet(SCENE_VARIABLE)) {
            qputenv(SCENE_VARIABLE, "software");
            c.software_scene = true;
        }
        return c;
    }
    if (!is_blocklisted_kind(c.renderer))
        return c;
    const QByteArray flags = with_blocklist_lifted(c.user_flags);
    // Equal means the user already had the switch; lifted stays false, so restore() will not touch
    // the variable.
    if (flags == c.user_flags)
        return c;
    qputenv(FLAGS_VARIABLE, flags);
    c.lifted = true;
    return c;
}

void restore(const Choice &c)
{
    if (!c.lifted)
        return;
    if (c.user_set)
        qputenv(FLAGS_VARIABLE, c.user_flags);
    else
        qunsetenv(FLAGS_VARIABLE);
}

} // namespace engine_gl
