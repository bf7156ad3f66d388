// The PNG commands from the command line: names resolved as the graphical
// program resolves them, every mistake refused with one line of usage,
// standard output and input as streams, and a stop signal that lets a
// begun write finish.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "png_testing.h"
#include "pngcmd.h"

namespace fs = std::filesystem;

// Runs the export and import commands in a forked child and judges them by exit status, by both
// output streams and by the bytes left on disk. The status tells the outcomes apart: 0 for
// success, 1 for a name that cannot be resolved, 2 for a mistake in the arguments, and 128 plus
// the signal number after a stop. Tests that need a PNG first export one from the fixture's style
// file, then change single pixels and follow them to their place in the file, where pixel 0 lies
// at offset 52.
struct command_result {
    int status;
    std::string out, err;
};

// Runs png_command in a child, as the program's entry would, with both
// output streams captured and standard input read from `input` when given.
static command_result run_command(std::vector<std::string> args, const std::string &input = "")
{
    // mkstemp writes the final name over the X characters, so these must be writable arrays, and
    // the names are needed again for reading and removal.
    char out_name[] = "/tmp/kaldix-out-XXXXXX", err_name[] = "/tmp/kaldix-err-XXXXXX";
    int o = mkstemp(out_name), e = mkstemp(err_name);
    // Text still buffered at the fork would exist in both processes, and the child's own flush
    // would then put the parent's copy into the captured output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(o, 1);
        dup2(e, 2);
        // Without an input file the child keeps the standard input of the test program.
        if (!input.empty())
            dup2(open(input.c_str(), O_RDONLY), 0);
        // The pointers lead into args, which was passed by value: the command gets writable
        // strings that last as long as the call. The program name in front makes the count
        // args.size() + 1, and the closing null is not counted.
        std::vector<char *> argv;
        argv.push_back((char *)"kaldix");
        for (auto &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        int status = png_command((int)args.size() + 1, argv.data());
        // _exit leaves without flushing stdio, which keeps the child out of the test program's own
        // exit steps but makes this flush necessary.
        fflush(stdout);
        _exit(status);
    }
    int st = 0;
    waitpid(pid, &st, 0);
    // A child killed by a signal gets 128 plus its number, as in a shell: SIGINT, number 2, gives
    // 130. A child that exits with 130 itself looks the same here, so callers need the output to
    // tell the two apart.
    command_result r{WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st), "", ""};
    // Read by name after the child has ended, because the descriptors share their position with
    // the child and stand at the end of what it wrote.
    std::vector<uint8_t> eb = read_host_file(err_name);
    r.err.assign(eb.begin(), eb.end());
    std::vector<uint8_t> ob = read_host_file(out_name);
    r.out.assign(ob.begin(), ob.end());
    close(o);
    close(e);
    unlink(out_name);
    unlink(err_name);
    return r;
}

TEST_F(PngTest, CommandLineResolvesNamesAsTheGraphicalProgramDoes)
{
    // No KALDIX.CFG: a bare name cannot be resolved, a path can.
    command_result r = run_command({"--export", "style001.gry", "a.png"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ERROR: KALDIX.CFG is not in this folder!"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    // The slash makes this a path, so no configuration is needed. Without options the export
    // starts at offset 52 and takes all rows from there.
    r = run_command({"--export", "GTADATA/style001.gry", "a.png"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Exported GTADATA/style001.gry to a.png: offset 52, " +
                         std::to_string(rows_from(52)) +
                         " rows of 256 bytes, the file's own palette\n");

    // With it, a bare name is a file of the data directory, matched without regard to case.
    std::vector<uint8_t> cfg(game_dir.begin(), game_dir.end());
    // The configuration file holds nothing but the game folder's path, without a line end.
    ASSERT_TRUE(write_bytes(game_dir + "KALDIX.CFG", cfg));
    // The PNG is the one just exported from the same file, so importing it must change no byte.
    // The report gives the name as the disk spells it, not as it was typed.
    r = run_command({"--import", "STYLE001.GRY", "a.png", "--offset", "52"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Imported a.png into " + data_dir + "style001.gry: offset 52, " +
                         std::to_string(rows_from(52)) + " rows of 256 bytes, 0 bytes changed\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(PngTest, CommandLineMistakesAreRefused)
{
    // The number with twenty nines is larger than 64 bits can hold, so it must be refused rather
    // than wrapped round or cut. The rows for options given twice mix "--offset 52" with
    // "--offset=52", since both forms set the same option.
    const struct {
        std::vector<std::string> args;
        // Searched for anywhere in the error text, so a row may give just the part that matters to
        // it.
        const char *message;
    } cases[] = {
        {{"--export"},
         "ERROR: --export needs a style file and a PNG file!\nUsage: kaldix --export"},
        {{"--import", "./GTADATA/style001.gry"},
         "ERROR: --import needs a style file and a PNG file!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "b.png"},
         "ERROR: Too many arguments: b.png"},
        {{"--import", "./GTADATA/style001.gry", "a.png", "--rows", "2"},
         "ERROR: --rows is for --export only"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--rows", "0"},
         "ERROR: --rows needs at least 1 row, not 0!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset"},
         "ERROR: --offset needs a whole number in decimal!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset", "0x40"},
         "ERROR: --offset needs a whole number"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--rows", " 4"},
         "ERROR: --rows needs a whole number"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset", "99999999999999999999"},
         "needs a whole number"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--help"}, "ERROR: Unknown option --help"},
        {{"--import", "--help", "./GTADATA/style001.gry", "a.png"}, "ERROR: Unknown option --help"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "-o"}, "ERROR: Unknown option -o"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset=x"},
         "ERROR: --offset needs a whole number"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset="},
         "ERROR: --offset needs a whole number"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--ofset=52"},
         "ERROR: Unknown option --ofset=52"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--offset", "52", "--offset=52"},
         "ERROR: --offset is given twice!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--rows=1", "--rows", "1"},
         "ERROR: --rows is given twice!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--ignore-record"},
         "ERROR: --ignore-record is for --import only."},
        {{"--import", "./GTADATA/style001.gry", "a.png", "--ignore-record", "--ignore-record"},
         "ERROR: --ignore-record is given twice!"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "--import"},
         "ERROR: Unknown option --import"},
        {{"--export", "./GTADATA/style001.gry", "a.png\x1b]0;owned\x07", "b"},
         "ERROR: Too many arguments: b"},
        {{"--export", "./GTADATA/style001.gry", "a.png", "\x1b[2Jb.png"},
         "ERROR: Too many arguments: \\x1b[2Jb.png\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args.back());
        command_result r = run_command(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // The reason and one line of usage.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        // The usage line must belong to the command that was called, so the expected word follows
        // the first argument.
        EXPECT_NE(r.err.find("\nUsage: kaldix --" +
                             std::string(c.args[0] == "--export" ? "export" : "import")),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "");
        // A refusal must come before the output file is created.
        EXPECT_FALSE(fs::exists(game_dir + "a.png"));
    }
}

TEST(PngCommand, OnlyTheTwoSwitchesStartIt)
{
    EXPECT_TRUE(is_png_command("--export"));
    EXPECT_TRUE(is_png_command("--import"));
    // The match is exact: another case, a single dash or an added equals sign does not count.
    for (const char *other : {"-c", "?", "style001.gry", "--EXPORT", "--export=", "-export", ""})
        EXPECT_FALSE(is_png_command(other)) << other;
}

TEST_F(PngTest, StandardOutputAndInputAndPipesAreStreams)
{
    // The commands below use a bare style name, which needs the configuration file to be resolved.
    std::vector<uint8_t> cfg(game_dir.begin(), game_dir.end());
    ASSERT_TRUE(write_bytes(game_dir + "KALDIX.CFG", cfg));
    ASSERT_EQ(run(export_png, job()), 0) << err;
    // This export to an ordinary file is the reference for the streams; as a string built from
    // both ends it keeps its zero bytes.
    const std::vector<uint8_t> png = read_host_file(png_path);
    const std::string png_text(png.begin(), png.end());

    // `-` and /dev/stdout: the PNG on standard output, the report on standard error.
    for (const char *name : {"-", "/dev/stdout", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        command_result r = run_command({"--export", "style001.gry", name});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, png_text);
        // The report moves to standard error because one extra byte on standard output would spoil
        // the image. Only "-" is reported in words; the other two appear as they were given.
        EXPECT_EQ(r.err, "Exported " + data_dir + "style001.gry to " +
                             (strcmp(name, "-") == 0 ? std::string("standard output") : name) +
                             ": offset 52, " + std::to_string(rows_from(52)) +
                             " rows of 256 bytes, the file's own palette\n");
    }
    command_result r = run_command({"--import", "style001.gry", "-"}, png_path);
    EXPECT_EQ(r.status, 0) << r.err;
    // An import leaves standard output free, so its report goes there.
    EXPECT_EQ(r.out, "Imported standard input into " + data_dir + "style001.gry: offset 52, " +
                         std::to_string(rows_from(52)) + " rows of 256 bytes, 0 bytes changed\n");
    // The dash must not be taken for a file name as well.
    EXPECT_FALSE(fs::exists(game_dir + "-"));

    // Named pipes, with the other end at work meanwhile.
    const std::string pipe = game_dir + "pipe.png";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::string through;
    // Not blocking, so that an export that never opens the pipe cannot keep
    // the reader waiting: it reads until the writer has been and gone.
    std::thread reader([&] {
        // Opened this way, a pipe without a writer does not block. A read then gives 0 while there
        // is no writer and -1 while a writer is there but has sent nothing.
        int fd = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        char chunk[4096];
        // Counts the polls without data, about a millisecond each, so the reader gives up after
        // some two seconds of silence. Data starts the count again, and a 0 after data means that
        // the writer has closed its end.
        for (int idle = 0; idle < 2000; idle++) {
            ssize_t n = read(fd, chunk, sizeof chunk);
            if (n > 0) {
                through.append(chunk, (size_t)n);
                idle = 0;
            } else if (n == 0 && !through.empty()) {
                break;
            } else {
                usleep(1000);
            }
        }
        close(fd);
    });
    png_job j = job();
    j.png = pipe.c_str();
    EXPECT_EQ(run(export_png, j), 0) << err;
    // The string belongs to the reader thread until this join; comparing it sooner would be a data
    // race.
    reader.join();
    EXPECT_EQ(through, png_text);
    // An export that replaced its target with a new file would turn the pipe into an ordinary one.
    EXPECT_TRUE(fs::is_fifo(pipe));

    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    // One bit of pixel 3 changes, which is byte 52 + 3 = 55 of the style file.
    p.pixels[3] ^= 0x10;
    const std::vector<uint8_t> changed = encode_test_png(p);
    std::thread writer([&] {
        // Until the import opens its end; an import that never does lets it go.
        int fd = -1;
        // A pipe cannot be opened for writing without blocking until a reader has it open, so the
        // attempt is repeated for up to about two seconds.
        for (int tries = 0; fd < 0 && tries < 2000; tries++) {
            fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0)
                usleep(1000);
        }
        // Back to blocking writes: a full pipe must make the writer wait, where a non-blocking
        // write would fail and end the loop with the PNG cut short.
        fcntl(fd, F_SETFL, 0);
        // The PNG arrives in pieces of at most 1000 bytes, 2500 as 1000, 1000 and 500, so the
        // import has to read on until the end.
        for (size_t at = 0; at < changed.size(); at += 1000)
            if (write(fd, changed.data() + at, std::min<size_t>(1000, changed.size() - at)) < 0)
                break;
        close(fd);
    });
    EXPECT_EQ(run(import_png, j), 0) << err;
    writer.join();
    std::vector<uint8_t> expected = style;
    expected[55] ^= 0x10;
    EXPECT_EQ(read_data_file("style001.gry"), expected);
}

TEST_F(PngTest, AStopSignalDuringAnImportLetsTheWriteFinish)
{
    ASSERT_EQ(run(export_png, job()), 0) << err;
    test_png p;
    ASSERT_TRUE(read_test_png(png_path, p));
    p.pixels[9] ^= 0x81;
    ASSERT_TRUE(write_test_png(png_path, p));
    // Pixel 9 belongs to byte 52 + 9 = 61, and the same bits are flipped there.
    std::vector<uint8_t> expected = style;
    expected[61] ^= 0x81;
    // A second name makes the save write the file in place, after a copy of
    // its old bytes; each signal comes at the first write over the file.
    fs::create_hard_link(style_path, game_dir + "second.gry");

    // Static because the replacement write below is a lambda without captures and can reach the
    // signal number only this way.
    static int sig;
    const std::pair<int, const char *> signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
    for (const auto &[s, name] : signals) {
        SCOPED_TRACE(name);
        sig = s;
        // Puts the old bytes back for each signal; after the first round the import would
        // otherwise have nothing left to change.
        write_data_file("style001.gry", style);
        // Set before the fork, so the child inherits it. raise comes back only after a handler has
        // run, and the real write follows, so the signal falls between the decision to write and
        // the new bytes.
        save_calls.write_at = [](int fd, const void *b, size_t n, off_t at) -> ssize_t {
            raise(sig);
            return pwrite(fd, b, n, at);
        };
        command_result r = run_command({"--import", style_path, png_path});
        // Only the child was meant to have the raising write; left in place, it would send the
        // signal to the test program at its next save.
        save_calls = real_save_calls;
        // A child killed outright would give the same number, so the report and the message
        // checked below are what show that it ended in its own time.
        EXPECT_EQ(r.status, 128 + s) << r.err;
        EXPECT_NE(r.out.find(", 1 byte changed\n"), std::string::npos) << r.out;
        // Position 0 means that the notice must open the error output, with nothing in front of
        // it.
        EXPECT_EQ(r.err.find(std::string("KALDIX was stopped by ") + name + ".\n"), 0u) << r.err;
        EXPECT_NE(
            r.err.find("The import was finished first: " + style_path + " holds the new bytes.\n"),
            std::string::npos)
            << r.err;
        EXPECT_EQ(read_data_file("style001.gry"), expected);
        // The second name shows the new bytes only if the file was written in place; a replacement
        // under the first name would leave the old ones here.
        EXPECT_EQ(read_host_file(game_dir + "second.gry"), expected);
        // The data folder must hold no working file of the save once the command has ended, even
        // after a stop.
        for (const auto &e : fs::directory_iterator(data_dir))
            EXPECT_EQ(e.path().filename().string().find(".kaldix-"), std::string::npos) << e.path();
    }
}
