// The configuration file KALDIX.CFG: the game directory, asked for once on
// the text console and read at every start.

#include "config.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "help.h"
#include "platform.h"
#include "safewrite.h"
#include "shell.h"
#include "state.h"

// The file holds a DOS path, so the separator appended is always a backslash.
// The library's put_backslash appends this platform's '/' instead and does not
// take a trailing backslash for a separator.
static void put_dos_backslash(char *path)
{
    size_t n = strlen(path);
    if (n == 0 || (path[n - 1] != '\\' && path[n - 1] != '/')) {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

// A KALDIX.CFG that is a folder, a pipe or a device is nothing the program
// can read or replace: opening a pipe alone would wait for good.
[[noreturn]] static void refuse_special_config(const char *kind)
{
    snprintf(tmpstr, sizeof tmpstr,
             "ERROR: KALDIX.CFG is not a file!\nIt is %s; remove it or start KALDIX in "
             "another directory.\n\n",
             kind);
    quit_error(tmpstr);
}

void create_config()
{
    if (const char *kind = not_a_plain_file(host_path("KALDIX.CFG").c_str()))
        refuse_special_config(kind);
    clrscr();
    print_title();
    printf("\n"
           "\n"
           "Config File Setup\n"
           "~~~~~~~~~~~~~~~~~\n"
           "Please state the complete path of your GTA directory\n"
           "\n"
           "Example:\n"
           "  C:\\GAMES\\GTA\\   or\n"
           "  G:\\GTA\\\n"
           "\n"
           "  You must have the trailing backslash!\n"
           "\n");
    printf("Game Path: ");
    fflush(stdout);

    // The whole line, blanks inside included (a game folder may well be
    // called "MY GAMES"), without the blanks around it; a blank line is
    // passed over. The line has room for far more than a path may hold, so
    // that one that does not fit is refused rather than cut.
    char line[4096];
    char *word = nullptr;
    bool whole = true;
    while (!word || !*word) {
        if (!fgets(line, sizeof line, stdin)) {
            // Nobody to answer: a launcher, no terminal, input from /dev/null.
            // The prompt is still on its line.
            putchar('\n');
            if (ferror(stdin)) {
                quit_format(
                    "ERROR: Cannot read the game path!\n%s\nKALDIX.CFG was not written.\n\n",
                    strerror(errno));
            }
            quit_error("ERROR: No game path was given: the input ended.\n"
                       "KALDIX.CFG was not written.\n\n");
        }
        whole = strchr(line, '\n') || feof(stdin);
        word = line;
        while (isspace((unsigned char)*word))
            word++;
        size_t end = strlen(word);
        while (end > 0 && isspace((unsigned char)word[end - 1]))
            word[--end] = 0;
    }
    size_t n = strlen(word);
    bool ends_in_separator = n > 0 && (word[n - 1] == '\\' || word[n - 1] == '/');
    if (!whole || n + (ends_in_separator ? 0 : 1) > sizeof gamepath - 1) {
        quit_format("ERROR: The game path is too long!\n"
                    "It may have at most %d characters with its trailing backslash.\n"
                    "KALDIX.CFG was not written.\n\n",
                    (int)sizeof gamepath - 1);
    }
    snprintf(gamepath, sizeof gamepath, "%s", word);
    put_dos_backslash(gamepath);

    std::string path = host_path("KALDIX.CFG");
    if (!write_file_safely(path.c_str(), (const unsigned char *)gamepath, strlen(gamepath))) {
        std::string why =
            save_fault == SAVE_NOT_A_FILE ? "It is not a plain file." : save_failure_reason(errno);
        if (save_fault == SAVE_PARTLY_WRITTEN)
            why += "\nIts old content is kept in " + std::string(save_kept_copy) + ".";
        quit_error(("ERROR: Cannot write KALDIX.CFG!\n" + why + "\n\n").c_str());
    }
    exit(0);
}

void load_cfg_file()
{
    std::string path = host_path("KALDIX.CFG");
    const char *kind;
    int fd = open_plain_file(path.c_str(), &kind);
    if (kind)
        refuse_special_config(kind);
    FILE *f = fd >= 0 ? fdopen(fd, "rb") : nullptr;
    if (!f) {
        quit_format("ERROR: Cannot open KALDIX.CFG!\n%s\n\n", strerror(errno));
    }
    gamepath[0] = 0;
    if (!fgets(gamepath, sizeof gamepath, f)) {
        gamepath[0] = 0;
        if (ferror(f)) {
            int read_errno = errno;
            fclose(f);
            quit_format("ERROR: Cannot read KALDIX.CFG!\n%s\n\n", strerror(read_errno));
        }
    }
    fclose(f);
    // An editor saves the line with its end; a path never ends in one.
    size_t n = strlen(gamepath);
    while (n > 0 && (gamepath[n - 1] == '\n' || gamepath[n - 1] == '\r'))
        gamepath[--n] = 0;
}
