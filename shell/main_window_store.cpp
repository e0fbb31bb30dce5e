// Main window: where the waypoints before and after a point are, read from the store.
#include "shell/main_window.h"

#include "track/store.h"

std::optional<int> MainWindow::_find_prev_wp_idx(int idx) const
{
    return store::find_prev_wp_idx(database_traccia(), idx);
}

std::optional<int> MainWindow::_find_next_wp_idx(int idx) const
{
    return store::find_next_wp_idx(database_traccia(), idx);
}
