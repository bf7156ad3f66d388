// The platform layer's parts that are the same on every system: what may go
// to a terminal, the stop signals held back and the kinds of special files,
// which the Windows build answers through the POSIX names of win/posix.h. What speaks to the system
// itself is in host.cpp (POSIX) and its sibling host_win.cpp (Windows).

#include "platform.h"

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <sys/stat.h>

// ---- text console ----------------------------------------------------------

int utf8_length(const unsigned char *s)
{
    const unsigned char c = s[0];
    int n = c >= 0xc2 && c <= 0xdf   ? 2
            : c >= 0xe0 && c <= 0xef ? 3
            : c >= 0xf0 && c <= 0xf4 ? 4
                                     : 0;
    for (int i = 1; i < n; i++)
        if ((s[i] & 0xc0) != 0x80)
            return 0;
    if ((c == 0xe0 && s[1] < 0xa0) || (c == 0xed && s[1] > 0x9f) || (c == 0xf0 && s[1] < 0x90) ||
        (c == 0xf4 && s[1] > 0x8f))
        return 0;
    return n;
}

std::string printable(const char *text, bool keep_line_ends)
{
    std::string out;
    const unsigned char *s = (const unsigned char *)text;
    while (*s) {
        int n = *s < 0x80 ? 1 : utf8_length(s);
        // U+0080..U+009F, the C1 controls, which some terminals obey.
        const bool c1 = n == 2 && s[0] == 0xc2 && s[1] < 0xa0;
        const bool control =
            (n == 1 && (*s < 0x20 || *s == 0x7f) && !(keep_line_ends && *s == '\n'));
        if (n == 0 || c1 || control) {
            for (int i = 0; i < (c1 ? 2 : 1); i++) {
                char esc[5];
                snprintf(esc, sizeof esc, "\\x%02x", s[i]);
                out += esc;
            }
            s += c1 ? 2 : 1;
            continue;
        }
        out.append((const char *)s, (size_t)n);
        s += n;
    }
    return out;
}

// ---- stop signals ----------------------------------------------------------

void hold_back_stops(sigset_t &before)
{
    sigset_t stops;
    sigemptyset(&stops);
    for (int sig : stop_signals)
        sigaddset(&stops, sig);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
}

// ---- special files ---------------------------------------------------------

const char *kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return nullptr;
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "a socket";
}

const char *not_a_plain_file(const char *path)
{
    struct stat st;
    return stat(path, &st) == 0 ? kind_of(st.st_mode) : nullptr;
}
