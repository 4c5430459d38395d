# The two commands of the README: `make run` and `make test`. Both install what is
# missing first, so they work on a fresh machine.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
STRESS ?= 0

# ccache keeps its cache outside the source tree and hashes paths relative to the
# tree, so that a fresh clone in another folder reuses what an earlier build cached.
export CCACHE_DIR ?= /var/cache/torgclient-ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
export CCACHE_MAXSIZE ?= 8G

CMAKE_GEN := -G Ninja
# Warnings of the project's own code are errors (WERROR=OFF to look past them while working).
WERROR ?= ON

.PHONY: deps build-test release-config build-release run screenshots test tsan threadcheck bench fuzz-build fuzz fuzz-replay clean

deps:
	@bash scripts/install-deps

build-test: deps
	cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTORG_SANITIZE=ON -DTORG_TESTS=ON -DTORG_WERROR=$(WERROR)
	cmake --build build -j $(JOBS)

release-config: deps
	cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORG_TESTS=OFF -DTORG_BENCH=ON -DTORG_WERROR=$(WERROR)

# Everything of the release build: the terminal, the test server, the tools and the benchmarks.
build-release: release-config
	cmake --build build-release -j $(JOBS)

# The test application server plays the demo exchange day and the terminal logs on to it
# (scripts/run-demo): on a display its main window opens; without one it loads the replica,
# prints a summary and ends. Only the programs it runs are built: the terminal, the server and
# the demo user's key program.
run: release-config
	cmake --build build-release -j $(JOBS) --target torgclient torg_appserver torg_demo_key
	bash scripts/run-demo build-release

# The demo day as `make run` serves it, a quarter of an hour in and without its market, and every
# registered window (tests/screenshots/) made from the live replica and grabbed under Xvfb into
# build/screenshots/NAME.png (scripts/screenshots).
screenshots: release-config
	cmake --build build-release -j $(JOBS) --target torg_screenshots torg_appserver torg_demo_key
	bash scripts/screenshots build-release

# STRESS=1 (CI) runs the socket, link and test-server programs shuffled beside the suite.
test: build-test
	STRESS=$(STRESS) bash scripts/test

# The socket, session and shell tests (threads, queues, event model) under ThreadSanitizer, in a
# build folder of their own; only their test programs and what they link are built. Which tests
# and why the others are left to `make test`: scripts/tsan-run, which runs them in a few
# processes at once.
tsan: deps
	cmake -S . -B build-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTORG_TSAN=ON -DTORG_TESTS=ON -DTORG_WERROR=$(WERROR)
	cmake --build build-tsan -j $(JOBS) --target test_net test_session test_export test_shell
	bash scripts/tsan-run

# The libraries built by clang with its thread-safety analysis (ThreadSafety.h): data marked as
# guarded by a lock is touched only under it, and locks are taken and released in pairs.
THREADCHECK_LIBS := platform foundation crypto net session
threadcheck: deps
	CC=clang CXX=clang++ cmake -S . -B build-threadcheck $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTORG_TESTS=OFF \
	  -DTORG_WERROR=$(WERROR) -DCMAKE_CXX_FLAGS="-Wthread-safety -Werror=thread-safety"
	cmake --build build-threadcheck -j $(JOBS) --target $(THREADCHECK_LIBS)

bench: build-release
	@set -e; for b in build-release/bench/bench_*; do [ -f "$$b" ] && [ -x "$$b" ] || continue; echo "== $$b"; "$$b"; done

# The fuzz targets' build (clang, libFuzzer; the whole tree but the tests, so that it is the
# tree's clang build too).
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DTORG_TESTS=OFF -DTORG_FUZZ=ON -DTORG_WERROR=$(WERROR)
	cmake --build build-fuzz -j $(JOBS)

# Each fuzz target runs for FUZZ_SECONDS on its seed corpus (tests/fuzz/corpus/<name>/); what it
# finds (crash, leak, undefined behaviour, timeout, out-of-memory inputs) goes to
# build-fuzz/artifacts/<name>/ and fails the run. The run ends with the inputs a second of each
# target (scripts/fuzz-run); a target that leaves a file in its temporary folder fails it.
FUZZ_SECONDS ?= 30
fuzz: fuzz-build
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz-run

# CI: every fuzz target built and run once over each input of its seed corpus.
fuzz-replay: fuzz-build
	bash scripts/fuzz-run replay

clean:
	rm -rf build build-release build-fuzz build-tsan build-threadcheck
