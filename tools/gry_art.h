// The files of the demo game directory: style files whose pictures are drawn
// from code, each city in its own light, and the city files that name them.
// Written by the demo-data tool (make_gry).
#ifndef GRY_ART_H
#define GRY_ART_H

#include <cstdint>
#include <vector>

struct demo_file {
    const char *name;            // the name in GTADATA: "style001.gry", "nyc.cmp", ...
    std::vector<uint8_t> bytes;  // the whole file
};

// The style files in the order of their style numbers, then the city files.
std::vector<demo_file> demo_files();

#endif
