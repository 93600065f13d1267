# make run     - install what is missing, build (Release) and start pelotas
# make test    - the same set-up plus Xvfb, then the whole suite three ways (plain, under
#                ThreadSanitizer, under AddressSanitizer + UndefinedBehaviorSanitizer), the
#                Debian package, and 20 s of fuzzing the canvas
# make bench   - step_bench (one ball's step against cairo, SDL2_gfx and a plain fill), the
#                step period of one ball among four, and bench/window (the whole program
#                against xball and attraction under Xvfb)
# make fuzz FUZZ_SECONDS=n, make soak SOAK_SECONDS=n, make package, make screenshot,
# make install PREFIX=...
BUILD := build
JOBS := $(shell nproc)
PREFIX := /usr/local
FUZZ_SECONDS := 300
SOAK_SECONDS := 600
XVFB := xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp"
CTEST := ctest --no-tests=error --output-on-failure -j $(JOBS)
# Any sanitizer report ends the process with a failure status, which the tests check.
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Make's own directory messages say nothing here; the compilers' progress is enough.
MAKEFLAGS += --no-print-directory

# Recipes install packages and start X servers: never two at once, even under make -j (each
# still builds with $(JOBS) jobs).
.NOTPARALLEL:

.PHONY: all build run test test-plain test-tsan test-asan fuzz-short fuzz soak bench package \
	screenshot install clean

all: build

# Configured once; after that cmake --build configures again only when a CMakeLists changes.
build:
	@tools/install-deps build
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pelotas

test: test-plain test-tsan test-asan fuzz-short

test-plain:
	@tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	$(XVFB) $(CTEST) --test-dir $(BUILD)
	$(XVFB) tests/package-test.sh $(BUILD)

test-tsan:
	@tools/install-deps test
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELOTAS_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS)
	$(TSAN_ENV) $(XVFB) $(CTEST) --test-dir build-tsan

test-asan:
	@tools/install-deps test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPELOTAS_SANITIZE="address;undefined"
	cmake --build build-asan -j $(JOBS)
	$(ASAN_ENV) $(XVFB) $(CTEST) --test-dir build-asan

build-fuzz/tests/fuzz/canvas_fuzz: $(wildcard platform/*.cpp platform/*.h tests/fuzz/*.cpp)
	@tools/install-deps fuzz
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELOTAS_FUZZ=ON \
		-DPELOTAS_SANITIZE="address;undefined"
	cmake --build build-fuzz -j $(JOBS)

# The committed seeds are read, never written; what the fuzzer learns goes to build-fuzz/.
fuzz-short: FUZZ_SECONDS := 20
fuzz-short fuzz: build-fuzz/tests/fuzz/canvas_fuzz
	mkdir -p build-fuzz/corpus
	$(ASAN_ENV) build-fuzz/tests/fuzz/canvas_fuzz -max_total_time=$(FUZZ_SECONDS) \
		-print_final_stats=1 build-fuzz/corpus tests/fuzz/corpus

soak:
	@tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	PELOTAS_SOAK_SECONDS=$(SOAK_SECONDS) $(XVFB) $(BUILD)/tests/pelotas_e2e \
		--gtest_filter='Stress.ASoak*'

bench: build
	@tools/install-deps bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DPELOTAS_BENCH=ON
	cmake --build build-bench -j $(JOBS) --target step_bench step_period floor
	build-bench/bench/step_bench
	build-bench/bench/step_period 10
	bench/window --build $(BUILD) --bench-build build-bench

package: build
	@tools/install-deps package
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

screenshot: build
	@tools/install-deps screenshot
	tools/screenshot docs/screenshot.png

# Installs what was built; building (and installing packages) is left to make build, so that
# "sudo make install" for a system prefix does nothing as root but copy files.
install:
	@test -x $(BUILD)/pelotas || { echo "make install: nothing built yet; run make build first" >&2; exit 1; }
	cmake --install $(BUILD) --prefix $(PREFIX) --strip

clean:
	rm -rf $(BUILD) build-tsan build-asan build-fuzz build-bench
