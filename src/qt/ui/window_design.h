#pragma once
// The windows' design-time properties that the routines never set but a window designer
// would: the main window's caption, the text colours of the table's labels, readable on the
// dark strips of the artwork, and the layout of the settlement and standings windows.
// Applied once when the windows are created, before the load event; routines may change them
// afterwards like any other property.

#include "model/forms.h"

namespace pellora::ui::qt {

void ApplyWindowDesign(ui::Windows& windows);

}  // namespace pellora::ui::qt
