// The data folder and the names in it. The game path is a DOS path and
// GTADATA the game's own name for the folder, so both go through host_path;
// a file name is never converted, because a name the directory search
// returned may hold a backslash that is part of it.

#include "datafolder.h"

#include "platform.h"
#include "state.h"

std::string dos_data_path(const char *name) { return std::string(gamepath) + "GTADATA\\" + name; }

std::string data_folder() { return host_path(dos_data_path("").c_str()); }

std::string host_data_file(const char *name)
{
    const std::string folder = data_folder();
    return folder + match_name(folder, name);
}
