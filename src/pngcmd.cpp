// The PNG commands as the command line gives them: "kaldix --export" and
// "kaldix --import" with their options, the style file's name resolved as the
// graphical program resolves it, standard output kept for the report line and
// an exported PNG while every message goes to standard error, and the stop
// signals noted so that the export and the import act on them.

#include "pngcmd.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "config.h"
#include "datafolder.h"
#include "platform.h"
#include "pngio.h"
#include "state.h"
#include "stylefile.h"

namespace {

const char export_usage[] = "Usage: kaldix --export STYLE PNG [--offset OFFSET] [--rows ROWS]\n";
const char import_usage[] =
    "Usage: kaldix --import STYLE PNG [--offset OFFSET] [--ignore-record]\n";

void on_stop_signal(int sig)
{
    if (!stop_request)
        stop_request = sig;
}

// The stop signals only note the stop; the command acts on it before its
// write, or once the write is done, so that a file is never left half
// written. They interrupt a wait on a pipe or a terminal (no SA_RESTART),
// so that a stop also ends a wait for a slow reader or writer; a file on
// disk is not read or written any differently.
void watch_png_stops()
{
    catch_stop_signals(on_stop_signal, false);
    // A reader that goes away is a failed write, reported as such.
    signal(SIGPIPE, SIG_IGN);
}

bool parse_number(const char *text, int64_t &value)
{
    const char *digits = text[0] == '-' ? text + 1 : text;
    if (digits[0] < '0' || digits[0] > '9')
        return false;
    errno = 0;
    char *end = nullptr;
    long long v = strtoll(text, &end, 10);
    if (errno != 0 || *end != 0)
        return false;
    value = v;
    return true;
}

// A mistake on the command line: the reason and the one line of usage.
int misused(bool exporting, const std::string &why)
{
    fprintf(stderr, "ERROR: %s\n%s", why.c_str(), exporting ? export_usage : import_usage);
    return 2;
}

}  // namespace

bool is_png_command(const char *arg)
{
    return strcmp(arg, "--export") == 0 || strcmp(arg, "--import") == 0;
}

int png_command(int argc, char **argv)
{
    install_allegro(SYSTEM_NONE, &errno, atexit);
    watch_png_stops();
    const bool exporting = strcmp(argv[1], "--export") == 0;

    const char *names[2] = {nullptr, nullptr};
    int named = 0;
    png_job job;
    job.style = job.png = nullptr;
    bool rows_given = false, options_end = false;
    for (int i = 2; i < argc; i++) {
        const char *arg = argv[i];
        if (options_end || arg[0] != '-' || strcmp(arg, "-") == 0) {
            if (named == 2)
                return misused(exporting, "Too many arguments: " + printable(arg));
            names[named++] = arg;
            continue;
        }
        if (strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        const char *equals = strchr(arg, '=');
        const std::string option = equals ? std::string(arg, equals) : std::string(arg);
        const bool offset = option == "--offset", rows = option == "--rows";
        if (option == "--ignore-record" && !equals && !exporting) {
            if (job.ignore_record)
                return misused(exporting, "--ignore-record is given twice!");
            job.ignore_record = true;
            continue;
        }
        if (option == "--ignore-record" && !equals)
            return misused(exporting, "--ignore-record is for --import only.");
        if (!offset && !rows)
            return misused(exporting, "Unknown option " + printable(arg) +
                                          " (a file whose name starts with '-' goes as ./NAME).");
        if (rows && !exporting)
            return misused(exporting,
                           "--rows is for --export only; an import takes the PNG's rows.");
        if (offset ? job.offset_given : rows_given)
            return misused(exporting, option + " is given twice!");
        const char *number = equals ? equals + 1 : i + 1 < argc ? argv[++i] : "";
        int64_t value = 0;
        if (!parse_number(number, value))
            return misused(exporting, option + " needs a whole number in decimal!");
        if (rows && value < 1)
            return misused(exporting,
                           "--rows needs at least 1 row, not " + std::to_string(value) + "!");
        if (offset) {
            job.offset = value;
            job.offset_given = true;
        } else {
            job.rows = value;
            rows_given = true;
        }
    }
    if (named < 2)
        return misused(exporting, std::string(argv[1]) + " needs a style file and a PNG file!");

    // `-` is standard output or input, and so is a name for the file that
    // standard output already is (/dev/stdout): written as the stream it is.
    struct stat named_st, out_st;
    job.png = names[1];
    if (strcmp(names[1], "-") == 0) {
        job.stream = exporting ? STDOUT_FILENO : STDIN_FILENO;
        job.png = exporting ? "standard output" : "standard input";
    } else if (exporting && stat(names[1], &named_st) == 0 && fstat(STDOUT_FILENO, &out_st) == 0 &&
               named_st.st_dev == out_st.st_dev && named_st.st_ino == out_st.st_ino) {
        job.stream = STDOUT_FILENO;
    }

    // Every message goes to standard error, also those of the shared checks,
    // whose fatal exit prints on standard output: that becomes standard
    // error here, and the report line and an exported PNG keep the real one.
    fflush(stdout);
    int report_fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    FILE *out = report_fd >= 0 ? fdopen(report_fd, "w") : nullptr;
    if (!out) {
        fprintf(stderr, "ERROR: Cannot write to standard output!\n");
        return 1;
    }
    if (job.stream == STDOUT_FILENO)
        job.stream = report_fd;
    dup2(STDERR_FILENO, STDOUT_FILENO);

    std::string style = names[0];
    if (!strchr(names[0], '/')) {
        // A bare name is a file of the game's data directory, as for the
        // graphical program.
        struct stat st;
        if (stat(host_path("KALDIX.CFG").c_str(), &st) != 0) {
            fprintf(stderr,
                    "ERROR: KALDIX.CFG is not in this folder!\nRun 'kaldix -c' to name the game "
                    "directory, or give the style file as a path with a '/' (./%s).\n",
                    printable(names[0]).c_str());
            return 1;
        }
        load_cfg_file();
        const std::string path = dos_data_path(names[0]);
        if (path.size() >= DATA_PATH_SIZE) {
            fprintf(stderr,
                    "ERROR: The path %s is too long!\nA path may have at most %d characters.\n",
                    printable(path.c_str()).c_str(), DATA_PATH_SIZE - 1);
            return 1;
        }
        const std::string folder = data_folder();
        style = folder + match_name(folder, names[0]);
    }
    job.style = style.c_str();
    int status = exporting ? export_png(job, out, stderr) : import_png(job, out, stderr);
    fclose(out);
    return status;
}
