// The command line's options. The single-argument forms of the command line
// read only its first word; the options are taken out first, wherever they
// stand, so that "kaldix style001.gry --scale 2" and "kaldix --scale 2
// style001.gry" are the same start.

#include "cmdline.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "help.h"
#include "platform.h"
#include "state.h"

namespace {

// One line on standard error, with the way to the list of options.
[[noreturn]] void refuse(const std::string &why)
{
    fprintf(stderr, "kaldix: %s; kaldix --help lists the options\n", why.c_str());
    exit(2);
}

// The word as the hint quotes it, its control bytes escaped.
std::string quoted(const char *word) { return "'" + printable(word) + "'"; }

// A whole number in decimal digits alone, from 1 to 8; 0 for anything else.
int scale_value(const char *text)
{
    if (!*text || strspn(text, "0123456789") != strlen(text))
        return 0;
    const long value = strtol(text, nullptr, 10);
    return value >= 1 && value <= 8 ? (int)value : 0;
}

}  // namespace

int take_options(int argc, char **argv)
{
    // Started with no words at all (not even its name), argv ends at once.
    if (argc < 2)
        return argc;
    int kept = 1;
    bool options_end = false;
    for (int i = 1; i < argc; i++) {
        const char *word = argv[i];
        if (options_end || (strncmp(word, "--", 2) != 0 && strcmp(word, "-h") != 0)) {
            argv[kept++] = argv[i];
        } else if (strcmp(word, "--") == 0) {
            options_end = true;
        } else if (strcmp(word, "--help") == 0 || strcmp(word, "-h") == 0) {
            options_help();
        } else if (strcmp(word, "--version") == 0) {
            printf("kaldix %s\n", KALDIX_VERSION);
            exit(0);
        } else if (strcmp(word, "--fullscreen") == 0) {
            window_fullscreen = 1;
        } else if (strcmp(word, "--scale") == 0 || strncmp(word, "--scale=", 8) == 0) {
            if (word[7] != '=' && i + 1 == argc)
                refuse("--scale needs a whole number from 1 to 8");
            const char *value = word[7] == '=' ? word + 8 : argv[++i];
            window_scale = scale_value(value);
            if (!window_scale)
                refuse("--scale needs a whole number from 1 to 8, not " + quoted(value));
        } else if (strcmp(word, "--export") == 0 || strcmp(word, "--import") == 0 ||
                   strcmp(word, "--offset") == 0 || strcmp(word, "--rows") == 0) {
            // A PNG command reads the whole line from its first word on.
            refuse(quoted(word) + " belongs to a PNG command, which must be the first word");
        } else {
            refuse("unknown option " + quoted(word));
        }
    }
    argv[kept] = nullptr;
    return kept;
}
