// PLACEHOLDER
#include "screenshot.h"
void screen_shot() {}
