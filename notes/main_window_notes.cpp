// Main window: the note list built from the track store.
#include "app/main_window.h"

#include "notes/metrics.h"

// Gives the note list's queries and updates fixed neutral answers: containers and optionals come
// back empty, and the update methods leave the window unchanged.
std::vector<NoteMetrics> MainWindow::_compute_waypoint_metrics() const { return {}; }
// The empty braces make both optionals empty, the same pair metrics::bearing_in_out gives for an
// out-of-range position.
std::pair<std::optional<double>, std::optional<double>> MainWindow::_bearing_in_out(int) const { return {}; }
void MainWindow::rebuild_notes_from_db() {}
void MainWindow::_refresh_notes(std::optional<int>) {}
void MainWindow::_refresh_rows_from_idx(int) {}
std::vector<int> MainWindow::_waypoint_indices() const { return {}; }
void MainWindow::_propagate_in_from(int) {}
void MainWindow::on_click_column_A(int) {}
void MainWindow::_clear_note_selection() {}
void MainWindow::_ensure_note_visible(int, bool) {}
void MainWindow::highlight_note_by_selected_point() {}
void MainWindow::_start_edit_text(int) {}
void MainWindow::_commit_note_text(int) {}
void MainWindow::_fit_two_lines(QTextEdit *) {}
void MainWindow::_save_icons_for_note(int, const Json &) {}
// The record is not read; each call gives road_type_style(0).
Json MainWindow::_road_type_style_of(const Json &) const { return road_type_style(0); }
