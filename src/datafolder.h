// Where the game's style and city files are on the host: one resolution of
// the data folder for the chooser's listing, the loads and the saves.
#ifndef DATAFOLDER_H
#define DATAFOLDER_H

#include <string>

// How a file name given to the loader is found in the data folder.
enum class spelling {
    as_listed,  // exactly as the directory search returned it
    any_case,   // as spelt when it exists, else an entry differing only in case
};

// The DOS path of the file `name` in the data folder: the game path,
// "GTADATA\" and the name, "" giving the folder itself.
std::string dos_data_path(const char *name);

// The host folder of the data files, with a trailing '/': GTADATA below the
// configured game path, every part of it matched without regard to case (of
// several spellings the exact one, else the lowest in byte order).
std::string data_folder();

// The host path of the file `name` in the data folder, the name matched
// without regard to case (match_name), as the saves find it.
std::string host_data_file(const char *name);

#endif
