"""The installed program: `cmake --install` and the Debian package put the
program in bin/ and its datafile in share/kaldix/ under a temporary root, and
the installed program runs from a folder that holds no datafile."""

import os
import shutil
import subprocess

import xharness as xh

INSTALLED = ["usr/bin/kaldix", "usr/share/kaldix/kaldix.dat"]


class Installed(xh.KaldixCase):

    def files_under(self, root):
        found = []
        for folder, _, names in os.walk(root):
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
        return sorted(found)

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

    def test_cmake_install_into_a_staging_root(self):
        root = os.path.join(self.tmp, "root")
        env = dict(os.environ, DESTDIR=root)
        subprocess.run(["cmake", "--install", xh.BUILD_DIR, "--prefix", "/usr"], env=env,
                       check=True, stdout=subprocess.DEVNULL, timeout=120)
        self.check_installed(root)

    def test_debian_package(self):
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps"):
            if not shutil.which(tool):
                self.skipTest("%s is not installed" % tool)
        out = os.path.join(self.tmp, "package")
        subprocess.run(["cpack", "-G", "DEB", "-B", out,
                        "--config", os.path.join(xh.BUILD_DIR, "CPackConfig.cmake")],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=300)
        debs = [n for n in os.listdir(out) if n.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])

        fields = subprocess.run(["dpkg-deb", "-f", deb, "Package", "Depends"], check=True,
                                stdout=subprocess.PIPE, text=True, timeout=60).stdout
        self.assertIn("Package: kaldix", fields)
        depends = [d.strip().split()[0] for d in fields.split("Depends:", 1)[1].split(",")]
        self.assertTrue(any(d.startswith("liballegro4") for d in depends), depends)
        self.assertIn("libc6", depends)

        root = os.path.join(self.tmp, "deb-root")
        subprocess.run(["dpkg-deb", "-x", deb, root], check=True, timeout=60)
        self.check_installed(root)


if __name__ == "__main__":
    xh.main()
