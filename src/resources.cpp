// PLACEHOLDER
#include "resources.h"
const char *check_datafile(DATAFILE *) { return nullptr; }
