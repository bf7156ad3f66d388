# KALDIX: `make` builds, `make run` starts the program on the demo files,
# `make test` runs every test. Each target installs what the machine lacks first.

BUILD := build
JOBS := $(shell nproc)

.PHONY: all build deps run test resources clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/prepare-run $(BUILD)
	@cd $(BUILD)/run && ../kaldix style001.gry

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Redraws the datafile's source pictures in data/ (they are committed).
resources: build
	@$(BUILD)/make_resources data

clean:
	rm -rf $(BUILD)
