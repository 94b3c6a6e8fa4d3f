# Front for the CMake build.
#
#   make run    installs what the window and bytecarve-cli need, builds them
#               and opens the window
#   make test   installs what the tests need as well, builds and runs every
#               test run (release, sanitizers, threads under ThreadSanitizer,
#               fuzz, Windows under Wine) and
#               ends with one line:
#               N passed, N failed[, N skipped]
#   sudo make test-root
#               after a `make test` by a user other than root: runs, as root,
#               the tests that skipped for want of root (nothing is built)
#
# Only these two, `make windows` (windows.mk) and `make deps` install
# packages (scripts/install-deps.sh, lists in scripts/packages/). The other
# targets only check for them and name the command that installs what is
# missing.

# Sub-makes, including the ones cmake --build starts, print no
# "Entering directory" lines.
MAKEFLAGS += --no-print-directory
SHELL     := /bin/bash
.SHELLFLAGS := -o pipefail -c

JOBS      ?= $(shell nproc)
# The build folders are the presets' (CMakePresets.json: build/PRESET): the
# programs that are run, installed, benchmarked and packaged in one, each
# test run in its own.
BUILD     := build
PROGRAMS_DIR := $(BUILD)/programs
RELEASE   := $(BUILD)/release
ASAN      := $(BUILD)/asan
TSAN      := $(BUILD)/tsan
FUZZ      := $(BUILD)/fuzz
FUZZ_SECONDS ?= 20
export JOBS BUILD RELEASE ASAN TSAN FUZZ FUZZ_SECONDS

# The package lists (scripts/packages/NAME.txt) each kind of target needs. A
# new list (say windows.txt for a cross build) is one more name here and in
# the target that needs it.
RUN_PACKAGES     := run
TEST_PACKAGES    := run test windows windows-test
PACKAGE_PACKAGES := run package
BENCH_PACKAGES   := run bench

# What the window, the CLI and `make install` need built (tests and the
# benchmark left out), as one CMake target so that a build shows one
# progress scale: bytecarve, bytecarve-cli and the compressed docs.
PROGRAMS := bytecarve_programs

# Each build shape is a CMake preset (CMakePresets.json): `cmake --preset
# NAME` configures build/NAME, `cmake --build --preset NAME` builds it and
# `ctest --preset NAME` runs its tests; the targets below run the first two,
# scripts/run-tests.sh the third. A folder is configured only when it has no
# cache yet (or, for release-tests, lacks the tests: build/release of an
# older tree held the programs alone); after that cmake --build configures
# again by itself when a CMakeLists.txt changes.
# The presets keep cmake's status chatter and its "Built target" lines out
# (also when a build configures again: both are kept in the cache). QUIET
# drops the rest: the "Automatic MOC/RCC" lines Qt's targets print on every
# build (matched anywhere in the line: on a terminal they start with colour
# codes) and configure's closing lines; CONFIGURE_QUIET also the list of the
# preset's variables that `cmake --preset` prints first. What is compiled,
# warnings and errors still show. Each build names one target (an aggregate
# where several are needed): one progress scale per build.
# ccache, where installed, keeps compiled objects across build folders and
# clean builds; nothing requires it.
LAUNCHER := $(if $(shell command -v ccache),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
QUIET    := { grep --line-buffered -vE 'Automatic (MOC|RCC) for |^-- (Configuring done|Generating done|Build files have been written)|^Not searching for unused variables' || true; }
CONFIGURE_QUIET := { grep --line-buffered -vE '^Preset CMake variables:$$|^  [A-Za-z_]+(:[A-Z]+)?=".*"$$|^$$' || true; } | $(QUIET)

.PHONY: all deps run test build bench install uninstall package clean \
        check-run check-test check-package check-bench check-prefix programs release-tests asan-tests \
        tsan-tests fuzz-target test-release test-asan test-tsan test-root fuzz

all: build

# --- packages ---------------------------------------------------------------

deps:
	@scripts/install-deps.sh $(sort $(TEST_PACKAGES) $(PACKAGE_PACKAGES) $(BENCH_PACKAGES))

# A refusal is its check's message in one line, shown by make itself
# ("Makefile:N: *** message.  Stop.", exit status 2): a failing recipe would
# have make add an "Error" line of its own after it. The check runs when
# make is about to run the target's recipe; it prints nothing when it passes.
# (PREFIX and DESTDIR are handed on by name: make 4.3 does not export
# command-line variables to $(shell).)
REFUSE_UNLESS = $(eval REFUSAL := $(shell $(1) 2>&1 >/dev/null))$(if $(REFUSAL),$(error $(REFUSAL)))

check-run:
	@:$(call REFUSE_UNLESS,scripts/install-deps.sh --check $(RUN_PACKAGES))
check-test:
	@:$(call REFUSE_UNLESS,scripts/install-deps.sh --check $(TEST_PACKAGES))
check-package:
	@:$(call REFUSE_UNLESS,scripts/install-deps.sh --check $(PACKAGE_PACKAGES))
check-bench:
	@:$(call REFUSE_UNLESS,scripts/install-deps.sh --check $(BENCH_PACKAGES))

# --- the two commands -------------------------------------------------------

run:
	@scripts/install-deps.sh $(RUN_PACKAGES)
	@$(MAKE) programs
	@scripts/open-window.sh $(PROGRAMS_DIR)/bytecarve

test:
	@scripts/install-deps.sh $(TEST_PACKAGES)
	@scripts/run-tests.sh release asan tsan fuzz windows

# --- builds -----------------------------------------------------------------

build: check-run
	@$(MAKE) programs

# The programs' folder holds no tests; the release run's folder holds the
# same programs with every test.
programs:
	@[ -f $(PROGRAMS_DIR)/CMakeCache.txt ] || { \
	    echo "configuring $(PROGRAMS_DIR) (release, without tests)"; \
	    cmake --preset programs $(LAUNCHER) | $(CONFIGURE_QUIET); }
	@cmake --build --preset programs -j $(JOBS) --target $(PROGRAMS) | $(QUIET)

release-tests:
	@grep -qx 'BYTECARVE_TESTS:BOOL=ON' $(RELEASE)/CMakeCache.txt 2>/dev/null || { \
	    echo "configuring $(RELEASE) (release, with tests)"; \
	    cmake --preset release $(LAUNCHER) | $(CONFIGURE_QUIET); }
	@cmake --build --preset release -j $(JOBS) | $(QUIET)

asan-tests:
	@[ -f $(ASAN)/CMakeCache.txt ] || { \
	    echo "configuring $(ASAN) (AddressSanitizer and UBSan, with tests)"; \
	    cmake --preset asan $(LAUNCHER) | $(CONFIGURE_QUIET); }
	@cmake --build --preset asan -j $(JOBS) | $(QUIET)

# The tsan folder holds no window: the core, bytecarve-cli and the tests of
# the core, the platform and the CLI, of which its run takes those that start
# threads.
tsan-tests:
	@[ -f $(TSAN)/CMakeCache.txt ] || { \
	    echo "configuring $(TSAN) (ThreadSanitizer, the core's and the CLI's tests)"; \
	    cmake --preset tsan $(LAUNCHER) | $(CONFIGURE_QUIET); }
	@cmake --build --preset tsan -j $(JOBS) | $(QUIET)

# The fuzz folder holds only the core and the fuzz targets: all of it is
# built, which also makes a folder from before a new target configure again.
fuzz-target:
	@[ -f $(FUZZ)/CMakeCache.txt ] || { \
	    echo "configuring $(FUZZ) (libFuzzer, clang)"; \
	    cmake --preset fuzz $(LAUNCHER) | $(CONFIGURE_QUIET); }
	@cmake --build --preset fuzz -j $(JOBS) | $(QUIET)

# --- one test run at a time (no package installs) ---------------------------

test-release: check-test
	@scripts/run-tests.sh release
test-asan: check-test
	@scripts/run-tests.sh asan
test-tsan: check-test
	@scripts/run-tests.sh tsan
# The tests the last `make test` skipped for want of root, as root.
test-root:
	@scripts/run-tests.sh root
# `FUZZ_SECONDS=60 make fuzz` fuzzes longer.
fuzz: check-test
	@scripts/run-tests.sh fuzz

# --- the rest ---------------------------------------------------------------

# Whole processes of ours against dd and the window built plainly (a
# one-label Qt window for information), about ten
# minutes; bench/bench.sh tells how to run it shorter.
bench: check-bench
	@$(MAKE) programs PROGRAMS=bench_programs
	bench/bench.sh $(PROGRAMS_DIR)

# Into /usr/local as root, ~/.local otherwise; PREFIX and DESTDIR are
# honoured: `make install PREFIX=/usr DESTDIR=/tmp/stage`. `make uninstall`
# removes every file installed (the list is $(INSTALLED), kept until then).
INSTALLED := $(BUILD)/installed-files.txt
install: check-run check-prefix
	@$(MAKE) programs
	@scripts/install.sh install $(PROGRAMS_DIR) $(INSTALLED)
check-prefix:
	@:$(call REFUSE_UNLESS,PREFIX='$(PREFIX)' DESTDIR='$(DESTDIR)' scripts/install.sh check-prefix)

uninstall:
	@scripts/install.sh uninstall $(INSTALLED)

package: check-package
	@$(MAKE) programs
	cd $(PROGRAMS_DIR) && cpack -G DEB

clean:
	rm -rf $(BUILD)

include windows.mk
