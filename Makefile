# KALDIX: `make` builds, `make run` starts the program on the demo files,
# `make test` runs every test, `make install` installs the program, its
# datafile, manual page, desktop entry and icons under PREFIX (default
# /usr/local; DESTDIR for a staging root), `make uninstall` removes them again
# and `make package` makes a Debian package of the same files in build/. Each
# target installs the packages the machine lacks first (scripts/install-deps).
#
# `make test` runs these stages in order, each also a target of its own, and
# ends with one line saying whether all passed or which one failed:
#   build       everything, tests and benchmark included
#   format      the sources are laid out as .clang-format says (`make
#               format-apply` lays them out so)
#   tidy        clang-tidy finds nothing in the program and its tools with
#               the checks of .clang-tidy
#   commands    every command the build, tests and scripts run comes from a
#               package that a fresh machine has after scripts/install-deps
#   ctest       the unit and end-to-end tests of the normal build, among them
#               the Debian package under lintian
#   unit-wine   the unit tests cross-built for Windows (build-win, with the
#               Windows program) and run under Wine (scripts/wine-tests)
#   unit-asan   the unit tests again built with AddressSanitizer and
#               UndefinedBehaviorSanitizer (build-asan; any report fails)
#   fuzz-smoke  a short run of each fuzz target (build-fuzz)
#   windows-e2e the Windows program of `make windows` and its package under
#               Wine on a virtual X server, beside the Linux build
#               (tests/e2e/test_windows.py)
# `make fuzz SECONDS=n` runs each fuzz target for n seconds (default 60).
# `make windows` cross-builds the 64-bit Windows program build-win/kaldix.exe
# (static: it needs only Windows' own DLLs) with the datafile and demo files
# of the normal build beside it; scripts/build-windows-deps builds the
# libraries it links once (build-win/deps). `make windows-package` makes
# build/kaldix-<version>-win64.zip of it (scripts/package-windows).

BUILD := build
WIN_BUILD := build-win
WIN_PACKAGE = $(BUILD)/kaldix-$(shell sed -n 's/^\#define KALDIX_VERSION "\(.*\)"$$/\1/p' src/state.h)-win64.zip
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
JOBS := $(shell nproc)
SECONDS ?= 60
SMOKE_SECONDS := 5
PREFIX ?= /usr/local
FUZZ_TARGETS := fuzz_style fuzz_city fuzz_config fuzz_png
TEST_STAGES := build format tidy commands ctest unit-wine unit-asan fuzz-smoke windows-e2e
# What `make run` starts, and what an install and the package hold.
RUN_TARGETS := kaldix kaldix_dat demo_data
INSTALL_TARGETS := kaldix kaldix_dat kaldix_docs kaldix_icons

# The C++ sources clang-format and clang-tidy hold to the house's layout and
# checks; tidy reads the program and its tools, the code that ships.
FORMAT_SOURCES = $(shell find src tests tools fuzz bench -name '*.cpp' -o -name '*.h')
TIDY_PATHS := $(CURDIR)/(src|tools)/

# Any report ends the run with a failure; leak checks stay on.
SANITIZER_ENV := \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all configure build deps run test commands ctest install install-targets uninstall \
	package unit-wine unit-asan fuzz-build fuzz fuzz-smoke resources windows windows-e2e windows-package clean format format-apply tidy

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(RUN_TARGETS)
	@scripts/prepare-run $(BUILD)
	@cd $(BUILD)/run && ../kaldix style001.gry

install-targets: configure
	@cmake --build $(BUILD) -j $(JOBS) --target $(INSTALL_TARGETS)

install: install-targets
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

uninstall: install-targets
	@DESTDIR="$(DESTDIR)" scripts/uninstall $(BUILD) "$(PREFIX)"

package: install-targets
	@cd $(BUILD) && cpack -G DEB

test:
	@for stage in $(TEST_STAGES); do \
	  echo "== make test: $$stage"; \
	  $(MAKE) --no-print-directory $$stage || { \
	    echo "make test: FAILED in stage $$stage (stages: $(TEST_STAGES))"; exit 1; }; \
	done; \
	echo "make test: passed, all stages ($(TEST_STAGES))"

commands: deps
	@scripts/check-commands

format: deps
	@clang-format --dry-run --Werror $(FORMAT_SOURCES) && echo "format: every source as .clang-format lays it out"

format-apply: deps
	@clang-format -i $(FORMAT_SOURCES)

# It reads the compile commands of the normal build.
tidy: build
	@run-clang-tidy -p $(BUILD) -quiet -j $(JOBS) '$(TIDY_PATHS)' >$(BUILD)/tidy.log 2>&1 || { \
	  sed 's/\x1b\[[0-9;]*m//g' $(BUILD)/tidy.log | grep -E 'warning:|error:' | sort -u; echo "tidy: see $(BUILD)/tidy.log"; exit 1; }
	@echo "tidy: nothing found in src/ and tools/"

ctest: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The unit tests under the sanitizers. The build itself runs the tools that
# make the datafile and the demo files, so it runs under the same options.
# The layer check reads the objects of the normal build and is not run again.
unit-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDIX_SANITIZE=ON >/dev/null
	@$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS) --target kaldix_tests
	@echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) -E '^(e2e|Soak|layers)\.'
	@echo "== the random-input soak under the sanitizers (takes a few minutes)"
	@$(SANITIZER_ENV) $(ASAN_BUILD)/tests/kaldix_tests --gtest_filter='Soak.*'

fuzz-build: deps
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDIX_FUZZ=ON \
		-DCMAKE_CXX_COMPILER=clang++ >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZ_TARGETS)

# Each target starts from its committed seeds; what it finds stays in
# build-fuzz/corpus/<target>, crashes in build-fuzz/crashes/<target>.
fuzz: fuzz-build
	@fuzz/run $(FUZZ_BUILD) $(SECONDS) $(FUZZ_TARGETS)

fuzz-smoke: fuzz-build
	@fuzz/run $(FUZZ_BUILD) $(SMOKE_SECONDS) $(FUZZ_TARGETS)

# The datafile, the demo files and the icons are made by the host's tools.
windows: configure
	@cmake --build $(BUILD) -j $(JOBS) --target kaldix_dat demo_data kaldix_icons
	@scripts/build-windows-deps
	@cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALDIX_HOST_BUILD=$(CURDIR)/$(BUILD) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

# The unit tests of the Windows build, each in a Wine process of its own, on
# a virtual X server and with one Wine server that the script starts and
# stops.
unit-wine: windows
	@cmake --build $(WIN_BUILD) -j $(JOBS) --target kaldix_tests
	@scripts/wine-tests $(WIN_BUILD) $(JOBS)

windows-package: windows
	@scripts/package-windows $(BUILD) $(WIN_BUILD)

# The end-to-end test of the Windows program compares it with the Linux build's.
# It checks the package too.
windows-e2e: windows-package
	@cmake --build $(BUILD) -j $(JOBS) --target kaldix
	@KALDIX_BUILD_DIR=$(CURDIR)/$(BUILD) KALDIX_WIN_BUILD_DIR=$(CURDIR)/$(WIN_BUILD) \
		KALDIX_WIN_PACKAGE=$(CURDIR)/$(WIN_PACKAGE) \
		KALDIX_SOURCE_DIR=$(CURDIR) /usr/bin/python3 tests/e2e/test_windows.py

# Redraws the datafile's source pictures in data/ (they are committed).
resources: build
	@$(BUILD)/make_resources data

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WIN_BUILD)
