# The two commands a user needs: `make run` builds the host and starts it with the relation
# window (`make run ARGS="--port 8701"` passes flags to it), `make test` builds everything and
# runs the whole test suite. Each installs the Debian packages it needs first (scripts/install-
# deps run, or all of them for the tests). Both build in the same folder: `make run` configures
# it without the tests and benchmarks (PELMORA_TESTS=OFF), `make test` with them.
# For the evidence that it holds up: `make test-sanitize` builds the suite with the address
# and undefined-behaviour sanitizers (in build-asan) and runs it, `make test-thread` builds the
# tests of the screen's and the database's threads with the thread sanitizer (in build-tsan,
# the tests labelled "threads", the real host among them) and runs them, `make check-format`
# checks that every C and C++ file is as .clang-format writes it, `make fuzz` runs each fuzz
# target for FUZZ_SECONDS (built with clang in build-fuzz), `make bench` prints the
# benchmark figures (built in Release in build-bench). `make package` builds the Debian
# package build/kestrum_<version>_<arch>.deb (configured for the prefix /usr, without the
# tests). `make windows` cross-builds the platform, the module and their tests for x86-64 and
# i686 Windows with mingw-w64 (in build-windows-x86_64 and build-windows-i686, with the
# libraries it builds from Debian's source packages: scripts/windows-build), and
# `make windows-test` runs their tests under Wine (tests/windows/run-tests): the x86-64 build's
# under wine64; the i686 build's export table with objdump, and its programs too where 32-bit
# Wine is installed (`make windows-i686-wine` installs it: a large install, not done by default).
BUILD ?= build
JOBS ?= $(shell nproc)
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# What the thread sanitizer's tests need built: the programs with the "threads" label and what
# they start.
TSAN_TARGETS = screen_tests kestrum_datactl_tests proof_shared_tests kestrum-host Pelmora
FUZZ_SECONDS ?= 60

ARGS ?=

CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps configure build run test test-sanitize test-thread check-format fuzz bench package windows windows-test windows-i686-wine clean

deps:
	scripts/install-deps test

configure: deps
	$(CONFIGURE) -DPELMORA_TESTS=ON

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run:
	scripts/install-deps run
	$(CONFIGURE) -DPELMORA_TESTS=OFF
	cmake --build $(BUILD) -j $(JOBS)
	scripts/run-host $(BUILD) $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_SANITIZE=ON -DPELMORA_TESTS=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test-thread: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELMORA_TSAN=ON -DPELMORA_TESTS=ON
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TARGETS)
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L threads

check-format: deps
	scripts/check-format

fuzz: deps
	FUZZ_JOBS=$(JOBS) fuzz/run-ci $(FUZZ_SECONDS)

bench: deps
	bench/run

package:
	scripts/install-deps package
	$(CONFIGURE) -DPELMORA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

windows:
	JOBS=$(JOBS) scripts/windows-build

windows-test: windows
	JOBS=$(JOBS) tests/windows/run-tests x86_64
	JOBS=$(JOBS) tests/windows/run-tests i686

windows-i686-wine:
	scripts/install-deps windows-i686-run

clean:
	rm -rf $(BUILD)
