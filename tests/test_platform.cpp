// The platform layer against a real temporary directory tree: DOS paths mapped
// onto the host, the wildcard directory search and the console clear.

#include "harness.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// Checks how DOS-style paths and names are matched on a host file system that tells upper case
// from lower, and what text reaches a terminal. Two fixtures build small trees below a temporary
// current folder: one set of tests maps paths and names onto its tree with host_path and
// match_name, the other walks its tree with findfirst, findnext and findclose, which carry the
// state of a search in an ffblk. The console tests need no tree; they compare the bytes clrscr
// sends and the text printable returns.
std::string dos(std::string posix)
{
    std::replace(posix.begin(), posix.end(), '/', '\\');
    return posix;
}

// The cast matters because toupper is undefined for the negative values that a signed char gives
// to bytes above 0x7f.
std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// The names differ in case on purpose, so that a lookup in another case has to read the folder to
// succeed. Both.txt and BOTH.TXT are two files only where case counts in file names.
class HostPathTest : public TempCwdTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the relative paths below must land in its temporary
        // folder.
        TempCwdTest::SetUp();
        fs::create_directories("GTA/gtadata");
        write_text("GTA/gtadata/STYLE001.GRY", "old");
        write_text("GTA/gtadata/city.cmp", "c");
        write_text("kaldix.cfg", "x");
        write_text("Both.txt", "1");
        write_text("BOTH.TXT", "2");
    }
};

TEST_F(HostPathTest, MapsDosPathsOntoTheTree)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    const std::string d = dir;
    // Each row holds a path as asked and the exact string expected back, so separators count too:
    // two backslashes in a row come back as one slash, a closing separator is kept, and "." and
    // ".." stay in the result unresolved.
    struct {
        std::string in, out;
    } cases[] = {
        // relative paths stay relative, components found without regard to case
        {"GTA", "GTA"},
        {"gta", "GTA"},
        {"gta\\GTADATA\\style001.gry", "GTA/gtadata/STYLE001.GRY"},
        {"gta/gtadata/Style001.Gry", "GTA/gtadata/STYLE001.GRY"},
        {"GTA\\GTADATA\\", "GTA/gtadata/"},
        {"KALDIX.CFG", "kaldix.cfg"},
        {"gta\\..\\gta\\.\\gtadata", "GTA/../GTA/./gtadata"},
        {"gta\\\\gtadata", "GTA/gtadata"},
        // the exact spelling wins over another case of the same name
        {"BOTH.TXT", "BOTH.TXT"},
        {"Both.txt", "Both.txt"},
        // components with no match are kept as spelt, even below a match
        {"missing.gry", "missing.gry"},
        {"gta\\NEWDIR\\New.Txt", "GTA/NEWDIR/New.Txt"},
        {"gta\\gtadata\\TEMP.GRY", "GTA/gtadata/TEMP.GRY"},
        {"", ""},
        // a drive letter is dropped and the rest is absolute
        {"C:" + dos(d) + "\\gta\\gtadata\\", d + "/GTA/gtadata/"},
        {"c:" + dos(d) + "\\GTA", d + "/GTA"},
        {"C:" + upper(dos(d)) + "\\GTA\\GTADATA\\CITY.CMP", d + "/GTA/gtadata/city.cmp"},
        {"C:\\", "/"},
        {"C:", "/"},
        // plain POSIX paths work as they are
        {d + "/GTA/gtadata/STYLE001.GRY", d + "/GTA/gtadata/STYLE001.GRY"},
        {d + "/gta/gtadata/style001.gry", d + "/GTA/gtadata/STYLE001.GRY"},
        {"/", "/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(host_path(c.in.c_str()), c.out) << "for " << c.in;
#endif
}

TEST_F(HostPathTest, NameInOtherCaseOfAnExistingFileIsThatFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    // No file has exactly this spelling, so either of the two is accepted here.
    const std::string both = host_path("both.txt");
    EXPECT_TRUE(both == "Both.txt" || both == "BOTH.TXT") << both;

    // Mode "wb" creates a file when the name is not there, so a wrongly mapped path would leave a
    // second file beside STYLE001.GRY instead of overwriting it. The set of names below would show
    // that.
    FILE *f = fopen(host_path("gta\\gtadata\\style001.gry").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("new", f);
    fclose(f);

    std::set<std::string> names;
    for (const auto &e : fs::directory_iterator("GTA/gtadata"))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"STYLE001.GRY", "city.cmp"}));
    EXPECT_EQ(read_text("GTA/gtadata/STYLE001.GRY"), "new");
#endif
}

TEST_F(HostPathTest, OfSeveralSpellingsEveryCallerGetsTheSameOne)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows' file system finds a name in any case itself";
#else
    // Neither spelt as asked: the lowest in byte order, whatever the directory's order.
    fs::create_directories("x/gtadata");
    fs::create_directories("x/GtaData");
    // 'G' is 0x47 and 'g' is 0x67, so GtaData sorts before gtadata although it was made later. The
    // path with a file name must go to the same folder as the path without one.
    EXPECT_EQ(host_path("x\\GTADATA\\"), "x/GtaData/");
    EXPECT_EQ(host_path("x\\GTADATA\\style.gry"), "x/GtaData/style.gry");
    // Where the path goes on, only a folder counts, even against the exact spelling.
    fs::create_directories("y/gtadata");
    // This file has the very spelling asked for below, so it would win if names alone were
    // compared.
    write_text("y/GTADATA", "a file");
    EXPECT_EQ(host_path("y\\GTADATA\\"), "y/gtadata/");
    EXPECT_EQ(host_path("y\\GTADATA\\a.gry"), "y/gtadata/a.gry");
    EXPECT_EQ(host_path("y\\GTADATA"), "y/GTADATA") << "as the last part, the file itself";
    // A link to a folder is a folder. (Symbolic links are not built for
    // Windows: making one there takes a privilege.)
#ifndef _WIN32
    ASSERT_EQ(symlink("gtadata", "y/Gtadata"), 0);
    // Three entries now match without regard to case. The file GTADATA is passed over, and the
    // link Gtadata sorts before the folder gtadata, so this result needs the link to be followed
    // when its kind is tested.
    EXPECT_EQ(host_path("y\\GTADATA\\"), "y/Gtadata/");
#endif
#endif
}

TEST_F(HostPathTest, NamesInAFolderAreMatchedWithoutConverting)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    // A backslash is an ordinary character in a POSIX name. This file and the file b.gry in folder
    // a exist together, so a lookup that took the backslash for a separator would answer with the
    // wrong one.
    write_text("GTA/gtadata/a\\b.gry", "back");
    fs::create_directories("GTA/gtadata/a");
    write_text("GTA/gtadata/a/b.gry", "dos");
    struct {
        const char *name, *found;
    } cases[] = {
        {"a\\b.gry", "a\\b.gry"},         {"A\\B.GRY", "a\\b.gry"},
        {"style001.gry", "STYLE001.GRY"}, {"STYLE001.GRY", "STYLE001.GRY"},
        {"new.gry", "new.gry"},           {"a/b.gry", "a/b.gry"},
    };
    // A name that matches nothing, such as new.gry, comes back as given.
    for (const auto &c : cases)
        EXPECT_EQ(match_name("GTA/gtadata/", c.name), c.found) << c.name;
    EXPECT_EQ(match_name("", "kaldix.CFG"), "kaldix.cfg") << "the current folder";
#endif
}

// Beside the files that a search for *.gry should report stand names that nearly fit: a hidden
// file, longer endings, a bare "gry" without a dot, and entries with the right ending that are not
// ordinary files.
class FindFileTest : public TempCwdTest {
protected:
    void SetUp() override
    {
        TempCwdTest::SetUp();
        // A folder whose own name fits the pattern. The call makes its parents as well, which the
        // files below need.
        fs::create_directories("GTA/gtadata/sub.gry");
        for (const char *name : {"a.gry", "B.GRY", "c.Gry", "ro.gry", "d.cmp", ".hidden.gry",
                                 "e.gryx", "style.gry.bak", "gry"})
            write_text(std::string("GTA/gtadata/") + name, "x");
        chmod("GTA/gtadata/ro.gry", 0444);
        // Windows has no named pipes in folders, and a symbolic link takes a privilege.
#ifndef _WIN32
        ASSERT_EQ(mkfifo("GTA/gtadata/fifo.gry", 0644), 0);
        ASSERT_EQ(symlink("nothing-here", "GTA/gtadata/dead.gry"), 0);
#endif
    }

    // Every name a search reports, in the order reported.
    static std::vector<std::string> find_all(const std::string &pattern)
    {
        std::vector<std::string> names;
        // The block starts without a value, so the check after the loop also requires findfirst to
        // set ff_dir when it finds nothing at all.
        ffblk f;
        // Zero means that f holds a match. The search continues from the state in f, so the same
        // block is passed each time.
        for (int done = findfirst(pattern.c_str(), &f, FA_NORMAL_FILES); done == 0;
             done = findnext(&f))
            names.push_back(f.ff_name);
        EXPECT_EQ(f.ff_dir, nullptr) << "the search is closed at its end";
        return names;
    }

    // The names of `dir` that are in `wanted`, in the directory's own order.
    static std::vector<std::string> in_directory_order(const char *path,
                                                       const std::set<std::string> &wanted)
    {
        std::vector<std::string> names;
        DIR *d = opendir(path);
        while (dirent *e = readdir(d))
            if (wanted.count(e->d_name))
                names.push_back(e->d_name);
        closedir(d);
        return names;
    }
};

TEST_F(FindFileTest, SearchInAHostFolderTakesTheFolderAsSpelt)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes no backslash or control byte in a file name";
#else
    write_text("GTA/gtadata/x\\y.gry", "x");
    // The twin folder differs only in case; its other.gry would turn up in the results if the
    // search went there.
    fs::create_directories("GTA/GTADATA");
    write_text("GTA/GTADATA/other.gry", "x");
    std::vector<std::string> names;
    ffblk f;
    for (int done = findfirst_in("GTA/gtadata/", "*.GRY", &f); done == 0; done = findnext(&f))
        names.push_back(f.ff_name);
    std::set<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::set<std::string>{"a.gry", "B.GRY", "c.Gry", "ro.gry", "x\\y.gry"}));
    EXPECT_EQ(findfirst_in("GTA/missing/", "*.gry", &f), -1);
#endif
}

TEST_F(FindFileTest, FindsOrdinaryAndReadOnlyFilesWhateverTheirCase)
{
#ifdef _WIN32
    GTEST_SKIP() << "the pattern is the DOS path of a POSIX folder";
#else
    const std::set<std::string> gry{"a.gry", "B.GRY", "c.Gry", "ro.gry"};
    // GTADATA and *.GRY differ in case from the folder and from three of the four files, so path
    // and pattern must both ignore case.
    std::vector<std::string> found = find_all("C:" + dos(dir) + "\\GTA\\GTADATA\\*.GRY");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), gry);
    EXPECT_EQ(found, in_directory_order("GTA/gtadata", gry)) << "the directory's order, unsorted";

    EXPECT_EQ(find_all("gta\\gtadata\\*.cmp"), std::vector<std::string>{"d.cmp"});
    // The question mark stands for exactly one character, so ro.gry, with two before the dot, is
    // left out.
    found = find_all("gta/gtadata/?.gry");
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
              (std::set<std::string>{"a.gry", "B.GRY", "c.Gry"}));
#endif
}

TEST_F(FindFileTest, PatternWithoutDirectorySearchesTheCurrentOne)
{
    write_text("one.TXT", "1");
    EXPECT_EQ(find_all("*.txt"), std::vector<std::string>{"one.TXT"});
}

TEST_F(FindFileTest, NothingFoundWhereThereIsNothingToFind)
{
    // Three kinds of failure end alike: a folder without a match, a relative folder that is not
    // there, and an absolute one. Each also passes through the closed-search check in find_all.
    EXPECT_TRUE(find_all("gta\\gtadata\\*.xyz").empty());
    EXPECT_TRUE(find_all("nowhere\\*.gry").empty());
    EXPECT_TRUE(find_all("C:\\no\\such\\place\\*.gry").empty());
}

TEST_F(FindFileTest, SearchEndedEarlyIsClosed)
{
    ffblk f;
    ASSERT_EQ(findfirst("gta\\gtadata\\*.gry", &f, FA_NORMAL_FILES), 0);
    findclose(&f);
    EXPECT_EQ(f.ff_dir, nullptr);
    // A second close must do no harm, and a search that is closed must report its end when asked
    // for more.
    findclose(&f);
    EXPECT_EQ(findnext(&f), -1);
}

TEST(Console, ClearsOnlyATerminal)
{
#ifdef _WIN32
    GTEST_SKIP() << "a terminal is a POSIX pseudo-terminal here; a Windows console is no file";
#else
    // Standard output is captured here and is no terminal, so not even the escape codes may be
    // written.
    EXPECT_EQ(run_to_exit([] { clrscr(); }).output, "");

    // The child makes a terminal of its own: what is written to the slave end can be read at the
    // master end. grantpt and unlockpt must succeed before the slave is opened; if they fail, the
    // child leaves without output and the comparison below fails.
    exit_result r = run_to_exit([] {
        int master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            _exit(3);
        int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
        // The copy keeps the captured output reachable while the slave takes over descriptor 1.
        int captured = dup(1);
        dup2(slave, 1);
        clrscr();
        // The codes may still sit in the stdio buffer. They have to leave it while descriptor 1 is
        // the slave, or they would miss the terminal.
        fflush(stdout);
        char buf[64];
        ssize_t n = read(master, buf, sizeof buf);
        dup2(captured, 1);
        if (n > 0)
            fwrite(buf, 1, (size_t)n, stdout);
    });
    // The first code erases the screen and the second moves the cursor to the top left corner.
    EXPECT_EQ(r.output, "\033[2J\033[H");
#endif
}

TEST(Console, NamesReachTheTerminalWithEveryControlByteEscaped)
{
    // The row for C1 splits its literal because the digit 2 would otherwise be read as part of the
    // hex escape. In the row of broken sequences, c3 is followed by a space instead of a
    // continuation byte, so c3 alone is escaped and the space stays.
    struct row {
        const char *text;
        bool keep_line_ends;
        const char *shown;
    } rows[] = {
        {"style001.gry", false, "style001.gry"},
        {"\x1b]0;owned\x07.gry", false, "\\x1b]0;owned\\x07.gry"},
        {"a\tb\rc\x7f", false, "a\\x09b\\x0dc\\x7f"},
        {"line\n", false, "line\\x0a"},
        {"line\n", true, "line\n"},
        {"caf\xc3\xa9 \xe2\x82\xac", false, "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 stays as it is
        {"\xc2\x9b"
         "2J",
         false, "\\xc2\\x9b2J"},                                       // C1 CSI in UTF-8
        {"\xff\xc3 \xe2\x82", false, "\\xff\\xc3 \\xe2\\x82"},         // broken sequences
        {"\xc0\xaf\xed\xa0\x80", false, "\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong, surrogate
    };
    for (const row &r : rows)
        EXPECT_EQ(printable(r.text, r.keep_line_ends), r.shown) << r.shown;
}

}  // namespace
