// Main window: the track store operations that keep numbering and road types consistent.
#include "shell/main_window.h"

#include "track/store.h"

void MainWindow::_rinumera_waypoints() { store::rinumera_waypoints(database_traccia); }

std::optional<int> MainWindow::_find_prev_wp_idx(int idx) const
{
    return store::find_prev_wp_idx(database_traccia, idx);
}

std::optional<int> MainWindow::_find_next_wp_idx(int idx) const
{
    return store::find_next_wp_idx(database_traccia, idx);
}

void MainWindow::_init_road_types_for_new_waypoint(int idx)
{
    store::init_road_types_for_new_waypoint(database_traccia, idx);
}
