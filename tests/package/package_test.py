# SPDX-License-Identifier: GPL-3.0-or-later
"""What `make package` hands to users (`make install` installs the same
files), checked as a user would meet it: the menu entry and the AppStream
metainfo pass Debian's validators; the .deb installs with dpkg, its menu
entry starts the program in the user's own folder, and dpkg -r leaves
nothing behind; the Windows zip holds an .exe with an icon and a version
that starts under Wine.

Run one case: package_test.py NAME; all cases without a name. The environment
gives MORSELLO_SOURCE_DIR, MORSELLO_PACKAGE_DIR (where make package wrote the
two artefacts), MORSELLO_VERSION, MORSELLO_FIRMWARE_HEX (the firmware the zip
carries when it exists), MORSELLO_WINE_DIR and MORSELLO_E2E_ARTIFACTS.

The .deb case installs system-wide, so it needs root (or sudo without a
password); without them it is skipped (exit code 77). It refuses to run where
a morsello package or any of its files is there already, and removes the
package again on failure too.
"""

import configparser
import fcntl
import os
import re
import shlex
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "windows"))
import harness as h  # noqa: E402  (the paths are set just above)
from mainform import (CLIENT_W, CLOCK_LABEL, DEFAULT_FILE, QUIT_BUTTON,  # noqa: E402
                      SAVE_BUTTON)
import wine_harness as wh  # noqa: E402
from stalls import StallProbe  # noqa: E402
from xtools import Image  # noqa: E402

APP_ID = "se.morsello.Morsello"
SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
SKIP = 77


def env_path(name):
    value = os.environ.get(name, "")
    h.check(value, "%s is not set" % name)
    return value


def run(args, check_rc=True):
    done = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if check_rc and done.returncode != 0:
        raise h.Failure("%s failed (%d):\n%s%s" % (" ".join(args), done.returncode, done.stdout,
                                                  done.stderr))
    return done


def packaged(name):
    path = os.path.join(env_path("MORSELLO_PACKAGE_DIR"), name)
    h.check(os.path.isfile(path), "%s is missing: run make package first" % path)
    return path


def case_menu_entry_and_metainfo_valid():
    linux = os.path.join(env_path("MORSELLO_SOURCE_DIR"), "packaging", "linux")
    desktop = os.path.join(linux, APP_ID + ".desktop")
    done = run(["desktop-file-validate", desktop], check_rc=False)
    # It reports hints and warnings on stdout with a zero exit code.
    h.check(done.returncode == 0 and not done.stdout.strip(),
            "desktop-file-validate: %s%s" % (done.stdout, done.stderr))
    entry = read_desktop_entry(desktop)
    h.check("HamRadio" in entry["Categories"].split(";"), "no HamRadio category")
    h.check(entry["Exec"] == "morsello", "Exec is %r, not the launcher" % entry["Exec"])

    metainfo = os.path.join(linux, APP_ID + ".metainfo.xml")
    done = run(["appstreamcli", "validate", "--no-net", "--strict", metainfo], check_rc=False)
    h.check(done.returncode == 0, "appstreamcli validate: %s%s" % (done.stdout, done.stderr))
    with open(metainfo) as f:
        text = f.read()
    version = env_path("MORSELLO_VERSION")
    h.check('<release version="%s"' % version in text,
            "the metainfo's newest release is not %s" % version)


def read_desktop_entry(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser["Desktop Entry"]


# --- the .deb -----------------------------------------------------------------


def root_command():
    """The prefix that runs a command as root, or None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and run(["sudo", "-n", "true"], check_rc=False).returncode == 0:
        return ["sudo", "-n"]
    return None


def deb_depends(deb):
    """The package names of the Depends field, alternatives included."""
    field = run(["dpkg-deb", "-f", deb, "Depends"]).stdout
    return {alt.strip().split(" ")[0] for dep in field.split(",") for alt in dep.split("|")
            if alt.strip()}


def deb_files(deb):
    """Every path of the package that is not a folder, as installed."""
    paths = []
    for line in run(["dpkg-deb", "-c", deb]).stdout.splitlines():
        mode, path = line.split()[0], line.split()[-1]
        if not mode.startswith("d"):
            paths.append(path[1:])  # ./usr/... -> /usr/...
    return paths


def package_status():
    """dpkg's status of morsello; "not-installed" also where dpkg knows no such package."""
    done = run(["dpkg-query", "-W", "-f", "${Status}", "morsello"], check_rc=False)
    status = done.stdout.strip()
    return status if done.returncode == 0 and not status.endswith("not-installed") \
        else "not-installed"


def start_from_menu(entry, name, xdg_data_home=None):
    """Runs the menu entry's command in a fresh HOME, as a desktop does (in
    the home folder), and returns the folder the settings file appeared in."""
    with h.Session(name) as s:
        s.env["PATH"] = SYSTEM_PATH
        if xdg_data_home:
            s.env["XDG_DATA_HOME"] = os.path.join(s.home, xdg_data_home)
        log = os.path.join(s.artifacts, "morsello.log")
        proc = s._spawn("morsello", shlex.split(entry["Exec"]), "morsello.log", cwd=s.home)
        program = h.Program(proc, s.x, log)  # the launcher execs: the PID is the program's
        program.wait_window()
        program.wait_drawn()
        # A dock matches the window to its menu entry by this class.
        wm_class = s.x.prop(program.wid, "WM_CLASS")
        h.check('"%s"' % entry["StartupWMClass"] in wm_class,
                "window class %s, the entry says %s" % (wm_class, entry["StartupWMClass"]))
        folder = os.path.join(s.home, xdg_data_home or ".local/share", "morsello")
        settings = os.path.join(folder, h.SETTINGS)
        h.wait_for(lambda: os.path.isfile(settings), "the settings file in %s" % folder)
        with open(settings, "rb") as f:
            content = f.read()
        h.check(content == DEFAULT_FILE, "settings in %s: %r" % (folder, content))
        h.check(os.listdir(folder) == [h.SETTINGS], "in %s: %s" % (folder, os.listdir(folder)))
        top = os.listdir(s.home)
        want = [(xdg_data_home or ".local/share").split("/")[0]]
        h.check(top == want, "the home folder holds %s, not only %s" % (top, want))
        return folder


def case_deb_installs_starts_and_removes():
    deb = packaged("morsello_%s_%s.deb" % (env_path("MORSELLO_VERSION"),
                                           run(["dpkg", "--print-architecture"]).stdout.strip()))
    h.check(run(["dpkg-deb", "-f", deb, "Package"]).stdout.strip() == "morsello", "not morsello")
    depends = deb_depends(deb)
    h.check(any(re.match(r"libfltk1\.3(t64)?$", d) for d in depends) and "libc6" in depends,
            "Depends lacks FLTK's library or libc6: %s" % sorted(depends))
    files = deb_files(deb)
    for want in ["/usr/bin/morsello", "/usr/libexec/morsello/morsello",
                 "/usr/share/applications/%s.desktop" % APP_ID,
                 "/usr/share/metainfo/%s.metainfo.xml" % APP_ID,
                 "/usr/share/icons/hicolor/scalable/apps/morsello.svg",
                 "/usr/share/icons/hicolor/48x48/apps/morsello.png",
                 "/usr/share/man/man1/morsello.1.gz", "/usr/share/doc/morsello/copyright",
                 "/usr/share/doc/morsello/changelog.gz"]:
        h.check(want in files, "%s is not in the package: %s" % (want, files))
    check_lintian(deb)

    sudo = root_command()
    if sudo is None:
        print("SKIP: installing the .deb needs root or sudo without a password")
        sys.exit(SKIP)
    # CTest's resource lock keeps this case alone within one run; this lock
    # does so across checkouts that test on the same machine.
    lock = os.open("/tmp/morsello-package-test.lock", os.O_RDONLY | os.O_CREAT, 0o666)
    try:
        h.wait_for(lambda: try_lock(lock), "another checkout's .deb test to end", timeout=120)
        install_start_remove(deb, files, sudo)
    finally:
        os.close(lock)


def check_lintian(deb):
    """Debian's package checker finds no error and no warning: a maintainer
    to write to, a machine-readable licence, a changelog, a manual page."""
    done = run(["lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", deb],
               check_rc=False)
    tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
    h.check(done.returncode == 0 and not tags, "lintian (%d):\n%s%s" % (done.returncode,
                                                                         done.stdout, done.stderr))


def try_lock(fd):
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except BlockingIOError:
        return False


def install_start_remove(deb, files, sudo):
    h.check(package_status() == "not-installed",
            "a morsello package is installed already (%s); this test would replace it"
            % package_status())
    there = [f for f in files if os.path.lexists(f)]
    h.check(not there, "files of the package exist already: %s" % there)

    try:
        run(sudo + ["dpkg", "-i", deb])
        h.check(package_status() == "install ok installed", "dpkg says %s" % package_status())
        found = shutil.which("morsello", path=SYSTEM_PATH)
        h.check(found == "/usr/bin/morsello", "morsello on PATH is %r" % found)
        entry = read_desktop_entry("/usr/share/applications/%s.desktop" % APP_ID)
        h.check(os.path.isfile("/usr/share/icons/hicolor/48x48/apps/%s.png" % entry["Icon"]),
                "the entry's icon %r is not installed" % entry["Icon"])
        start_from_menu(entry, "package_deb_menu")
        start_from_menu(entry, "package_deb_xdg", xdg_data_home="data")
    finally:
        removed = run(sudo + ["dpkg", "-r", "morsello"], check_rc=False)
    h.check(removed.returncode == 0, "dpkg -r failed: %s" % removed.stderr)
    h.check(package_status() == "not-installed", "after dpkg -r: %s" % package_status())
    left = [f for f in files if os.path.lexists(f)]
    h.check(not left and not os.path.exists("/usr/libexec/morsello"),
            "left behind by dpkg -r: %s" % left)


# --- make install and make uninstall -------------------------------------------


def tree(root):
    """Every path under root, with a file's bytes and a link's target."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if os.path.islink(path):
                found[rel] = "-> " + os.readlink(path)
            elif os.path.isdir(path):
                found[rel] = "folder"
            else:
                with open(path, "rb") as f:
                    found[rel] = f.read()
    return found


def make(*args):
    """The project's own make target, as a user runs it in the source tree."""
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "-C", env_path("MORSELLO_SOURCE_DIR")] + list(args),
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env)


def case_uninstall_removes_only_what_install_put_there():
    """An install to a staging folder that already holds the .deb's files,
    then make package, then make uninstall: the folder holds the .deb's files
    as they were and nothing else."""
    deb = packaged("morsello_%s_%s.deb" % (env_path("MORSELLO_VERSION"),
                                           run(["dpkg", "--print-architecture"]).stdout.strip()))
    stage = os.path.join(env_path("MORSELLO_E2E_ARTIFACTS"), "install-stage")
    shutil.rmtree(stage, ignore_errors=True)
    os.makedirs(stage)
    run(["dpkg-deb", "-x", deb, stage])
    before = tree(stage)
    h.check(os.path.isfile(os.path.join(stage, "usr/bin/morsello")), "the .deb was not unpacked")
    place = ["DESTDIR=" + stage, "PREFIX=/home/ham/.local"]

    steps = [("install",) + tuple(place), ("package",), ("uninstall",) + tuple(place)]
    for step in steps:
        done = make(*step)
        h.check(done.returncode == 0, "make %s failed:\n%s%s" % (" ".join(step), done.stdout,
                                                                 done.stderr))
        if step[0] == "install":
            program = os.path.join(stage, "home/ham/.local/libexec/morsello/morsello")
            h.check(os.access(program, os.X_OK), "make install did not install %s" % program)
    after = tree(stage)
    gone = sorted(set(before) - set(after))
    left = sorted(set(after) - set(before))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    h.check(not gone and not left and not changed,
            "after install, package and uninstall: removed %s, left %s, changed %s"
            % (gone, left, changed))
    # Nothing is listed any more: a second uninstall says so and fails.
    again = make("uninstall", *place)
    h.check(again.returncode != 0 and "nothing to uninstall" in again.stderr,
            "a second make uninstall: %s%s" % (again.stdout, again.stderr))
    shutil.rmtree(stage)


# --- the Windows zip ----------------------------------------------------------


def utf16(text):
    return text.encode("utf-16-le")


def zip_contents():
    """What the zip must hold beside the program, as bytes by name: the
    keying device's firmware as the firmware tests built it, its sketch for
    the Arduino IDE, the device's page and the licence, these two with
    Windows line ends."""
    source = env_path("MORSELLO_SOURCE_DIR")
    firmware = env_path("MORSELLO_FIRMWARE_HEX")
    h.check(os.path.isfile(firmware), "%s is missing: the test build makes it" % firmware)
    with open(firmware, "rb") as f:
        hex_bytes = f.read()
    with open(os.path.join(source, "firmware", "morsello-keyer", "morsello-keyer.ino"), "rb") as f:
        sketch = f.read()
    with open(os.path.join(source, "docs", "KEYING-DEVICE.md"), "rb") as f:
        page = f.read().replace(b"\n", b"\r\n")
    with open(os.path.join(source, "COPYING"), "rb") as f:
        licence = f.read().replace(b"\n", b"\r\n")
    return {"morsello-keyer.hex": hex_bytes, "morsello-keyer/morsello-keyer.ino": sketch,
            "KEYING-DEVICE.txt": page, "COPYING.txt": licence}


def case_zip_starts_under_wine():
    path = packaged("morsello-windows.zip")
    with zipfile.ZipFile(path) as z:
        names = sorted(n for n in z.namelist() if not n.endswith("/"))
        expected = zip_contents()
        want = sorted("morsello-windows/" + n for n in
                      ["README.txt", "morsello.exe"] + list(expected))
        h.check(names == want, "the zip holds %s, not %s" % (names, want))
        for name, content in expected.items():
            h.check(z.read("morsello-windows/" + name) == content,
                    "the zip's %s differs from the one the build made" % name)
        readme = z.read("morsello-windows/README.txt")
        h.check(b"SVENSKA" in readme and b"ENGLISH" in readme, "README lacks a language")
        h.check(readme.count(b"\n") == readme.count(b"\r\n"), "README has Unix line ends")
        for name in expected:
            if name == "COPYING.txt":
                continue
            h.check(name.encode() in readme, "README does not mention %s" % name)

        with wh.WineSession("package_zip") as s:
            unpacked = s.workdir
            z.extractall(unpacked)
            folder = os.path.join(unpacked, "morsello-windows")
            exe = os.path.join(folder, "morsello.exe")
            check_resources(exe, s.artifacts)
            os.environ["MORSELLO_EXE"] = exe
            s.workdir = folder  # started in its own folder, as a double-click does
            probe = StallProbe(s)
            at_96 = start_and_capture(s, probe)
            h.wait_for(lambda: s.read_settings() == DEFAULT_FILE,
                       "the default settings file beside the .exe (it holds %r)"
                       % s.read_settings())
            # At 150 % the form stays 1280x800 pixels and looks as at 100 %:
            # nothing of it is scaled, its fonts included.
            set_wine_dpi(s, 144)
            try:
                at_144 = start_and_capture(s, probe)
            finally:
                set_wine_dpi(s, 96)
            differ, box = differing_pixels(at_96, at_144)
            print("at DPI 144: %d pixels differ from DPI 96 (a caret's blink at most), within %s"
                  % (differ, box))
            if differ > CARET_PIXELS:
                for dpi, rows in ((96, at_96), (144, at_144)):
                    save_rows(rows, os.path.join(s.artifacts, "form-at-%d.ppm" % dpi))
            h.check(differ <= CARET_PIXELS, "at DPI 144, %d pixels of the form differ from DPI 96,"
                    " within %s" % (differ, box))
        shutil.rmtree(unpacked, ignore_errors=True)  # the session removed only the folder


# A blinking text caret in the focused field: one pixel wide, a line high.
CARET_PIXELS = 40


def set_wine_dpi(session, dpi):
    """The display's DPI, as Windows' scaling setting sets it (150 % = 144)."""
    wh.run_wine_tool(["wine", "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                      "/t", "REG_DWORD", "/d", str(dpi), "/f"], session.env)
    wh.wait_wineserver(session.env)


def start_and_capture(session, probe):
    """Starts the program, waits until its form stands still, ends it, and
    returns the form's client area with the clock label blanked. The window
    is shown blank before its controls are made: the form counts once a
    caption and the first and last buttons are drawn. Two equal captures in
    a row of such a form show that it stands still, unless the probe saw a
    CPU stall between them long enough to have held the program in the
    middle of painting from the one capture to the other: at least as long
    as the gap between the two."""
    program = session.launch()
    window = program.wait_window(timeout=wh.WINE_TIMEOUT)  # a 1280x800 client area
    previous = [None, 0, 0]  # the last capture, when it began and ended

    def still():
        began = time.monotonic_ns()
        now = client_rows(session.x.capture(window.wid), window)
        ended = time.monotonic_ns()
        same, since, gap = now == previous[0], previous[1], began - previous[2]
        previous[:] = [now, began, ended]
        if not same or not form_drawn(now):
            return None
        held = [st for st in probe.stalls(until_ns=ended)
                if st.end - st.start >= gap and st.end >= since and st.start <= ended]
        if held:
            print("two equal captures not taken as still: %s between them, %.1f ms apart" %
                  (held[0], gap / 1e6))
            return None
        return now

    rows = h.wait_for(still, "the form to stand still")
    h.stop(program.proc)
    wh.wait_wineserver(session.env)
    return rows


# The middle of the port field's caption, the form's first.
PORT_CAPTION = (160, 252)


def form_drawn(rows):
    """Whether a caption and the first and last buttons are drawn: something
    other than white (the window where nothing is) around their middles."""
    bpp = len(rows[0]) // CLIENT_W
    white = b"\xff" * 3
    return all(any(rows[y][i * bpp:i * bpp + 3] != white
                   for y in range(cy - 10, cy + 10) for i in range(cx - 60, cx + 60))
               for cx, cy in (PORT_CAPTION, SAVE_BUTTON, QUIT_BUTTON))


def client_rows(image, window):
    ox, oy = window.client_origin()
    cx, cy, cw, chh = CLOCK_LABEL
    rows = []
    for y in range(window.client_h):
        at = (oy + y) * image.stride + ox * image.bpp
        row = bytearray(image.pixels[at:at + window.client_w * image.bpp])
        if cy <= y < cy + chh:
            row[cx * image.bpp:(cx + cw) * image.bpp] = bytes(cw * image.bpp)
        rows.append(bytes(row))
    return rows


def save_rows(rows, path):
    """The client rows of a capture (32-bit pixels, blue first) as a PPM image."""
    image = Image(CLIENT_W, len(rows), 8 * (len(rows[0]) // CLIENT_W), len(rows[0]), "little",
                  (0xFF0000, 0xFF00, 0xFF), b"".join(rows))
    with open(path, "wb") as out:
        out.write(image.ppm())


def differing_pixels(a, b):
    """How many pixels differ, and the box (x0, y0, x1, y1) around them."""
    bpp = len(a[0]) // CLIENT_W
    count, box = 0, None
    for y, (row_a, row_b) in enumerate(zip(a, b)):
        if row_a == row_b:
            continue
        xs = [i // bpp for i in range(0, len(row_a), bpp) if row_a[i:i + bpp] != row_b[i:i + bpp]]
        count += len(xs)
        x0, y0, x1, y1 = box or (xs[0], y, xs[-1], y)
        box = (min(x0, xs[0]), y0, max(x1, xs[-1]), y)
    return count + abs(len(a) - len(b)) * CLIENT_W, box


def check_resources(exe, scratch):
    """The .exe's icon holds every size from 16 to 256 pixels, and its
    version resource names the project's version."""
    listed = run(["wrestool", "-l", exe]).stdout
    h.check("--type=14" in listed and "--type=16" in listed,
            "no group icon or version resource:\n%s" % listed)
    ico = os.path.join(scratch, "morsello.ico")
    run(["wrestool", "-x", "-t14", "-o", ico, exe])
    sizes = set(int(w) for w in re.findall(r"--width=(\d+)", run(["icotool", "-l", ico]).stdout))
    h.check({16, 32, 48, 256} <= sizes, "icon sizes %s" % sorted(sizes))
    version = subprocess.run(["wrestool", "-x", "--raw", "-t16", exe], capture_output=True).stdout
    manifest = subprocess.run(["wrestool", "-x", "--raw", "-t24", exe], capture_output=True).stdout
    h.check(b"<dpiAwareness" in manifest and b"PerMonitorV2" in manifest and
            b"<dpiAware" in manifest, "the manifest does not declare per-monitor DPI awareness")
    h.check(utf16("ProductVersion") in version and
            utf16(env_path("MORSELLO_VERSION")) in version,
            "the version resource lacks version %s" % env_path("MORSELLO_VERSION"))


CASES = {
    "menu_entry_and_metainfo_valid": case_menu_entry_and_metainfo_valid,
    "deb_installs_starts_and_removes": case_deb_installs_starts_and_removes,
    "zip_starts_under_wine": case_zip_starts_under_wine,
    "uninstall_removes_only_what_install_put_there":
        case_uninstall_removes_only_what_install_put_there,
}

if __name__ == "__main__":
    h.run_cases(CASES)
