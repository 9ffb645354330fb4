# The two commands of a new machine: `make` builds both architectures and runs the tour,
# `make test` runs both test suites. Both install what is missing first, and start with the
# one line of scripts/probe-x86: where the 32-bit Windows programs run. Where this host's
# kernel refuses 32-bit code they run in the x86 test VM (scripts/vm); where that can't run
# either (or TESSEL_X86_VM=0), the x86 files are still built and checked, and what would run
# them is reported as not run (TESSEL_REQUIRE_X86=1 makes that a failure). TESSEL_X86_VM=1
# takes the VM on any host; TESSEL_ASSUME_NO_X86=1 takes the host for one that refuses 32-bit
# code.
# The trees are CMakePresets.json's: x86 (the main one) in build/, its x64 twin in build/x64/,
# the native Linux tree in build/linux/.
BUILD := build
# The scripts find the build tree (and its Wine prefix) through this.
export TESSEL_BUILD := $(abspath $(BUILD))
JOBS := $(shell nproc 2>/dev/null || echo 2)
MAKEFLAGS += --no-print-directory

# `make fuzz SECONDS=N`: the fuzz driver of the exports for N seconds with a fresh seed, then
# the native fuzz target of the stand-in's container reader (scripts/fuzz-native).
SECONDS ?= 60

.PHONY: all setup probe configure build tour test bench dist repro fuzz fuzz-native soak stress mutants format clean

all: tour

setup:
	@scripts/setup

# Once per build tree; it also makes the tree's Wine prefix. Building itself runs no Windows
# program: tests are listed when ctest runs.
probe: setup
	@scripts/probe-x86

# Three trees, each standing on its own; the main one names the other two, whose tests then
# join its ctest run.
configure: setup
	@test -f $(BUILD)/x64/CMakeCache.txt || cmake --preset x64 >/dev/null
	@test -f $(BUILD)/linux/CMakeCache.txt || cmake --preset linux >/dev/null
	@grep -q '^TESSEL_LINUX_BUILD:PATH=.' $(BUILD)/CMakeCache.txt 2>/dev/null || cmake --preset x86 >/dev/null

build: configure
	@cmake --build --preset x86 -j $(JOBS)
	@cmake --build --preset x64 -j $(JOBS)
	@cmake --build --preset linux -j $(JOBS)

tour: probe build
	@scripts/testbed scripts/tour

# One ctest run over the three trees' tests (the x64 ones are named x64.*), one summary, then
# the line on the x86 tests. ctest starts and stops the test bed itself (fixture test_bed).
test: probe build
	@rm -f $(BUILD)/x86-not-run.log
	@status=0; ctest --preset x86 -j $(JOBS) || status=1; scripts/x86-report || status=1; exit $$status

bench: probe build
	@scripts/testbed scripts/bench

fuzz: probe build
	@status=0; scripts/testbed scripts/fuzz-exports --seconds $(SECONDS) || status=1; \
	scripts/fuzz-native $(SECONDS) || status=1; \
	exit $$status

# dist/: one zip per architecture and SHA256SUMS, beside the loose files; in dist/tests/ the
# Windows test kit of each architecture.
dist: build
	@scripts/make-dist
	@scripts/make-test-kit

# Two clean builds of this commit in two other folders must give the same bytes.
repro: setup
	@scripts/check-reproducible

# The stand-in's container reader under libFuzzer, natively: `make fuzz-native SECONDS=300`,
# with SEED=N to replay a run.
fuzz-native: setup
	@scripts/fuzz-native $(SECONDS) $(if $(SEED),--seed $(SEED))

# Long loops of every family and thread churn, with leak figures (not part of `make test`).
soak: probe build
	@scripts/testbed scripts/soak

# The suite again and again, for rare failures such as a crash at a program's exit (not part
# of `make test`): `make stress RUNS=20 ARCH=x64 TESTS=Velzip LOAD=2`.
RUNS ?= 10
stress: probe build
	@scripts/testbed scripts/stress --runs $(RUNS) $(if $(ARCH),--arch $(ARCH)) \
	    $(if $(TESTS),--tests '$(TESTS)') $(if $(EXCLUDE),--exclude '$(EXCLUDE)') $(if $(LOAD),--load $(LOAD)) \
	    $(if $(STRESS_JOBS),--jobs $(STRESS_JOBS))

# Plants each fault of scripts/mutants.list in a copy under $(BUILD)/mutants and runs the
# tests that should see it; not part of `make test` (about ten minutes).
mutants: setup
	@scripts/mutants

format:
	@clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) dist
