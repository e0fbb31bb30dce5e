// The web engine's drawing path, chosen before the engine starts: where the only GL on offer
// draws in software (a virtual machine, a remote desktop, a virtual X server), the engine
// refuses it by default and the map page gets no WebGL at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace engine_gl {

// The variable the web engine reads its switches from, once, when it starts.
inline constexpr char FLAGS_VARIABLE[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// The engine's own switch that lets it use a GL its blocklist refuses. It forces nothing: on a
// GPU the engine accepts, the path stays the same.
inline constexpr char LIFT_BLOCKLIST[] = "--ignore-gpu-blocklist";

// True for a GL renderer that draws on the processor, or for the virtual adapter of a virtual
// machine: the ones the engine's blocklist refuses although they run WebGL well enough for
// the map. `renderer` is the GL_RENDERER string.
bool is_blocklisted_kind(const QString &renderer);

// `user_flags` with the lifting switch appended, unless it is there already. What the user
// wrote stays as written, in front.
QByteArray with_blocklist_lifted(const QByteArray &user_flags);

// The variable naming Qt Quick's scene graph backend, which draws the web view.
inline constexpr char SCENE_VARIABLE[] = "QT_QUICK_BACKEND";

// What a GL context made the way the application makes its own tells.
struct GlProbe {
    bool context = false;   // a context could be made at all
    QString renderer;       // its GL_RENDERER (empty when it could not be asked)
};

// Makes the context and asks it. Needs the application object.
GlProbe probe();

// What choose() did, so that the user's own value can be put back once the engine started.
struct Choice {
    QString renderer;
    bool lifted = false;          // the switch was added for this run
    bool software_scene = false;  // no GL at all: the web view drawn by Qt Quick's software backend
    bool user_set = false;        // the user had exported the engine's variable
    QByteArray user_flags;        // ... with this value
};

// Looks at the GL the application got and, when it is of the kind above, adds the switch to
// the engine's variable (after the user's own switches). Without any GL the web view would
// take the program down when it tries to draw with it; it is then drawn in software (unless
// the user chose a backend), and the page, without WebGL, says so. Call after the application
// object and before the first web view.
Choice choose();
// The same for a probe already made.
Choice choose(const GlProbe &gl);

// Gives the engine's variable back its value from before choose(), so programs started from
// here do not inherit the switch. Call once the engine has started (after the first web view).
// The scene backend stays: Qt Quick reads it when it first draws, and without GL a program
// started from here needs it as much.
void restore(const Choice &c);

} // namespace engine_gl
