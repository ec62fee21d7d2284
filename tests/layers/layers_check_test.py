#!/usr/bin/env python3
"""The layer check on a small project of its own: a few layers made the way the real
ones are (static libraries, PUBLIC and PRIVATE links, an interface target for a lone
header, an imported Qt target, a generated header, two targets in one folder, a test
folder), configured by CMake with cmake/LayerGraph.cmake, then one file at a time
given an include that the check must let through or refuse with its file, line and
edge.

Environment: FIFO_CMAKE (cmake), FIFO_CMAKE_GENERATOR, FIFO_CXX_COMPILER (the build's,
so that the fixture needs nothing more), FIFO_LAYER_GRAPH_MODULE (the path of
cmake/LayerGraph.cmake)."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import layers_check  # noqa: E402

FOLDERS = {
    "common": """
add_library(common STATIC text.h text.cpp)
target_include_directories(common PUBLIC ${PROJECT_SOURCE_DIR})
configure_file(version.h.in ${CMAKE_CURRENT_BINARY_DIR}/generated/common/version.h)
target_sources(common PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/common/version.h)
target_include_directories(common PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated)
""",
    "board": """
add_library(braxel_abi INTERFACE braxel_abi.h)
add_library(board STATIC registers.h registers.cpp)
target_link_libraries(board PUBLIC braxel_abi common)
""",
    "depth_check": """
add_library(depth_check STATIC depth_pass.h depth_pass.cpp)
target_link_libraries(depth_check PUBLIC board)
""",
    "record": """
add_library(record STATIC format.h format.cpp)
target_link_libraries(record PRIVATE common)
""",
    "run": """
add_library(run STATIC stop_request.h run.cpp)
target_link_libraries(run PUBLIC depth_check record)
""",
    "report": """
add_library(record_reader STATIC reader.h reader.cpp)
target_link_libraries(record_reader PUBLIC record)
add_library(report_output STATIC text_table.h text_table.cpp)
target_link_libraries(report_output PUBLIC record_reader)
""",
    "window": """
add_library(window STATIC form.h form.cpp)
target_link_libraries(window PUBLIC Qt6::Widgets run PRIVATE report_output)
""",
    "sim": """
add_library(sim_core STATIC simulator.h simulator.cpp)
add_library(braxel_sim SHARED sim.cpp)
target_link_libraries(braxel_sim PRIVATE sim_core braxel_abi)
""",
    "tests": """
add_library(test_fakes STATIC fake.cpp)
""",
}

TOP = """cmake_minimum_required(VERSION 3.25)
project(layers_fixture LANGUAGES CXX)
add_library(Qt6::Widgets INTERFACE IMPORTED)
include({module})
cmake_language(DEFER CALL fifo_write_layer_graph [[{graph}]])
add_subdirectory(common)
add_subdirectory(board)
add_subdirectory(depth_check)
add_subdirectory(record)
add_subdirectory(run)
add_subdirectory(report)
add_subdirectory(window)
add_subdirectory(sim)
add_subdirectory(tests)
"""

# Every file of the fixture, with includes that the rule allows.
FILES = {
    "common/text.h": "#pragma once\n",
    "common/text.cpp": '#include "common/text.h"\n',
    "common/version.h.in": "#pragma once\n",
    "board/braxel_abi.h": "#pragma once\n",
    "board/registers.h": '#pragma once\n#include "board/braxel_abi.h"\n',
    "board/registers.cpp": '#include "board/registers.h"\n#include "common/text.h"\n',
    "depth_check/depth_pass.h": '#pragma once\n#include "board/registers.h"\n',
    "depth_check/depth_pass.cpp": '#include "depth_check/depth_pass.h"\n#include <string>\n',
    "record/format.h": "#pragma once\n",
    "record/format.cpp": '#include "record/format.h"\n#include "common/text.h"\n',
    "run/stop_request.h": "#pragma once\n",
    "run/run.cpp": '#include "run/stop_request.h"\n#include "depth_check/depth_pass.h"\n',
    "report/reader.h": '#pragma once\n#include "record/format.h"\n',
    "report/reader.cpp": '#include "report/reader.h"\n',
    "report/text_table.h": '#pragma once\n#include "report/reader.h"\n',
    "report/text_table.cpp": '#include "report/text_table.h"\n',
    "window/form.h": "#pragma once\n#include <QWidget>\n",
    "window/form.cpp": '#include "window/form.h"\n#include "report/text_table.h"\n',
    "sim/simulator.h": "#pragma once\n",
    "sim/simulator.cpp": '#include "sim/simulator.h"\n',
    "sim/sim.cpp": '#include "board/braxel_abi.h"\n#include "sim/simulator.h"\n',
    "tests/fake.cpp": '#include "run/stop_request.h"\n',
}

# (name, file, its text, the start of each violation the check must report). A file's
# other lines come from FILES; line numbers count from 1.
CASES = [
    ("AllowedTree", None, None, []),
    ("UpwardInclude", "depth_check/depth_pass.cpp",
     '#include "depth_check/depth_pass.h"\n#include "run/stop_request.h"\n',
     ['depth_check/depth_pass.cpp:2: depth_check (depth_check/) includes "run/stop_request.h"'
      " of run (run/): the edge depth_check -> run is not in the layer graph"]),
    ("UpwardIncludeInAHeader", "board/registers.h",
     '#pragma once\n#include "depth_check/depth_pass.h"\n',
     ["board/registers.h:2: board (board/) includes \"depth_check/depth_pass.h\" of "
      "depth_check (depth_check/): the edge board -> depth_check"]),
    ("SidewaysBetweenPeers", "record/format.cpp", '#include "board/registers.h"\n',
     ["record/format.cpp:1: record (record/) includes \"board/registers.h\" of board"]),
    ("TransitiveLinkAllowed", "run/run.cpp",
     '#include "common/text.h"\n#include "board/braxel_abi.h"\n#include "record/format.h"\n',
     []),
    ("PrivateLinkOfALinkAllowed", "window/form.cpp", '#include "common/text.h"\n', []),
    ("OtherTargetOfTheSameFolder", "report/reader.cpp",
     '#include "report/reader.h"\n#include "report/text_table.h"\n',
     ['report/reader.cpp:2: record_reader (report/) includes "report/text_table.h" of '
      "report_output (report/): the edge report -> report is not in the layer graph "
      "(record_reader does not link report_output)"]),
    ("SimTakesTheAbiOnly", "sim/sim.cpp",
     '#include "board/braxel_abi.h"\n#include "board/registers.h"\n',
     ['sim/sim.cpp:2: braxel_sim (sim/) includes "board/registers.h" of board']),
    ("QtBelowTheWindow", "depth_check/depth_pass.cpp",
     '#include "depth_check/depth_pass.h"\n#include <QString>\n#include <QtCore/QObject>\n',
     ["depth_check/depth_pass.cpp:2: depth_check (depth_check/) includes Qt's <QString>",
      "depth_check/depth_pass.cpp:3: depth_check (depth_check/) includes Qt's <QtCore/QObject>"]),
    ("QtInTheWindow", "window/form.cpp", "#include <QString>\n", []),
    ("HeaderNoTargetLists", "run/run.cpp", '#include "board/unlisted.h"\n',
     ['run/run.cpp:1: run (run/) includes "board/unlisted.h", which no target lists']),
    ("GeneratedHeaderByItsIncludeFolder", "depth_check/depth_pass.cpp",
     '#include "common/version.h"\n', []),
    ("OutsideTheProjectNotChecked", "run/run.cpp",
     '#include "nlohmann/json.hpp"\n#include "local.h"\n', []),
    ("TestsNotChecked", "tests/fake.cpp", '#include "window/form.h"\n#include <QString>\n', []),
    ("IndentedAndSpacedInclude", "common/text.cpp", '  #  include "run/stop_request.h"\n',
     ['common/text.cpp:1: common (common/) includes "run/stop_request.h" of run']),
    ("CommentedIncludeIgnored", "common/text.cpp", '// #include "run/stop_request.h"\n', []),
]


class LayersCheck(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="layers_check_test_")
        cls.source = os.path.join(cls.root, "source")
        cls.graph = os.path.join(cls.root, "graph.txt")
        for folder, lists in FOLDERS.items():
            os.makedirs(os.path.join(cls.source, folder))
            cls.write(cls, f"{folder}/CMakeLists.txt", lists)
        cls.write(cls, "CMakeLists.txt",
                  TOP.format(module=os.environ["FIFO_LAYER_GRAPH_MODULE"], graph=cls.graph))
        for name, text in FILES.items():
            cls.write(cls, name, text)
        generator = os.environ.get("FIFO_CMAKE_GENERATOR")
        compiler = os.environ.get("FIFO_CXX_COMPILER")
        subprocess.run([os.environ.get("FIFO_CMAKE", "cmake"), "-S", cls.source,
                        "-B", os.path.join(cls.root, "build")]
                       + (["-G", generator] if generator else [])
                       + ([f"-DCMAKE_CXX_COMPILER={compiler}"] if compiler else []),
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def write(self, name, text):
        with open(os.path.join(self.source, name), "w", encoding="utf-8") as out:
            out.write(text)

    def test_cases(self):
        for name, file, text, expected in CASES:
            with self.subTest(name):
                if file:
                    self.write(file, text)
                try:
                    violations, files = layers_check.check(self.graph, self.source, ["tests"])
                finally:
                    if file:
                        self.write(file, FILES[file])
                self.assertEqual(files, len(FILES) - 1, "every product file, the generated "
                                 "header for the template, the test folder's file not")
                self.assertEqual(len(violations), len(expected), "\n".join(violations))
                for violation, start in zip(sorted(violations), sorted(expected)):
                    self.assertTrue(violation.startswith(start), f"{violation}\n!= {start}...")

    def test_program_exits_1_on_a_violation(self):
        self.write("common/text.cpp", '#include "run/stop_request.h"\n')
        try:
            run = subprocess.run([sys.executable, layers_check.__file__, self.graph,
                                  self.source, "--not-product", "tests"],
                                 capture_output=True, text=True)
        finally:
            self.write("common/text.cpp", FILES["common/text.cpp"])
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn("common/text.cpp:1:", run.stdout)
        clean = subprocess.run([sys.executable, layers_check.__file__, self.graph,
                                self.source, "--not-product", "tests"],
                               capture_output=True, text=True)
        self.assertEqual(clean.returncode, 0, clean.stdout)


if __name__ == "__main__":
    unittest.main()
