// A unit of the low rank that includes a header of the high rank: the layer
// check must refuse the include.
#include "include_high.h"

int include_low() { return INCLUDE_HIGH; }
