# make run     - install what is missing, build the program (Release) and start it
# make build   - the same set-up, and build what make install copies: the program, its icons
#                and its manual page
# make test    - the same set-up plus Xvfb, then the whole suite three ways (plain, under
#                ThreadSanitizer, under AddressSanitizer + UndefinedBehaviorSanitizer), the
#                Debian package, 20 s of fuzzing the canvas, the Windows program under
#                Wine, and the page in headless Chromium; one line per part, the tools'
#                output in $(BUILD)/test-logs/, and last
#                "N passed, M failed, K skipped" (tests/README.md)
# make bench   - step_bench (one ball's step against cairo, SDL2_gfx and a plain fill), the
#                step period of one ball among four (idle, and as root with a CPU taken by
#                bench/busy), bench/window (the whole program against xball and
#                attraction under Xvfb) and bench/web (the page's CPU in headless Chromium
#                beside the X11 program's); what each figure means is in docs/performance.md
# make windows - the Windows program, cross-built with MinGW-w64: build-windows/pelotas.exe,
#                statically linked, and its unit tests, build-windows/tests/pelotas_tests.exe
# make web     - the page: build-web/index.html and the program as WebAssembly, built with
#                Emscripten; make serve-web serves it on http://127.0.0.1:8000/ (PORT=..)
# make screenshot        - pictures of the window in $(BUILD)/screenshots/; with DOCS=1 the
#                          README's own, docs/screenshot.png and docs/bouncing.gif
# make install PREFIX=.. - what make build built; make uninstall PREFIX=.. takes it away again
# make fuzz FUZZ_SECONDS=n, make soak SOAK_SECONDS=n, make package
# Each part of make test runs alone too: make test-plain, test-tsan, test-asan, test-package,
# test-windows, fuzz-short, test-web.
BUILD := build
TSAN_BUILD := $(BUILD)-tsan
ASAN_BUILD := $(BUILD)-asan
FUZZ_BUILD := $(BUILD)-fuzz
BENCH_BUILD := $(BUILD)-bench
WINDOWS_BUILD := $(BUILD)-windows
WEB_BUILD := $(BUILD)-web
PORT := 8000
TEST_LOGS := $(BUILD)/test-logs
# make screenshot DOCS=1 writes the README's pictures in docs/; otherwise they go to the build.
DOCS :=
SCREENSHOTS := $(if $(filter 1,$(DOCS)),docs,$(BUILD)/screenshots)
JOBS := $(shell nproc)
PREFIX := /usr/local
FUZZ_SECONDS := 300
SOAK_SECONDS := 600
# -noreset: a server left without clients resets, and refuses whoever connects meanwhile; the
# tests come and go one after another.
XVFB := tools/test-xvfb-run --server-args="-screen 0 1280x1024x24 -nolisten tcp -noreset"
# CTEST_FLAGS: more for ctest, such as make test's --output-junit.
CTEST = ctest --no-tests=error --output-on-failure -j $(JOBS) $(CTEST_FLAGS)
# Any sanitizer report ends the process with a failure status, which the tests check.
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
ASAN_ENV := ASAN_OPTIONS=detect_leaks=1:halt_on_error=1 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

# Make's own directory messages say nothing here; the compilers' progress is enough.
MAKEFLAGS += --no-print-directory

# Recipes install packages and start X servers: never two at once, even under make -j (each
# still builds with $(JOBS) jobs).
.NOTPARALLEL:

.PHONY: all configure build run test tree-plain tree-tsan tree-asan tree-fuzz tree-windows \
	test-plain test-tsan test-asan test-package test-windows windows fuzz-short fuzz soak bench \
	web tree-web serve-web test-web bench-web \
	package screenshot install uninstall clean

all: build

# Configured once; after that cmake --build configures again only when a CMakeLists changes.
configure:
	@tools/install-deps build
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

# What make install copies, and nothing else: the tests are built by make test.
build: configure
	@cmake --build $(BUILD) -j $(JOBS) --target pelotas desktop_files

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target pelotas
	./$(BUILD)/pelotas

# Every part of the suite, each part's output in $(TEST_LOGS), and a count at the end. The
# packages come first, for the counting is done in Python.
test:
	@mkdir -p $(TEST_LOGS)
	@tools/install-deps --log $(TEST_LOGS)/packages.log test fuzz windows web
	+@tools/run-tests --make "$(MAKE)" $(TEST_LOGS)

# The trees the suite runs in, each configured and built in full.
tree-plain:
	@tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

tree-tsan:
	@tools/install-deps test
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELOTAS_SANITIZE=thread
	cmake --build $(TSAN_BUILD) -j $(JOBS)

tree-asan:
	@tools/install-deps test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPELOTAS_SANITIZE="address;undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)

tree-fuzz: $(FUZZ_BUILD)/tests/fuzz/canvas_fuzz

# Cross-built for Windows (cmake/mingw-w64.cmake), with the build machine's tools it needs in
# $(WINDOWS_BUILD)/host.
windows:
	@tools/install-deps windows
	@test -f $(WINDOWS_BUILD)/CMakeCache.txt || cmake -S . -B $(WINDOWS_BUILD) \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

tree-windows:
	@tools/install-deps windows
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
		-DCMAKE_BUILD_TYPE=Release
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Built with Emscripten in a configure of its own. Debian's emcc finds its Node.js modules
# only in Debian's folder when another Node.js comes first on PATH.
EMCMAKE := NODE_PATH=/usr/share/nodejs emcmake
web:
	@tools/install-deps web
	@test -f $(WEB_BUILD)/CMakeCache.txt || $(EMCMAKE) cmake -S . -B $(WEB_BUILD) \
		-DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

tree-web:
	@tools/install-deps web
	$(EMCMAKE) cmake -S . -B $(WEB_BUILD) -DCMAKE_BUILD_TYPE=Release
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_BUILD) -j $(JOBS)

serve-web: web
	tools/serve-web --port $(PORT) $(WEB_BUILD)

# The page in Chromium, headless, one browser at a time.
test-web: tree-web
	timeout 600 tests/web/page_test.py $(WEB_BUILD)

test-plain: tree-plain
	$(XVFB) $(CTEST) --test-dir $(BUILD)

test-tsan: tree-tsan
	$(TSAN_ENV) $(XVFB) $(CTEST) --test-dir $(TSAN_BUILD)

test-asan: tree-asan
	$(ASAN_ENV) $(XVFB) $(CTEST) --test-dir $(ASAN_BUILD)

# Under Wine, in a prefix of the build's own ($(WINDOWS_BUILD)/wine-prefix), made or brought up
# to date first, and its server stopped after.
WINE := $(WINDOWS_BUILD)/wine
test-windows: tree-windows
	$(XVFB) sh -c 'timeout 300 $(WINE) wineboot --init && $(CTEST) --test-dir $(WINDOWS_BUILD); \
		status=$$?; WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wine-prefix timeout 30 wineserver -k; \
		exit $$status'

test-package: tree-plain
	$(XVFB) tests/package-test.sh $(BUILD)

$(FUZZ_BUILD)/tests/fuzz/canvas_fuzz: $(wildcard platform/*/*.cpp platform/*/*.h tests/fuzz/*.cpp)
	@tools/install-deps fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELOTAS_FUZZ=ON \
		-DPELOTAS_SANITIZE="address;undefined"
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The committed seeds are read, never written; what the fuzzer learns, and the input of any
# crash it finds, go to $(FUZZ_BUILD)/.
fuzz-short: FUZZ_SECONDS := 20
fuzz-short fuzz: $(FUZZ_BUILD)/tests/fuzz/canvas_fuzz
	mkdir -p $(FUZZ_BUILD)/corpus
	$(ASAN_ENV) $(FUZZ_BUILD)/tests/fuzz/canvas_fuzz -max_total_time=$(FUZZ_SECONDS) \
		-print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ $(FUZZ_BUILD)/corpus tests/fuzz/corpus

soak:
	@tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	PELOTAS_SOAK_SECONDS=$(SOAK_SECONDS) $(XVFB) $(BUILD)/tests/pelotas_e2e \
		--gtest_filter='Stress.ASoak*'

# Each stage says what it measures first; docs/performance.md says what every figure means.
bench: build
	@tools/install-deps bench
	@echo "bench: building the benchmarks in $(BENCH_BUILD)"
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPELOTAS_BENCH=ON
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target step_bench step_period floor
	@echo "bench: step_bench: one ball's step (erase, then show 5 pixels on, under the lock)"\
		"for radii 1, 5, 20, 40, against the same step in cairo and SDL2_gfx and a plain fill"
	$(BENCH_BUILD)/bench/step_bench
	@echo "bench: step_period: the time between two steps of one ball among four, for 10 s"
	$(BENCH_BUILD)/bench/step_period 10
	@if [ "$$(id -u)" = 0 ]; then \
		echo "bench: step_period again, with the first of two CPUs taken by bench/busy"; \
		bench/busy $(BENCH_BUILD)/bench/step_period 10; \
	else echo "bench: step_period under a busy CPU: left out, the load's real-time loop needs root"; fi
	@echo "bench: bench/window: the whole program beside xball, attraction and the sleeping"\
		"threads' floor under Xvfb, 3 rounds (about 10 minutes)"
	bench/window --build $(BUILD) --bench-build $(BENCH_BUILD)
	@echo "bench: bench/wayland: the program on weston: threads, libraries, memory, CPU"
	bench/wayland --after $(BUILD)/pelotas
	@$(MAKE) bench-web

# The page's CPU in headless Chromium beside the X11 program's and its X server's.
bench-web: build web
	@tools/install-deps bench
	@echo "bench: bench/web: the page in headless Chromium beside the X11 program, at 431 x 338,"\
		"3 rounds of 10 s"
	bench/web --build $(BUILD) --web-build $(WEB_BUILD)

package: build
	@tools/install-deps package
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

# Into the build unless DOCS=1 asks for the README's pictures: a picture taken to look at must
# not change the tree.
screenshot: configure
	@tools/install-deps screenshot
	@cmake --build $(BUILD) -j $(JOBS) --target pelotas
	tools/screenshot $(BUILD) $(SCREENSHOTS)

# Installs what was built; building (and installing packages) is left to make build, so that
# "sudo make install" for a system prefix does nothing as root but copy files. What it installed
# is noted in $(BUILD) (install_manifest.txt, install_folders.txt), for make uninstall.
install:
	@tools/install $(BUILD) $(PREFIX)

uninstall:
	@tools/uninstall $(BUILD) $(PREFIX)

clean:
	rm -rf $(BUILD) $(TSAN_BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(BENCH_BUILD) $(WINDOWS_BUILD) \
		$(WEB_BUILD)
