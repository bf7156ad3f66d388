// Screenshots: the numbering of snapN.pcx, the picture's palette and pixels,
// and a picture that cannot be written.

#include <cstring>
#include <filesystem>
#include <fstream>
#ifndef _WIN32
#include <sys/mount.h>
#endif
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif
#include <unistd.h>

#include "harness.h"
#include "resources.h"
#include "screenshot.h"
#include "stylefile.h"

namespace fs = std::filesystem;

namespace {

// Both states keep the pointer at (100, 100), so passes built from them differ only in the key,
// and the pointer check in the palette test knows where to look.
const input_state idle{{}, 100, 100, 0};
const input_state f11{{KEY_F11}, 100, 100, 0};

// Counts the pixels of `text` drawn at (x, y) in `colour` that are not on the bitmap.
int missing_text_pixels(BITMAP *bmp, const char *text, int x, int y, int colour)
{
    // The text is first drawn alone on a zeroed bitmap, in colour 1 with a transparent background,
    // so non-zero pixels there are exactly the glyphs' pixels. Only those are compared, whatever
    // lies between the letters: 0 means the text is there in full, and a positive count means that
    // at least one of its pixels is not.
    const int w = text_length(font, text);
    BITMAP *ref = create_bitmap(w, 8);
    clear(ref);
    textout_ex(ref, font, text, 0, 0, 1, -1);
    int missing = 0;
    for (int yy = 0; yy < 8; yy++)
        for (int xx = 0; xx < w; xx++)
            if (getpixel(ref, xx, yy) && getpixel(bmp, x + xx, y + yy) != colour)
                missing++;
    destroy_bitmap(ref);
    return missing;
}

// Compares colour indexes, not the colours they show, over a fixed 640 by 480 area, so 0 means the
// same frame even when the two were shown under different palettes.
int differing_pixels(BITMAP *a, BITMAP *b)
{
    int n = 0;
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 640; x++)
            if (getpixel(a, x, y) != getpixel(b, x, y))
                n++;
    return n;
}

// Pictures go to the current directory: each test runs in a fresh one.
class Screenshots : public KaldixTest {
protected:
    void SetUp() override
    {
        KaldixTest::SetUp();
        // The old directory has to be noted before the change below, since TearDown goes back to
        // it.
        old_cwd = fs::current_path();
        // mkdtemp writes the name it chose over the X's, so the template must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/kaldix-shots-XXXXXX";
        const char *made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
        fs::current_path(dir);
    }
    void TearDown() override
    {
        // The folder is left before it is removed. The error_code form of remove_all does not
        // throw, so a failed removal cannot stop the base class's TearDown.
        fs::current_path(old_cwd);
        std::error_code ec;
        fs::remove_all(dir, ec);
        KaldixTest::TearDown();
    }
    void put_file(const std::string &name, const std::string &bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the bytes are in
        // the file before the caller goes on.
        std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    }
    std::string contents(const std::string &name)
    {
        std::vector<uint8_t> b = read_host_file(dir + "/" + name);
        return std::string(b.begin(), b.end());
    }
    // True only for a file that load_pcx can read and that is 640 by 480. A missing file gives a
    // null bitmap and so false, as do placeholder files such as "old0".
    bool is_picture(const std::string &name)
    {
        PALETTE pal;
        BITMAP *b = load_pcx((dir + "/" + name).c_str(), pal);
        bool ok = b && b->w == 640 && b->h == 480;
        if (b)
            destroy_bitmap(b);
        return ok;
    }

    fs::path old_cwd;
    // Held without a trailing slash, so users add "/" themselves.
    std::string dir;
};

TEST_F(Screenshots, FirstShotsInAnEmptyFolderAreSnap0ThenSnap1)
{
    script({f11, idle, f11});
    run_passes(3);
    EXPECT_TRUE(is_picture("snap0.pcx"));
    EXPECT_TRUE(is_picture("snap1.pcx"));
    EXPECT_FALSE(fs::exists(dir + "/snap2.pcx"));
    EXPECT_EQ(shotno, 2);  // one past the number used
}

TEST_F(Screenshots, LowestFreeNumberIsTakenAndNothingIsOverwritten)
{
    put_file("snap0.pcx", "old0");
    put_file("snap2.pcx", "old2");
    screen_shot();
    EXPECT_TRUE(is_picture("snap1.pcx"));
    // shotno is one past the number just used, not a promise of a free one: here it is 2 while
    // snap2.pcx exists, and the next shot has to step over that to 3.
    EXPECT_EQ(shotno, 2);
    screen_shot();
    EXPECT_TRUE(is_picture("snap3.pcx"));
    EXPECT_EQ(shotno, 4);
    EXPECT_EQ(contents("snap0.pcx"), "old0");
    EXPECT_EQ(contents("snap2.pcx"), "old2");

    // A number freed by deleting its picture is taken again first.
    fs::remove(dir + "/snap1.pcx");
    // shotno stands at 4 here, yet the shot must land on 1, so the search may not simply go on
    // from the last number used.
    screen_shot();
    EXPECT_TRUE(is_picture("snap1.pcx"));
    EXPECT_FALSE(fs::exists(dir + "/snap4.pcx"));
}

TEST_F(Screenshots, NameTakenInAnotherCaseCountsAsTaken)
{
    // Where file names are case-sensitive, snap0.pcx could be created beside this file, so passing
    // there needs a comparison that ignores case.
    put_file("SNAP0.PCX", "old");
    screen_shot();
    EXPECT_EQ(contents("SNAP0.PCX"), "old");
    EXPECT_TRUE(is_picture("snap1.pcx"));
}

TEST_F(Screenshots, F11HeldThreePassesWritesThreePictures)
{
    script_repeat(f11, 3);
    run_passes(3);
    EXPECT_EQ(script_left(), 0u);  // no wait for the key's release
    for (const char *name : {"snap0.pcx", "snap1.pcx", "snap2.pcx"})
        EXPECT_TRUE(is_picture(name)) << name;
    EXPECT_FALSE(fs::exists(dir + "/snap3.pcx"));
}

TEST_F(Screenshots, PictureIsTheFrameShownInTheInterfacePalette)
{
    load_test_style(16);
    get_files_palette();
    PALETTE shown;
    get_palette(shown);
    // If the two palettes were equal, the entry check below could not tell which of them went into
    // the picture.
    ASSERT_NE(memcmp(shown, RES_PALETTE(INTERFACE_PAL), sizeof shown), 0)
        << "the file's palette must differ from the interface palette";

    script({idle, f11});
    run_passes(2);
    EXPECT_EQ(missing_text_pixels(screen, "Saving 'snap0.pcx'", 300, 100, 40), 0);
    // The screen is copied now because the later idle pass draws over the message.
    BITMAP *with_message = create_bitmap(640, 480);
    blit(screen, with_message, 0, 0, 0, 0, 640, 480);

    PALETTE pal;
    BITMAP *pic = load_pcx((dir + "/snap0.pcx").c_str(), pal);
    ASSERT_NE(pic, nullptr);
    ASSERT_EQ(bitmap_color_depth(pic), 8);
    ASSERT_EQ(pic->w, 640);
    ASSERT_EQ(pic->h, 480);
    const RGB *ipal = RES_PALETTE(INTERFACE_PAL);
    int wrong_entries = 0;
    for (int i = 0; i < 256; i++)
        if (pal[i].r != ipal[i].r || pal[i].g != ipal[i].g || pal[i].b != ipal[i].b)
            wrong_entries++;
    EXPECT_EQ(wrong_entries, 0);

    // The byte view's pixels are the file's bytes; the pointer is in it.
    EXPECT_EQ(getpixel(pic, 10, 10), ((52 + 10 * 256 + 10) * 7) & 255);
    EXPECT_EQ(getpixel(pic, 200, 3), ((52 + 3 * 256 + 200) * 7) & 255);
    // Sprite pixel (9, 9) is expected under the pointer position, which puts the sprite's top left
    // corner at (91, 91).
    EXPECT_EQ(getpixel(pic, 100, 100), getpixel(RES_BITMAP(POINTER_SPRITE), 9, 9));
    EXPECT_GT(missing_text_pixels(pic, "Saving 'snap0.pcx'", 300, 100, 40), 0);

    // The next pass shows the same frame again, and it equals the picture;
    // the busy message was only on the screen.
    script({idle});
    run_passes(1);
    EXPECT_EQ(differing_pixels(pic, screen), 0);
    // Shows that the comparison above would have noticed the message, had it been in the picture.
    EXPECT_GT(differing_pixels(pic, with_message), 0);
    destroy_bitmap(with_message);
    destroy_bitmap(pic);
}

TEST_F(Screenshots, PictureThatCannotBeWrittenIsReportedUntilAKeyIsPressed)
{
#ifdef _WIN32
    GTEST_SKIP() << "the folder is made to refuse files by its POSIX modes";
#else
    // A folder removed while it is the current one takes no new file, even
    // for root.
    const std::string gone = dir + "/gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);

    // F11 still down from the shot, let go, a key pressed and let go.
    script({f11, f11, idle, {{KEY_SPACE}, 100, 100, 0}, idle});
    // One pass uses up five states: the first starts the shot, and the wait for a key inside that
    // same pass reads the other four. The F11 still held must not count as the key press, or
    // states would be left over.
    run_passes(1);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(missing_text_pixels(screen, "ERROR: SCREENSHOT NOT SAVED!", 300, 100, 40), 0);
    EXPECT_EQ(missing_text_pixels(screen, "PRESS A KEY TO GO ON", 300, 108, 40), 0);
    EXPECT_EQ(quit, 0);

    // The program goes on: the next frame covers the message.
    script({idle});
    run_passes(1);
    EXPECT_GT(missing_text_pixels(screen, "ERROR: SCREENSHOT NOT SAVED!", 300, 100, 40), 0);
#endif
}

TEST_F(Screenshots, PictureCutShortByAFullDiskIsReportedAndRemoved)
{
#ifdef _WIN32
    GTEST_SKIP() << "a full or read-only disk is a small tmpfs mounted here, which Windows has not";
#else
    const std::string small = dir + "/small";
    fs::create_directory(small);
    // Mounting needs privileges, so an ordinary user's run skips the test here; TearDown still
    // removes the folder.
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    fs::current_path(small);

    // A frame of varied bytes does not fit in 16 KiB as a PCX picture.
    load_test_style(32);
    script({idle, f11, idle, {{KEY_SPACE}, 100, 100, 0}, idle});
    // The second pass takes the F11 state, and its wait for a key reads the three states after it,
    // so two passes empty a script of five.
    run_passes(2);
    EXPECT_EQ(script_left(), 0u);
    EXPECT_EQ(missing_text_pixels(screen, "ERROR: SCREENSHOT NOT SAVED!", 300, 100, 40), 0);
    EXPECT_FALSE(fs::exists(small + "/snap0.pcx"));

    // A mount that is some process's current directory is busy and cannot be unmounted, so the
    // test steps out first. The check for snap0.pcx has to come before this, because the tmpfs
    // loses its contents when unmounted.
    fs::current_path(dir);
    umount(small.c_str());
#endif
}

TEST_F(Screenshots, NameTakenByAnythingIsSkippedAndLeftAsItWas)
{
#ifdef _WIN32
    GTEST_SKIP() << "the names are taken by symbolic links and a named pipe, which Windows has not "
                    "in folders";
#else
    // Numbers 0 to 5 are taken by a folder, a dangling link, a link to a file, a plain file, a
    // named pipe and a link to a folder. A test that follows links would call snap1.pcx free, and
    // opening the pipe for writing could block for want of a reader.
    fs::create_directory(dir + "/snap0.pcx");
    ASSERT_EQ(symlink("nowhere.pcx", (dir + "/snap1.pcx").c_str()), 0);
    put_file("target.pcx", "kept");
    ASSERT_EQ(symlink("target.pcx", (dir + "/snap2.pcx").c_str()), 0);
    put_file("snap3.pcx", "old3");
    ASSERT_EQ(mkfifo((dir + "/snap4.pcx").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/", (dir + "/snap5.pcx").c_str()), 0);

    screen_shot();
    EXPECT_TRUE(is_picture("snap6.pcx"));
    EXPECT_EQ(shotno, 7);
    // symlink_status looks at the name itself and does not follow a link, so a link to some folder
    // would not pass here.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(dir + "/snap0.pcx")));
    EXPECT_TRUE(fs::is_empty(dir + "/snap0.pcx"));
    EXPECT_TRUE(fs::is_symlink(dir + "/snap1.pcx"));
    EXPECT_FALSE(fs::exists(dir + "/nowhere.pcx")) << "nothing written through the dangling link";
    EXPECT_EQ(contents("target.pcx"), "kept") << "nothing written through the link";
    EXPECT_EQ(contents("snap3.pcx"), "old3");
    EXPECT_TRUE(fs::is_fifo(dir + "/snap4.pcx"));
    EXPECT_TRUE(fs::is_symlink(dir + "/snap5.pcx"));
#endif
}

TEST_F(Screenshots, PictureIsWhatTheLibraryWritesForTheFrame)
{
    load_test_style(16);
    script({idle});
    run_passes(1);
    screen_shot();
    // The reference goes to game_dir, outside the folder the shots are numbered in. It is made
    // from scr after the shot, so the match also needs the shot to leave scr as it was.
    const std::string reference = game_dir + "reference.pcx";
    ASSERT_EQ(save_pcx(reference.c_str(), scr, RES_PALETTE(INTERFACE_PAL)), 0);
    const std::vector<uint8_t> want = read_host_file(reference);
    // A PCX header alone is 128 bytes, so this rules out a match between two empty or header-only
    // files.
    ASSERT_GT(want.size(), 128u);
    EXPECT_EQ(read_host_file(dir + "/snap0.pcx"), want) << "byte for byte";
}

TEST_F(Screenshots, FailedPictureRemovesOnlyTheFileItMade)
{
#ifdef _WIN32
    GTEST_SKIP() << "a full or read-only disk is a small tmpfs mounted here, which Windows has not";
#else
    const std::string small = dir + "/small";
    fs::create_directory(small);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here: " << strerror(errno);
    fs::current_path(small);
    // With 0 and 1 taken, the shot that runs out of space is number 2. Its clean-up must remove
    // that file and leave the two names it skipped.
    fs::create_directory(small + "/snap0.pcx");
    ASSERT_EQ(symlink("nowhere", (small + "/snap1.pcx").c_str()), 0);

    load_test_style(32);
    script({idle, f11, idle, {{KEY_SPACE}, 100, 100, 0}, idle});
    run_passes(2);
    EXPECT_EQ(missing_text_pixels(screen, "ERROR: SCREENSHOT NOT SAVED!", 300, 100, 40), 0);
    EXPECT_FALSE(fs::exists(small + "/snap2.pcx")) << "the half-written picture is gone";
    EXPECT_TRUE(fs::is_directory(small + "/snap0.pcx")) << "the folder stays";
    EXPECT_TRUE(fs::is_symlink(small + "/snap1.pcx")) << "the link stays";

    fs::current_path(dir);
    umount(small.c_str());
#endif
}

// Programs taking pictures in one folder at once never write the same number:
// each picture they took is there, whole.
TEST_F(Screenshots, ProgramsShootingAtOnceNeverShareANumber)
{
#ifdef _WIN32
    GTEST_SKIP() << "the programs shooting at once are forked children";
#else
    const int programs = 8, shots = 40;
    std::vector<pid_t> children;
    // The children inherit the current directory but have their own copies of shotno, so only the
    // file system can keep their numbers apart: finding a free name and creating it must not let
    // another process in between.
    for (int p = 0; p < programs; p++) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int status = 0;
            // An exception leaving this block would carry the child on into the parent's test
            // code. The script is empty, so a shot that fails and waits for a key ends in
            // script_exhausted, which becomes exit status 2.
            try {
                for (int n = 0; n < shots; n++)
                    screen_shot();
            } catch (script_exhausted &) {
                status = 2;  // a failed picture waited for a key
            }
            // _exit skips the fixture's TearDown, which would delete the folder the other children
            // are still writing to.
            _exit(status);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int st = 0;
        ASSERT_EQ(waitpid(child, &st, 0), child);
        // WIFEXITED is false for a child killed by a signal, so a crash fails the test as well as
        // a non-zero status.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "no picture failed";
    }
    int pictures = 0;
    for (const auto &e : fs::directory_iterator(dir)) {
        EXPECT_TRUE(is_picture(e.path().filename().string())) << e.path();
        pictures++;
    }
    // Eight programs with 40 shots make 320 files. With that exact count and the names snap0.pcx
    // to snap319.pcx found below, there is no gap, no overwritten picture and no stray file.
    EXPECT_EQ(pictures, programs * shots);
    for (int n = 0; n < programs * shots; n++)
        EXPECT_TRUE(fs::exists(dir + "/snap" + std::to_string(n) + ".pcx")) << n;
#endif
}

}  // namespace
