#pragma once

// The list model moved below the screens so that every screen folder can use
// it; the browser's includes keep working.
#include "ui/rows_model.h"
