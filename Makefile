# Two entry points: 'make run' sets everything up and starts the system's main
# job; 'make test' sets everything up and runs the whole test suite.
JOBS ?= $(shell nproc)
# Let ccache reuse objects across clones of the repository (CI builds a fresh clone).
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
TEST_DIR := build/test
# The test build compiles with clang (about half the CPU time of g++ on this
# code, and it runs the thread-safety analysis), as the release tree does.
# TEST_CC=gcc TEST_CXX=g++ makes a g++ test build.
TEST_CC ?= clang
TEST_CXX ?= clang++
# Line tables only: enough for sanitizer reports and backtraces, and cheaper to
# build than full debug information (TEST_DEBUG_FLAGS=-g for a debugger).
TEST_DEBUG_FLAGS ?= -g1
# The sanitized test programs are large (a whole tree is about 25 GB when linked
# as position-independent executables): linked at a fixed address they carry no
# relative relocations, and their debug sections are compressed, a third less.
TEST_EXE_LINK_FLAGS ?= -no-pie -Wl,--compress-debug-sections=zlib
RELEASE_DIR := build/release
# The release tree (the package, 'make run', 'make bench') compiles with clang
# too: CI builds it after the test tree, within its time on two cores.
# RELEASE_CC=gcc RELEASE_CXX=g++ makes a g++ release tree. Its debug
# information (the -dbgsym package) is line tables, like the test tree's
# (RELEASE_DEBUG_FLAGS=-g for full information).
RELEASE_CC ?= clang
RELEASE_CXX ?= clang++
RELEASE_DEBUG_FLAGS ?= -g1
FUZZ_DIR := build/fuzz
CHECK_DIR := build/check
FUZZ_SECONDS ?= 20

# CMake drops the options of a tree when its compiler changes: start such a
# tree afresh. $(1): the tree, $(2): its C++ compiler.
fresh_if_compiler_changed = if [ -f $(1)/CMakeCache.txt ] && \
	    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?$(2)$$' $(1)/CMakeCache.txt; then \
		echo "$(1) was configured with another compiler: configuring it afresh"; rm -rf $(1); fi

.PHONY: deps configure-test build-test configure-release build-release check test run package package-check bench bench-smoke build-cost fuzz clean

deps:
	@./scripts/install-deps

# TARGETS="A B" builds only those targets (and what they link): a whole
# sanitized test tree is large, see docs/Build.md.
configure-test: deps
	@$(call fresh_if_compiler_changed,$(TEST_DIR),$(TEST_CXX))
	cmake -S . -B $(TEST_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWEXLO_SANITIZE=ON -DWEXLO_UNITY_BUILD=ON \
		-DCMAKE_C_COMPILER=$(TEST_CC) -DCMAKE_CXX_COMPILER=$(TEST_CXX) \
		-DCMAKE_C_FLAGS_DEBUG="$(TEST_DEBUG_FLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(TEST_DEBUG_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS_DEBUG="$(TEST_EXE_LINK_FLAGS)" \
		-DWEXLO_BUILD_BENCHMARKS=OFF

build-test: configure-test
	cmake --build $(TEST_DIR) -j $(JOBS) $(if $(TARGETS),--target $(TARGETS))

# The release tree, compiled in unity batches like the test tree (and linked
# with lld, as every tree is), benchmarks included, with the hardening flags of
# a Debian package (cmake/WexloOptions.cmake).
configure-release: deps
	@$(call fresh_if_compiler_changed,$(RELEASE_DIR),$(RELEASE_CXX))
	cmake -S . -B $(RELEASE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXLO_SANITIZE=OFF -DWEXLO_BUILD_TESTS=OFF \
		-DWEXLO_UNITY_BUILD=ON -DWEXLO_BUILD_BENCHMARKS=ON \
		-DCMAKE_C_COMPILER=$(RELEASE_CC) -DCMAKE_CXX_COMPILER=$(RELEASE_CXX) \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 $(RELEASE_DEBUG_FLAGS) -DNDEBUG" \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 $(RELEASE_DEBUG_FLAGS) -DNDEBUG"

build-release: configure-release
	cmake --build $(RELEASE_DIR) -j $(JOBS)

# Checks that the test build cannot make: includes point down the layers, and
# every header compiles on its own (clang, syntax only, with the thread-safety
# analysis as errors). CHECK_FLAGS=--sources compiles every .cpp alone too.
check: deps
	@./scripts/check-layers
	@./scripts/check-compile --build-dir $(CHECK_DIR) --jobs $(JOBS) $(CHECK_FLAGS)

# A clang test build runs the thread-safety analysis over every source, as
# errors; after a g++ test build the check compiles each source alone for it.
test: CHECK_FLAGS = $(if $(findstring clang,$(TEST_CXX)),,--sources)
test: build-test
	@$(MAKE) --no-print-directory check CHECK_FLAGS="$(CHECK_FLAGS)"
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

# Builds only the main job, the programs and services it starts, the settings
# application its tray opens and the data they load (the CMake target
# wexlo_main_job), never the benchmarks, then starts it.
run: configure-release
	@echo "make run: building only the main job (the helper application WexloHelper, the widget host, media-key agent and services it starts, the settings application Wexlo its tray opens) and the data they load in $(RELEASE_DIR); the first run compiles their libraries from scratch, later runs only what changed"
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target wexlo_main_job
	@./scripts/run-main $(RELEASE_DIR)

# A Debian package of the release tree for /usr (CPack), in build/release,
# with its debug symbols beside it (wexlo-dbgsym_<version>_<arch>.ddeb):
# install it with 'sudo apt install ./build/release/wexlo_<version>_<arch>.deb'.
package: build-release
	rm -f $(RELEASE_DIR)/wexlo_*.deb $(RELEASE_DIR)/wexlo-dbgsym_*.ddeb
	cd $(RELEASE_DIR) && cpack -G DEB

# The package's checks: lintian fails on any error or warning, and the
# unpacked package runs (packaging/tests/package_test.py).
package-check: package
	lintian --fail-on error,warning --no-tag-display-limit $(RELEASE_DIR)/wexlo_*.deb
	/usr/bin/python3 packaging/tests/package_test.py $(RELEASE_DIR)

# The whole release tree, benchmarks included, then every benchmark.
# The benches' logs and stores go to a home of their own, never the user's.
bench: build-release
	@home=$$(mktemp -d) && for b in $(RELEASE_DIR)/bench/*_bench; do [ -x "$$b" ] && WEXLO_HOME=$$home "$$b"; done; rm -rf "$$home"; true
	@./bench/server_tool_startup.py --build-dir $(RELEASE_DIR) || true

# Every benchmark once, briefly, failing on one that crashes (CI): no timing judged.
bench-smoke: build-release
	./bench/smoke_run.sh $(RELEASE_DIR)

# CPU-seconds of a clean 'make test' of this commit (ccache off), per thousand lines.
build-cost:
	@./bench/build_cost.sh

# libFuzzer targets, built with clang in their own folder and run for a bounded
# time each (FUZZ_SECONDS, default 20) through CTest.
fuzz: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DWEXLO_BUILD_FUZZERS=ON \
		-DWEXLO_BUILD_TESTS=OFF -DWEXLO_BUILD_BENCHMARKS=OFF -DWEXLO_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_DIR) -j $(JOBS)
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
