// PLACEHOLDER
#include "config.h"
#include <cstdlib>
void create_config() { exit(0); }
void load_cfg_file() {}
