"""The wheel's build step: the project's CMake build, not a second description of it.

pyproject.toml names setuptools as the backend; this file gives it one extension,
pelzar._pelzar, whose build runs CMake on the repository (tests, benchmarks and fuzzers
off, PELZAR_PYTHON_WHEEL on), builds the package target and installs the CMake
component "python" into the wheel's tree. The version is the project's own, read from
the top-level CMakeLists.txt, so the package's and the tool's agree.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = Path(__file__).resolve().parent
(TOP / "build-wheel").mkdir(exist_ok=True)


def project_version():
    text = (TOP / "CMakeLists.txt").read_text()
    match = re.search(r"project\(\s*pelzar\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("CMakeLists.txt: no project(pelzar VERSION ...)")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        package_root = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        configure = [
            "cmake", "-S", str(TOP), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DPELZAR_BUILD_PYTHON=ON", "-DPELZAR_PYTHON_WHEEL=ON",
            "-DPELZAR_BUILD_TESTS=OFF", "-DPELZAR_BUILD_BENCH=OFF", "-DPELZAR_FUZZ=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "pelzar_python", "-j", jobs],
                       check=True)
        subprocess.run(["cmake", "--install", str(build_dir), "--component", "python",
                        "--prefix", str(package_root)], check=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension("pelzar._pelzar")],
    cmdclass={"build_ext": CMakeBuild},
    # Out of build/, which is the CMake build folder of scripts/test.sh.
    options={"build": {"build_base": "build-wheel"}, "egg_info": {"egg_base": "build-wheel"}},
)
