"""The installed program: `cmake --install --strip` (what `make install`
runs) and the Debian package put the program, its datafile, the manual page,
the desktop entry with its script, the icons and the copyright and changelog
under a temporary root; the installed program runs from a folder that holds
no datafile, the desktop entry's script starts it in a folder of its own,
`scripts/uninstall` takes it all away again, and lintian finds nothing to
warn about in the package."""

import gzip
import os
import re
import shutil
import struct
import subprocess
import unittest.mock

import xharness as xh

SOURCE_DIR = os.environ.get("KALDIX_SOURCE_DIR", "")
ICON_SIZES = (16, 32, 48, 64)
INSTALLED = sorted([
    "usr/bin/kaldix",
    "usr/libexec/kaldix/kaldix-desktop",
    "usr/share/applications/kaldix.desktop",
    "usr/share/doc/kaldix/changelog.gz",
    "usr/share/doc/kaldix/copyright",
    "usr/share/kaldix/kaldix.dat",
    "usr/share/man/man1/kaldix.1.gz",
] + ["usr/share/icons/hicolor/%dx%d/apps/kaldix.png" % (n, n) for n in ICON_SIZES])
DESKTOP_SCRIPT = "/usr/libexec/kaldix/kaldix-desktop"


def output(*command, **kwargs):
    return subprocess.run(list(command), check=True, stdout=subprocess.PIPE, text=True,
                          timeout=120, **kwargs).stdout


class Installed(xh.KaldixCase):

    def files_under(self, root):
        found = []
        for folder, _, names in os.walk(root):
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return sorted(found)

    def check_program(self, program):
        """Stripped of its symbols and of the compiler's notes, and built with
        Debian's hardening: PIE, a read-only GOT bound at start, fortified
        libc calls and stack protection."""
        sections = output("readelf", "-SW", program)
        for name in (".symtab", ".comment", ".note", ".debug_info"):
            self.assertNotRegex(sections, r"\s%s\s" % re.escape(name), "%s is in the program" % name)
        self.assertIn("DYN (Position-Independent Executable file)", output("readelf", "-hW", program))
        self.assertIn("GNU_RELRO", output("readelf", "-lW", program))
        dynamic = output("readelf", "-dW", program)
        self.assertRegex(dynamic, r"FLAGS_1.*\bNOW\b")
        self.assertRegex(dynamic, r"FLAGS_1.*\bPIE\b")
        symbols = output("readelf", "--dyn-syms", "-W", program)
        self.assertRegex(symbols, r"__\w+_chk\b", "no fortified libc call")
        self.assertIn("__stack_chk_fail", symbols)

    def check_documents(self, root):
        page = os.path.join(root, "usr/share/man/man1/kaldix.1.gz")
        text = output("man", "-l", page, env=dict(os.environ, LC_ALL="C", MANWIDTH="80"))
        for needed in ("kaldix --export stylefile pngfile [--offset offset] [--rows rows]",
                       "kaldix --import stylefile pngfile [--offset offset]", "kaldix -c",
                       "KEYS", "KALDIX.CFG", "kaldix.dat", "snapN.pcx", "name.save",
                       "EXIT STATUS", "F11"):
            self.assertIn(needed, text)
        # what lintian runs over a manual page: no warning of the formatter
        shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page],
                               env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                               timeout=60)
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        with open(os.path.join(root, "usr/share/doc/kaldix/copyright")) as f:
            copyright = f.read()
        self.assertTrue(copyright.startswith("Format: https://www.debian.org/doc/"
                                             "packaging-manuals/copyright-format/1.0/"))
        for licence in ("License: Expat", "License: Allegro-gift-ware", "License: Libpng-2.0"):
            self.assertIn(licence, copyright)
        with gzip.open(os.path.join(root, "usr/share/doc/kaldix/changelog.gz"), "rt") as f:
            first = f.readline()
        with open(os.path.join(SOURCE_DIR, "src/state.h")) as f:
            version = re.search(r'#define KALDIX_VERSION "(.*)"', f.read()).group(1)
        self.assertEqual(first.split()[:2], ["kaldix", "(%s)" % version],
                         "the changelog's newest entry is not of the program's version")
        for n in ICON_SIZES:
            with open(os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/kaldix.png" % (n, n)),
                      "rb") as f:
                head = f.read(24)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (n, n))

    def check_desktop_entry(self, root):
        """The entry is valid, starts its script in a terminal, and the script
        makes the program's folder under XDG_DATA_HOME, asks the question of
        the first start there and goes on to the main screen."""
        entry = os.path.join(root, "usr/share/applications/kaldix.desktop")
        subprocess.run(["desktop-file-validate", entry], check=True, timeout=60)
        with open(entry) as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
        self.assertEqual(fields["Exec"], DESKTOP_SCRIPT)
        self.assertEqual(fields["Terminal"], "true")
        self.assertIn("Graphics", fields["Categories"].split(";"))
        self.assertEqual(fields["Icon"], "kaldix")

        data_home = os.path.join(self.tmp, "data-" + os.path.basename(root))
        home = os.path.join(self.tmp, "home-" + os.path.basename(root))
        os.makedirs(home)
        with unittest.mock.patch.dict(os.environ, {"XDG_DATA_HOME": data_home, "HOME": home}):
            self.launch(stdin_bytes=self.game.encode() + b"\n", cwd=home,
                        program=root + DESKTOP_SCRIPT)
            self.wait_screen(xh.main_screen_up, "the main screen")
            self.key_down("Escape")
            self.assert_exits(0)
        folder = os.path.join(data_home, "kaldix")
        self.assertEqual(os.listdir(folder), ["KALDIX.CFG"])
        with open(os.path.join(folder, "KALDIX.CFG"), "rb") as f:
            self.assertEqual(f.read(), self.game.encode())
        self.assertEqual(os.listdir(home), [], "the home folder got files")

    def check_installed(self, root):
        """The files are there, and the program set up in an empty folder
        shows its usage and then its main screen, with the datafile taken
        from the share folder."""
        self.assertEqual(self.files_under(root), INSTALLED)
        program = os.path.join(root, "usr/bin/kaldix")
        self.assertTrue(os.access(program, os.X_OK), program)
        with open(os.path.join(root, "usr/share/kaldix/kaldix.dat"), "rb") as f, \
                open(xh.DATAFILE, "rb") as built:
            self.assertEqual(f.read(), built.read(), "the installed datafile is not the built one")
        self.check_program(program)
        self.check_documents(root)

        folder = os.path.join(self.tmp, "anywhere-" + os.path.basename(root))
        os.makedirs(folder)
        status, out, err = self.run_text("-c", stdin_bytes=self.game.encode() + b"\n",
                                         cwd=folder, program=program)
        self.assertEqual(status, 0, (out, err))
        with open(os.path.join(folder, "KALDIX.CFG"), "rb") as f:
            self.assertEqual(f.read(), self.game.encode())
        status, out, err = self.run_text("?", cwd=folder, program=program)
        self.assertEqual(status, 0, (out, err))
        self.assertIn("Syntax:", out)

        self.assertEqual(sorted(os.listdir(folder)), ["KALDIX.CFG"])
        self.start_main_screen(cwd=folder, program=program)
        self.key_down("Escape")
        self.assert_exits(0)
        self.check_desktop_entry(root)

    def test_install_stripped_into_a_staging_root_and_uninstall(self):
        root = os.path.join(self.tmp, "root")
        env = dict(os.environ, DESTDIR=root)
        subprocess.run(["cmake", "--install", xh.BUILD_DIR, "--prefix", "/usr", "--strip"],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=120)
        self.check_installed(root)

        # A file of another program in a shared folder stays.
        other = os.path.join(root, "usr/bin/other")
        with open(other, "w") as f:
            f.write("another program\n")
        subprocess.run([os.path.join(SOURCE_DIR, "scripts/uninstall"), xh.BUILD_DIR, "/usr"],
                       env=env, check=True, stdout=subprocess.DEVNULL, timeout=120)
        self.assertEqual(self.files_under(root), ["usr/bin/other"])
        for folder in ("usr/share/kaldix", "usr/libexec/kaldix", "usr/share/doc/kaldix"):
            self.assertFalse(os.path.exists(os.path.join(root, folder)), folder)

    def test_debian_package(self):
        out = os.path.join(self.tmp, "package")
        subprocess.run(["cpack", "-G", "DEB", "-B", out,
                        "--config", os.path.join(xh.BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        fields = output("dpkg-deb", "-f", deb, "Package", "Depends", "Section", "Maintainer")
        self.assertIn("Package: kaldix", fields)
        self.assertIn("Section: graphics", fields)
        self.assertRegex(fields, r"Maintainer: .+ <[^@\s]+@[^@\s]+\.\w+>")
        depends = fields.split("Depends:", 1)[1].split("\n")[0]
        depends = [d.strip().split()[0] for d in depends.split(",")]
        self.assertTrue(any(d.startswith("liballegro4") for d in depends), depends)
        self.assertIn("libc6", depends)
        description = output("dpkg-deb", "-f", deb, "Description").splitlines()
        self.assertGreater(len(description), 3, "no long description")

        # No error and no warning; informational tags may stay.
        lint = subprocess.run(["lintian", "--fail-on", "error,warning", deb],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=300)
        tags = [line for line in lint.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual((lint.returncode, tags), (0, []), lint.stdout)

        root = os.path.join(self.tmp, "deb-root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True, timeout=60)
        self.check_installed(root)


if __name__ == "__main__":
    xh.main()
