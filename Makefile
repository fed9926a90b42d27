# make run   : install what is missing, build a release build, start the dedicated server on Base
#              make run BOTS=4                   : with 4 bots
#              make run SETTINGS="sv_canpause=0" : any settings, written into run/autoconfig.cfg
#              make run ARGS="port 50400"        : command-line words (kept in run/autoconfig.cfg)
#              make run RUN_DIR=client ARGS="join 127.0.0.1:50301" : a client in client/ that joins it
# make test  : install what is missing, build with ASan+UBSan, run every test through ctest
# make bench : build a release build in build/bench and run every benchmark program in it
#              make bench BENCH_DIR=build/asan : the benchmark programs already built in that build
#                                                directory (nothing is configured or built)
#              make bench BENCH_QUICK=1        : each on a small scene for a short time: every line
#                                                printed, the figures meaningless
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
# make bench: BENCH_DIR names a build directory whose benchmark programs run
# as they are, instead of the release build in build/bench; BENCH_QUICK=1
# reaches every benchmark program as its environment variable (bench/QuickMode.h).
BENCH_DIR ?=
BENCH_QUICK ?=
BENCH_QUICK_ON := $(filter-out 0,$(BENCH_QUICK))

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
		-DORV_BENCH=ON -DORV_BENCH_HEADLINE_ONLY=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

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

# Every program runs, one after the other; make fails at the end, naming
# them, when one failed. Quick mode tells Google Benchmark to time each of
# the benchmarks that it repeats for a hundredth of a second only.
bench: $(if $(BENCH_DIR),,deps)
ifeq ($(BENCH_DIR),)
	cmake -S . -B build/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DORV_BENCH=ON
	cmake --build build/bench -j $(JOBS)
endif
	@dir="$(if $(BENCH_DIR),$(BENCH_DIR),build/bench)/bench"; failed=""; ran=0; \
	for b in "$$dir"/bench_*; do \
		[ -f "$$b" ] && [ -x "$$b" ] || continue; ran=$$((ran + 1)); \
		echo "== $$(basename "$$b")$(if $(BENCH_QUICK_ON), (quick: a small scene for a short time; the figures mean nothing))"; \
		BENCH_QUICK="$(BENCH_QUICK)" "$$b" $(if $(BENCH_QUICK_ON),--benchmark_min_time=0.01) || failed="$$failed $$(basename "$$b")"; \
	done; \
	if [ $$ran -eq 0 ]; then echo "make bench: no benchmark programs in $$dir (configure with -DORV_BENCH=ON and build)"; exit 1; fi; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed"; exit 1; fi

fuzz: asan-configure
	cmake --build $(ASAN_DIR) -j $(JOBS) --target fuzzers

clean:
	rm -rf build
