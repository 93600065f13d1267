# make run   - install what is missing, build (Release) and start pelotas
# make test  - the same set-up plus Xvfb, then the whole suite: plain, and under AddressSanitizer,
#              and the Debian package
# make package, make screenshot, make install PREFIX=...
BUILD := build
ASAN_BUILD := build-asan
JOBS := $(shell nproc)
SANITIZER_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
XVFB := xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24 -nolisten tcp"

PREFIX := /usr/local

.PHONY: all build run test package screenshot install clean

all: build

build:
	@tools/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/pelotas

test:
	@tools/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	$(XVFB) ctest --test-dir $(BUILD) --no-tests=error --output-on-failure -j $(JOBS)
	$(XVFB) tests/package-test.sh $(BUILD)
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DPELOTAS_SANITIZE="address;undefined"
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(SANITIZER_ENV) $(XVFB) ctest --test-dir $(ASAN_BUILD) --no-tests=error --output-on-failure -j $(JOBS)

package: build
	@tools/install-deps package
	cpack --config $(BUILD)/CPackConfig.cmake -B $(BUILD)/package

screenshot: build
	@tools/install-deps screenshot
	tools/screenshot docs/screenshot.png

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
