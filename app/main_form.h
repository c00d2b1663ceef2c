#pragma once

#include "form_tags.h"

// Creates the 18 controls of the main window in their fixed order, registers them in the
// control list, attaches the click handlers, lays them out and disables both command buttons.
// Call once, after the main window's record has been published.
void BuildForm();

// Puts every control of the form at its fixed place; the places do not depend on the size.
void LayoutForm();
