// The steps around the application object.
#include "shell/startup.h"

#include "ui/fonts.h"
#include "ui/map/offline_tiles.h"

namespace startup {

void before_application()
{
    // The web engine learns its schemes before it starts, that is before the application.
    offline_tiles::register_scheme();
}

engine_gl::Choice after_application()
{
    use_interface_font();
    // The engine reads its switches when the first web view is made, so the choice is made
    // here, once the application's GL can be asked what it is.
    return engine_gl::choose();
}

void after_main_window(const engine_gl::Choice &choice) { engine_gl::restore(choice); }

} // namespace startup
