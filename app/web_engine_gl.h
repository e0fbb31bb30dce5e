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

// The GL_RENDERER of a context made the way the application makes its own; empty when no GL
// context can be made. Needs the application object.
QString default_renderer();

// What choose() did, so that the user's own value can be put back once the engine started.
struct Choice {
    QString renderer;
    bool lifted = false;     // the switch was added for this run
    bool user_set = false;   // the user had exported the variable
    QByteArray user_flags;   // ... with this value
};

// Looks at the GL the application got and, when it is of the kind above, adds the switch to
// the engine's variable (after the user's own switches). Call after the application object
// and before the first web view.
Choice choose();
// The same for a renderer already known.
Choice choose(const QString &renderer);

// Gives the variable back its value from before choose(), so programs started from here do
// not inherit the switch. Call once the engine has started (after the first web view).
void restore(const Choice &c);

} // namespace engine_gl
