# make run   : install what is missing, build a release build, start the dedicated server on Base
#              make run BOTS=4                   : with 4 bots
#              make run SETTINGS="sv_canpause=0" : any settings, written into run/autoconfig.cfg
#              make run ARGS="port 50400"        : command-line words (kept in run/autoconfig.cfg)
#              make run RUN_DIR=client ARGS="join 127.0.0.1:50301" : a client in client/ that joins it
# make test  : install what is missing, build with ASan+UBSan, run every test through ctest
# make bench : build and run the benchmarks (by hand)
# make fuzz  : build the libFuzzer targets with clang (make test also runs each for a fixed number of inputs, at most 5 s)
#
# The tests and the fuzzers share one build, build/asan: clang (which libFuzzer
# needs) with ASan+UBSan; `make asan` builds all of it, `make fuzz` the fuzzers.

JOBS ?= $(shell nproc)
# Tests run one more at a time than there are cores: the end-to-end tests
# spend part of their time waiting (for game time, a deadline, the disk), and
# on two cores ctest -j2 left about a third of the processor time unused.
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))
GEN := -G Ninja
RUN_DIR ?= run
ASAN_DIR := build/asan
# The executable that "serve" starts (make run builds it first).
ORV ?= build/release/Orv
# Settings for the server in RUN_DIR: BOTS=n for sv_bots, and any
# NAME=VALUE pairs in SETTINGS. They are written into its autoconfig.cfg,
# which keeps them for the runs after.
BOTS ?=
SETTINGS ?=

.PHONY: all deps release asan-configure asan run serve test bench fuzz clean

all: release

deps:
	@bash scripts/install-deps

release: deps
	cmake -S . -B build/release $(GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS) --target Orv

# A build/asan that was configured with another compiler (it used to be g++)
# is configured anew: cmake cannot switch the compiler of a configured build.
asan-configure: deps
	@if [ -f $(ASAN_DIR)/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++$$' $(ASAN_DIR)/CMakeCache.txt; then \
		echo "$(ASAN_DIR) was configured with another compiler: configuring it anew"; rm -rf $(ASAN_DIR); fi
	cmake -S . -B $(ASAN_DIR) $(GEN) -DCMAKE_BUILD_TYPE=Debug -DORV_SANITIZE=ON -DORV_FUZZ=ON \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

asan: asan-configure
	cmake --build $(ASAN_DIR) -j $(JOBS)

# The server runs in its own working directory: the executable beside Base/,
# so that it creates its directories there (Logs, Cache, Mods, ...). Base/ is
# copied afresh at every run; the world saves made in it (Base/Saves) stay.
run: release
	@$(MAKE) --no-print-directory serve ORV=build/release/Orv

serve:
	mkdir -p $(RUN_DIR)
	cp -f $(ORV) $(RUN_DIR)/Orv
	mkdir -p $(RUN_DIR)/Base
	find $(RUN_DIR)/Base -mindepth 1 -maxdepth 1 ! -name Saves -exec rm -rf {} +
	if [ -d Base ]; then cp -r Base/. $(RUN_DIR)/Base/; fi
	@bash scripts/set-settings $(RUN_DIR)/autoconfig.cfg $(if $(BOTS),sv_bots=$(BOTS)) $(SETTINGS)
	cd $(RUN_DIR) && exec ./Orv $(ARGS)

# One ctest run: the tests and the fuzz-labelled runs of the fuzzers.
test: asan
	cd $(ASAN_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(TEST_JOBS)

bench: deps
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

fuzz: asan-configure
	cmake --build $(ASAN_DIR) -j $(JOBS) --target fuzzers

clean:
	rm -rf build
