"""Builds the compiled part of the Python module with the repository's CMake."""

import os
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    """Configures the repository with PELVERIN_BUILD_PYTHON, builds the module's target and puts
    the shared object where setuptools packs it."""

    def build_extension(self, ext: Extension) -> None:
        build_dir = os.path.join(ROOT, "build", "python")
        subprocess.run(
            [
                "cmake", "-S", ROOT, "-B", build_dir,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DBUILD_TESTING=OFF",
                "-DPELVERIN_BUILD_PYTHON=ON",
                "-DPython_EXECUTABLE=" + sys.executable,
            ],
            check=True,
        )
        subprocess.run(
            ["cmake", "--build", build_dir, "--target", "_pelverin", "--parallel", "8"], check=True
        )
        built = os.path.join(build_dir, "python", os.path.basename(self.get_ext_filename("_pelverin")))
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        self.copy_file(built, target)


setup(
    ext_modules=[Extension("pelverin._pelverin", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
