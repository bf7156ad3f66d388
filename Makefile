# KALDIX: `make` builds, `make run` starts the program on the demo files,
# `make test` runs every test, `make install` installs the program and its
# datafile under PREFIX (default /usr/local; DESTDIR for a staging root) and
# `make package` makes a Debian package of the same files in build/. Each
# target installs the packages the machine lacks first (scripts/install-deps).
#
# `make test` runs, in this order: the unit and end-to-end tests of the normal
# build, the unit tests again built with AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan; any report fails the run), and a
# short run of each fuzz target (build-fuzz). `make fuzz SECONDS=n` runs each
# fuzz target for n seconds (default 60).

BUILD := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
JOBS := $(shell nproc)
SECONDS ?= 60
SMOKE_SECONDS := 5
PREFIX ?= /usr/local
FUZZ_TARGETS := fuzz_style fuzz_city fuzz_config fuzz_png

# Any report ends the run with a failure; leak checks stay on.
SANITIZER_ENV := \
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: all build deps run test install package unit-asan fuzz-build fuzz fuzz-smoke resources clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/prepare-run $(BUILD)
	@cd $(BUILD)/run && ../kaldix style001.gry

install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

package: build
	@cd $(BUILD) && cpack -G DEB

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory unit-asan
	@$(MAKE) --no-print-directory fuzz-smoke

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

# Redraws the datafile's source pictures in data/ (they are committed).
resources: build
	@$(BUILD)/make_resources data

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
