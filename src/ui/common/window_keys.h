#pragma once

// Keys that every secondary window of the program answers alike.

class QWidget;

namespace zorvane {

// Esc and Ctrl+W close the window (as its title bar's close button does), wherever the
// focus is inside it.
void close_on_escape_and_ctrl_w(QWidget* window);

}  // namespace zorvane
