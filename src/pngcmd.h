// The command-line front end of the PNG export and import (pngio.h): the
// "--export" and "--import" forms of the program's arguments.
#ifndef PNGCMD_H
#define PNGCMD_H

// True for the first arguments that start a PNG command: "--export" and "--import".
bool is_png_command(const char *arg);

// Runs "kaldix --export|--import STYLE PNG [options]" and returns the exit
// status: 0 after one line saying what was done, 1 after a refusal or a
// failure, 2 after a mistake on the command line, 128 + the signal's number
// after a stop signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT). A write that has
// begun when the stop comes is finished first. Messages go to standard
// error; the report line goes to standard output unless the PNG does.
int png_command(int argc, char **argv);

#endif
