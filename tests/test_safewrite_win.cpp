// The safe write of the Windows build on real folders: what a saved file
// keeps (its attributes, its other names), the files it refuses (read-only
// ones, Windows' device names), the identity that tells another writer's
// change, and the paths of Windows (drive letters, UNC paths, UTF-8 names).

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <allegro.h>
#define WIN32_LEAN_AND_MEAN
#include <winalleg.h>

#include "gry_writer.h"
#include "harness.h"
#include "platform.h"
#include "safewrite.h"
#include "stylefile.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(const std::string &text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::wstring wide(const std::string &utf8)
{
    std::wstring w(utf8.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, &w[0], (int)w.size());
    w.resize(n > 0 ? (size_t)n - 1 : 0);
    return w;
}

class SafeWriteWin : public KaldixTest {
protected:
    std::string path;  // data_dir + "style001.gry", holding "old bytes"

    void SetUp() override
    {
        KaldixTest::SetUp();
        path = write_data_file("style001.gry", bytes_of("old bytes"));
    }

    int save(const std::string &target, const std::string &text)
    {
        const std::vector<uint8_t> b = bytes_of(text);
        return write_file_safely(target.c_str(), b.data(), b.size());
    }

    std::set<std::string> data_dir_names() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(data_dir))
            names.insert(e.path().filename().string());
        return names;
    }

    static BY_HANDLE_FILE_INFORMATION info_of(const std::string &p)
    {
        BY_HANDLE_FILE_INFORMATION info = {};
        HANDLE h = CreateFileA(p.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << p;
        EXPECT_TRUE(GetFileInformationByHandle(h, &info)) << p;
        CloseHandle(h);
        return info;
    }
};

// ---- what a save keeps ----------------------------------------------------------

TEST_F(SafeWriteWin, AttributesAreKeptAndNoneAreAdded)
{
    const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_TEMPORARY;
    const DWORD cases[] = {FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE,
                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE};
    for (DWORD attributes : cases) {
        SCOPED_TRACE(attributes);
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
        ASSERT_EQ(save(path, "new bytes " + std::to_string(attributes)), 1);
        EXPECT_EQ(read_data_file("style001.gry"),
                  bytes_of("new bytes " + std::to_string(attributes)));
        EXPECT_EQ(GetFileAttributesA(path.c_str()) & kept, attributes);
        EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    }
}

TEST_F(SafeWriteWin, ReadOnlyFileIsRefusedAndLeftAsItIs)
{
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(save(path, "new bytes"), 0);
    EXPECT_EQ(save_fault, SAVE_READ_ONLY);
    EXPECT_STREQ(save_failure_reason(errno), "The file is read-only.");
    EXPECT_EQ(read_data_file("style001.gry"), bytes_of("old bytes"));
    EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY,
              (DWORD)FILE_ATTRIBUTE_READONLY);
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A file of two names is written in place, so that both keep naming one
// file; the copy of its old bytes goes once the write is whole.
TEST_F(SafeWriteWin, FileOfTwoNamesIsWrittenInPlaceAndKeepsBoth)
{
    const std::string other = data_dir + "other.gry";
    ASSERT_TRUE(CreateHardLinkW(wide(other).c_str(), wide(path).c_str(), nullptr));
    const BY_HANDLE_FILE_INFORMATION before = info_of(path);
    ASSERT_EQ(before.nNumberOfLinks, 2u);

    ASSERT_EQ(save(path, "new bytes, longer than the old"), 1);
    EXPECT_EQ(read_data_file("style001.gry"), bytes_of("new bytes, longer than the old"));
    EXPECT_EQ(read_data_file("other.gry"), bytes_of("new bytes, longer than the old"));
    const BY_HANDLE_FILE_INFORMATION after = info_of(path);
    EXPECT_EQ(after.nNumberOfLinks, 2u);
    EXPECT_EQ(after.nFileIndexLow, before.nFileIndexLow);
    EXPECT_EQ(after.nFileIndexHigh, before.nFileIndexHigh);
    EXPECT_EQ(data_dir_names(), (std::set<std::string>{"style001.gry", "other.gry"}));

    ASSERT_EQ(save(other, "short"), 1);
    EXPECT_EQ(read_data_file("style001.gry"), bytes_of("short")) << "cut to the new length";
}

// ---- the identity of the loaded file ----------------------------------------------

void copy_times(const std::string &from, const std::string &to, LONGLONG later_100ns)
{
    FILETIME c, a, w;
    HANDLE h = CreateFileA(from.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(GetFileTime(h, &c, &a, &w));
    CloseHandle(h);
    ULARGE_INTEGER t;
    t.LowPart = w.dwLowDateTime;
    t.HighPart = w.dwHighDateTime;
    t.QuadPart += (ULONGLONG)later_100ns;
    w.dwLowDateTime = t.LowPart;
    w.dwHighDateTime = t.HighPart;
    h = CreateFileA(to.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetFileTime(h, &c, &a, &w));
    CloseHandle(h);
}

struct change_case {
    const char *what;
    // Changes the file as another program would: `path` is the loaded file,
    // `theirs` its new content of the same size.
    void (*change)(const std::string &path, const std::vector<uint8_t> &theirs);
};

TEST_F(SafeWriteWin, AnotherWritersChangeIsSeenHoweverItLooksAlike)
{
    const change_case cases[] = {
        {"replaced by another file of the same size and time",
         [](const std::string &path, const std::vector<uint8_t> &theirs) {
             ASSERT_TRUE(write_bytes(path + ".new", theirs));
             copy_times(path, path + ".new", 0);
             ASSERT_TRUE(
                 MoveFileExA((path + ".new").c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
         }},
        {"rewritten in place with the same size, one step of its clock later",
         [](const std::string &path, const std::vector<uint8_t> &theirs) {
             ASSERT_TRUE(write_bytes(path + ".time", {}));
             copy_times(path, path + ".time", 1);
             ASSERT_TRUE(write_bytes(path, theirs));
             copy_times(path + ".time", path, 0);
             fs::remove(path + ".time");
         }},
        {"grown by a byte, the time set back",
         [](const std::string &path, const std::vector<uint8_t> &theirs) {
             ASSERT_TRUE(write_bytes(path + ".time", {}));
             copy_times(path, path + ".time", 0);
             std::vector<uint8_t> longer = theirs;
             longer.push_back(1);
             ASSERT_TRUE(write_bytes(path, longer));
             copy_times(path + ".time", path, 0);
             fs::remove(path + ".time");
         }},
    };
    for (const change_case &c : cases) {
        SCOPED_TRACE(c.what);
        load_test_style(8);
        ASSERT_EQ(loaded_file_changed(), 0);
        std::vector<uint8_t> theirs(mem, mem + GRY.len);
        theirs[100] ^= 0xff;
        c.change(path, theirs);
        EXPECT_EQ(loaded_file_changed(), 1);
        // Saved over by this program, the file is its own again.
        ASSERT_EQ(save_file("style001.gry"), 1);
        EXPECT_EQ(loaded_file_changed(), 0);
    }
}

// ---- names that are no files of the user's ------------------------------------------

TEST_F(SafeWriteWin, DeviceNamesAreRefusedInEveryFolderAndWithAnyExtension)
{
    const char *const devices[] = {"CON",      "nul",        "COM1",     "com9.gry",
                                   "NUL.txt",  "aux.tar.gz", "LPT1.GRY", "prn",
                                   "CON .gry", "com\xc2\xb9"};  // COM¹, in UTF-8
    for (const char *name : devices) {
        SCOPED_TRACE(name);
        for (const std::string &in : {std::string(), data_dir, game_dir + "GTADATA/"}) {
            const std::string p = in + name;
            EXPECT_STREQ(not_a_plain_file(p.c_str()), "a device") << p;
            EXPECT_EQ(save(p, "new bytes"), 0) << p;
            EXPECT_EQ(save_fault, SAVE_NOT_A_FILE) << p;
        }
    }
    EXPECT_EQ(data_dir_names(), std::set<std::string>{"style001.gry"});
    // Names that only begin like a device are files like any other.
    for (const char *name : {"CONSOLE.gry", "nullish", "COM10", "lpt.gry", "xcon"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(not_a_plain_file((data_dir + name).c_str()), nullptr);
        EXPECT_EQ(save(data_dir + name, name), 1);
        EXPECT_EQ(read_data_file(name), bytes_of(name));
    }
}

// ---- paths ------------------------------------------------------------------------

TEST(WindowsPaths, DriveLettersAndUncPathsAreKeptWhole)
{
    struct {
        const char *path, *dir, *base;
    } splits[] = {
        {"C:\\GTA\\GTADATA\\style001.gry", "C:\\GTA\\GTADATA\\", "style001.gry"},
        {"C:style001.gry", "C:", "style001.gry"},
        {"D:/games/gta/a.gry", "D:/games/gta/", "a.gry"},
        {"\\\\server\\share\\GTADATA\\a.gry", "\\\\server\\share\\GTADATA\\", "a.gry"},
        {"\\\\?\\C:\\GTA\\a.gry", "\\\\?\\C:\\GTA\\", "a.gry"},
        {"a.gry", "", "a.gry"},
    };
    for (const auto &s : splits) {
        SCOPED_TRACE(s.path);
        std::string dir, base;
        split_path(s.path, dir, base);
        EXPECT_EQ(dir, s.dir);
        EXPECT_EQ(base, s.base);
    }
    EXPECT_EQ(absolute("C:\\GTA\\GTADATA\\..\\GTADATA\\a.gry"), "C:\\GTA\\GTADATA\\a.gry");
    EXPECT_EQ(absolute("\\\\server\\share\\GTADATA\\a.gry"), "\\\\server\\share\\GTADATA\\a.gry");
    EXPECT_EQ(absolute("D:/games/a.gry"), "D:\\games\\a.gry");
    // DOS paths are Windows' own.
    for (const char *dos : {"C:\\GTA\\", "\\\\server\\share\\GTA\\", "D:\\GTADATA\\A.GRY"})
        EXPECT_EQ(host_path(dos), dos);
}

// The program's names are UTF-8 bytes, as the manifest makes the ANSI calls take them.
TEST_F(SafeWriteWin, FileOfANonAsciiNameIsLoadedAndSaved)
{
    const std::string name = "st\xc3\xbdle \xe2\x82\xac.gry";  // stýle €.gry
    const std::vector<uint8_t> file = make_style_file(style_sections{});
    HANDLE h = CreateFileW(wide(data_dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(h, file.data(), (DWORD)file.size(), &done, nullptr));
    CloseHandle(h);

    load_file_gry(name.c_str());
    ASSERT_EQ(GRY.loaded, 1);
    EXPECT_EQ(std::vector<uint8_t>(mem, mem + GRY.len), file);
    mem[60] ^= 0xff;
    ASSERT_EQ(save_file(name.c_str()), 1);
    EXPECT_EQ(fs::file_size(fs::path(wide(data_dir + name))), file.size());
    EXPECT_EQ(read_data_file(name)[60], (uint8_t)(file[60] ^ 0xff));
    const auto names = fs::directory_iterator(data_dir);
    EXPECT_EQ(std::distance(fs::begin(names), fs::end(names)), 2) << "no file of another name";
}

}  // namespace
