// The configuration file KALDIX.CFG: the game directory, asked for once on
// the text console and read at every start.
#ifndef CONFIG_H
#define CONFIG_H

// Asks for the game directory, writes KALDIX.CFG and ends the program (status
// 0). Input that does not fit, or a file that cannot be written, ends it with
// a message and status 1.
[[noreturn]] void create_config();

// Fills gamepath from KALDIX.CFG, without a trailing line end.
void load_cfg_file();

#endif
