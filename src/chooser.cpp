// PLACEHOLDER
#include "chooser.h"
void load_dialog() {}
