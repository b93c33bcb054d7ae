#!/usr/bin/python3
"""Builds the Windows installers of the i686 deliverables with wixl (msitools), from an i686 build
tree: the driver package (the DLLs into the SCADA host's BIN directory, orvan.exe and
protdirinit.exe beside them, the user guides) and the Orvan SDK (header, import libraries, CMake
and pkg-config files, the examples, Orvan.dll). Next to each MSI, NAME.files lists what it
installs, one "DIRECTORY-PROPERTY/relative/path" per line.

usage: make-msi.py [--version VERSION] BUILD_DIR OUT_DIR
  e.g. make-msi.py build/win32 build/win32/msi
  --version VERSION  another four-part version than the project's (to try an upgrade)

The files come from `cmake --install BUILD_DIR --component ...` into OUT_DIR/stage; a file the
lists below name but the install did not give is an error, and so is anything of the test doubles
(the progress library, the I/O server stand-in and its CTRegion).
"""
import os
import re
import shutil
import subprocess
import sys
from xml.sax.saxutils import quoteattr

MANUFACTURER = "Zelk stack developers"
# Fixed for ever: an MSI with the same upgrade code and a higher version replaces the older one.
DRIVER_UPGRADE_CODE = "5b7ab226-ef07-41bc-a590-d452a9c99c04"
SDK_UPGRADE_CODE = "3360f8c7-15a1-4b2c-a908-ebc130d72e6a"
# The registry component that remembers the directories chosen at install time (so that
# uninstall and upgrade find them again).
DRIVER_REGISTRY_GUID = "a323b314-20ea-4c82-8d46-35069291b19a"
SDK_REGISTRY_GUID = "3f21f78a-92c6-4414-9e1b-6741eab30dee"
REGISTRY_KEY = r"Software\Zelk stack"

# What the driver package installs: (directory property, staged component, file in it).
DRIVER_FILES = [
    ("BINDIR", "driver", "bin/ZELK.dll"),
    ("BINDIR", "driver", "bin/ZELKMB.dll"),
    ("BINDIR", "orvan_runtime", "bin/Orvan.dll"),
    ("BINDIR", "tools", "bin/orvan.exe"),
    ("BINDIR", "tools", "bin/protdirinit.exe"),
]
DOC_SOURCE = ("tools", "share/doc/zelk-tools")
# Never shipped: test doubles of the SCADA host.
FORBIDDEN = re.compile(r"(ZELKBG|CTRegion|zelk-iohost)", re.IGNORECASE)


def fail(text):
    sys.exit("make-msi: " + text)


def project_version(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    fail("no CMAKE_PROJECT_VERSION in %s/CMakeCache.txt" % build_dir)


def msi_version(version):
    """MAJOR.MINOR.PATCH.BUILD -> MAJOR.MINOR.(PATCH*1000+BUILD): Windows Installer compares only
    the first three fields, so the build number must count there for upgrades."""
    parts = [int(p) for p in version.split(".")] + [0, 0, 0]
    major, minor, patch, build = parts[:4]
    if build >= 1000 or major > 255 or minor > 255 or patch * 1000 + build > 65535:
        fail("version %s does not fit an MSI version" % version)
    return "%d.%d.%d" % (major, minor, patch * 1000 + build)


def stage(build_dir, stage_dir, component):
    dest = os.path.join(stage_dir, component)
    shutil.rmtree(dest, ignore_errors=True)
    subprocess.run(["cmake", "--install", build_dir, "--prefix", dest, "--component", component],
                   check=True, stdout=subprocess.DEVNULL)
    return dest


def ident(prefix, path, used):
    base = prefix + "_" + re.sub(r"[^A-Za-z0-9_.]", "_", path)
    base = base[:60]
    name, n = base, 1
    while name in used:
        n += 1
        name = "%s_%d" % (base[:56], n)
    used.add(name)
    return name


class Tree:
    """Files of one directory property, as nested Directory elements."""

    def __init__(self, prop, default_path):
        self.prop = prop
        self.default_path = default_path  # names under ProgramFilesFolder
        self.files = []  # (relative path, source path)

    def add(self, relative, source):
        if not os.path.isfile(source):
            fail("%s is not in the install tree" % source)
        if FORBIDDEN.search(relative):
            fail("%s is a test double and is never shipped" % relative)
        self.files.append((relative, source))

    def xml(self, used, components, out_dir):
        subdirs = {}
        for relative, source in self.files:
            parts = relative.split("/")
            node = subdirs
            for part in parts[:-1]:
                node = node.setdefault(part, {})
            node.setdefault(None, []).append((parts[-1], source, relative))

        def emit(node, indent, path):
            out = []
            for name, source, relative in node.get(None, []):
                cid = ident("c", self.prop + "/" + relative, used)
                fid = ident("f", self.prop + "/" + relative, used)
                components.append(cid)
                # wixl takes the sources relative to its working directory (OUT_DIR).
                out.append('%s<Component Id="%s" Guid="*"><File Id="%s" Name=%s Source=%s '
                           'KeyPath="yes"/></Component>' %
                           (indent, cid, fid, quoteattr(name),
                            quoteattr(os.path.relpath(source, out_dir))))
            for sub in sorted(k for k in node if k is not None):
                did = ident("d", self.prop + "/" + path + sub, used)
                out.append('%s<Directory Id="%s" Name=%s>' % (indent, did, quoteattr(sub)))
                out += emit(node[sub], indent + "  ", path + sub + "/")
                out.append("%s</Directory>" % indent)
            return out

        # The property's directory, under Program Files by default.
        lines, closing = [], []
        indent = "        "
        for i, name in enumerate(self.default_path):
            last = i == len(self.default_path) - 1
            did = self.prop if last else ident("d", self.prop + "_parent_" + name, used)
            lines.append('%s<Directory Id="%s" Name=%s>' % (indent, did, quoteattr(name)))
            closing.insert(0, "%s</Directory>" % indent)
            indent += "  "
        return lines + emit(subdirs, indent, "") + closing


def write_msi(out_dir, name, title, version, upgrade_code, registry_guid, trees, description):
    used, components = set(), []
    directories = []
    for tree in trees:
        directories += tree.xml(used, components, out_dir)
    searches = "\n".join(
        '    <Property Id="%s"><RegistrySearch Id="saved_%s" Root="HKLM" Key=%s Name="%s" '
        'Type="raw"/></Property>' % (t.prop, t.prop, quoteattr(REGISTRY_KEY + "\\" + title),
                                     t.prop) for t in trees)
    registry = "\n".join(
        '        <RegistryValue Root="HKLM" Key=%s Name="%s" Type="string" Value="[%s]"%s/>' %
        (quoteattr(REGISTRY_KEY + "\\" + title), t.prop, t.prop,
         ' KeyPath="yes"' if i == 0 else "") for i, t in enumerate(trees))
    component_refs = "\n".join('      <ComponentRef Id="%s"/>' % c for c in components)
    wxs = """<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name=%(name)s Language="1033" Version="%(version)s"
           Manufacturer=%(manufacturer)s UpgradeCode="%(upgrade)s">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"
             Description=%(description)s/>
    <Media Id="1" Cabinet="files.cab" EmbedCab="yes"/>
    <MajorUpgrade DowngradeErrorMessage="A newer version of %(title)s is already installed."/>
%(searches)s
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
%(directories)s
        <Component Id="remembered_directories" Guid="%(registry_guid)s">
%(registry)s
        </Component>
      </Directory>
    </Directory>
    <Feature Id="Complete" Title=%(name)s Level="1">
      <ComponentRef Id="remembered_directories"/>
%(component_refs)s
    </Feature>
  </Product>
</Wix>
""" % {
        "name": quoteattr("%s %s" % (title, version)),
        "title": title,
        "version": msi_version(version),
        "manufacturer": quoteattr(MANUFACTURER),
        "upgrade": upgrade_code,
        "description": quoteattr(description),
        "searches": searches,
        "directories": "\n".join(directories),
        "registry_guid": registry_guid,
        "registry": registry,
        "component_refs": component_refs,
    }
    wxs_path = os.path.join(out_dir, name + ".wxs")
    with open(wxs_path, "w", encoding="utf-8") as f:
        f.write(wxs)
    msi_path = os.path.join(out_dir, name + ".msi")
    result = subprocess.run(["wixl", "--arch", "x86", "-o", os.path.basename(msi_path),
                             os.path.basename(wxs_path)], cwd=out_dir, capture_output=True,
                            text=True)
    if result.returncode != 0:
        fail("wixl failed on %s:\n%s" % (wxs_path, result.stderr))
    with open(os.path.join(out_dir, name + ".files"), "w", encoding="utf-8") as f:
        for tree in trees:
            for relative, _ in sorted(tree.files):
                f.write("%s/%s\n" % (tree.prop, relative))
    print("%s: %d files" % (msi_path, sum(len(t.files) for t in trees)))


def main():
    args = sys.argv[1:]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0)
    version = None
    if len(args) >= 2 and args[0] == "--version":
        version, args = args[1], args[2:]
        if not re.fullmatch(r"[0-9]+(\.[0-9]+){3}", version):
            fail("--version wants four numbers, as 1.4.0.61")
    if len(args) != 2:
        sys.stderr.write(__doc__.strip() + "\n")
        sys.exit(2)
    build_dir, out_dir = os.path.abspath(args[0]), os.path.abspath(args[1])
    version = version or project_version(build_dir)
    os.makedirs(out_dir, exist_ok=True)
    stage_dir = os.path.join(out_dir, "stage")
    staged = {c: stage(build_dir, stage_dir, c)
              for c in ("driver", "orvan_runtime", "tools", "development")}

    # The driver package: the host loads ZELK.dll from its BIN directory, ZELK loads ZELKMB.dll
    # and ZELKMB Orvan.dll from there; the programs find Orvan.dll beside them.
    bin_tree = Tree("BINDIR", ["SCADA", "Bin"])
    for _, component, path in DRIVER_FILES:
        bin_tree.add(os.path.basename(path), os.path.join(staged[component], path))
    doc_tree = Tree("DOCDIR", ["Zelk stack", "doc"])
    doc_dir = os.path.join(staged[DOC_SOURCE[0]], DOC_SOURCE[1])
    # The documents only: the simulator's example configurations beside them go with the
    # simulator, which the installer does not ship.
    for doc in sorted(os.listdir(doc_dir)):
        if os.path.isfile(os.path.join(doc_dir, doc)):
            doc_tree.add(doc, os.path.join(doc_dir, doc))
    write_msi(out_dir, "zelk-driver-%s-win32" % version, "ZELK driver", version,
              DRIVER_UPGRADE_CODE, DRIVER_REGISTRY_GUID, [bin_tree, doc_tree],
              "ZELK I/O driver, ZELKMB transfer bridge, Orvan library and tools (32-bit)")

    # The SDK: the development install as it is (its CMake files find the rest by relative
    # paths), with Orvan.dll in bin/ where they say it is.
    sdk_tree = Tree("SDKDIR", ["Orvan SDK"])
    dev = staged["development"]
    for top, _, files in os.walk(dev):
        for name in sorted(files):
            source = os.path.join(top, name)
            sdk_tree.add(os.path.relpath(source, dev).replace(os.sep, "/"), source)
    sdk_tree.add("bin/Orvan.dll", os.path.join(staged["orvan_runtime"], "bin/Orvan.dll"))
    write_msi(out_dir, "orvan-sdk-%s-win32" % version, "Orvan SDK", version, SDK_UPGRADE_CODE,
              SDK_REGISTRY_GUID, [sdk_tree],
              "Orvan SDK: orvan.h, import libraries, CMake and pkg-config files, examples (32-bit)")


if __name__ == "__main__":
    main()
