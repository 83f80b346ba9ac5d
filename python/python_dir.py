"""Prints the folder, relative to the prefix given as the first argument, that this
interpreter imports packages from: what cmake --install puts the package pelzar into.

In order: a folder under the prefix on the interpreter's path (Debian's lib/python3/
dist-packages for /usr, lib/python3.X/dist-packages for /usr/local), the user's own
site-packages when the prefix is the user's base (~/.local), else the interpreter's
scheme for another prefix (lib/python3.X/site-packages), which is not on its path: the
second line of the output is then "add to PYTHONPATH".
"""
import os
import site
import sys
import sysconfig

prefix = os.path.abspath(sys.argv[1])
version = f"{sys.version_info[0]}.{sys.version_info[1]}"
candidates = ["lib/python3/dist-packages", f"lib/python{version}/dist-packages", f"lib/python{version}/site-packages"]
on_path = {os.path.abspath(p) for p in sys.path if p}
user_site = os.path.abspath(site.getusersitepackages())
for folder in candidates:
    full = os.path.join(prefix, folder)
    if full in on_path or full == user_site:
        print(folder)
        break
else:
    scheme = sysconfig.get_path("purelib", "posix_prefix", vars={"base": prefix, "platbase": prefix})
    print(os.path.relpath(scheme, prefix))
    print("add to PYTHONPATH")
