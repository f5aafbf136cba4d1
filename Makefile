# Two set-up commands for a fresh Debian machine:
#   make demo    install what is missing, build, lay out a demo installation, start the client
#   make check   install what is missing, build, run every test
#   make package build the Debian packages tarnwell and tarnwell-commentary-server into BUILD
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps configure build check core-check bench demo fuzz install package clean

all: build

deps:
	bash scripts/install-deps

configure:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: deps
	$(MAKE) build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

core-check: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L core

bench: deps
	$(MAKE) build
	bash bench/run-all $(BUILD)

demo: deps
	$(MAKE) build
	bash scripts/demo $(BUILD)

fuzz: deps
	bash scripts/fuzz $(BUILD)-fuzz long

package: build
	bash scripts/make-packages $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
