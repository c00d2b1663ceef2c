/*
 * Defines the shared pointer to the window's record, initially null.
 */
#include "window_info.h"

std::shared_ptr<WindowInfo> mainWindow;
