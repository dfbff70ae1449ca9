# The two commands a user needs: `make run` starts the host with the relation window
# (`make run ARGS="--port 8701"` passes flags to it), `make test` builds everything and runs
# the whole test suite.
# For the evidence that it holds up: `make test-sanitize` builds the suite with the address
# and undefined-behaviour sanitizers (in build-asan) and runs it, `make fuzz` runs each fuzz
# target for FUZZ_SECONDS (built with clang in build-fuzz), `make bench` prints the
# benchmark figures (built in Release in build-bench). `make package` builds the Debian
# package build/kestrum_<version>_<arch>.deb (configured for the prefix /usr).
BUILD ?= build
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
FUZZ_SECONDS ?= 60

ARGS ?=

.PHONY: deps configure build run test test-sanitize fuzz bench package clean

deps:
	scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-host $(BUILD) $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	FUZZ_JOBS=$(JOBS) fuzz/run-ci $(FUZZ_SECONDS)

bench: deps
	bench/run

package: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
