// The steps the program takes around the application object, shared with the tests that start
// it the same way.
#pragma once

#include "shell/web_engine_gl.h"

namespace startup {

// Before the application object: what the web engine must know before it exists.
void before_application();

// After the application object, before the main window: the interface font and the web
// engine's drawing path.
engine_gl::Choice after_application();

// Once the main window (and with it the web engine) exists.
void after_main_window(const engine_gl::Choice &choice);

} // namespace startup
