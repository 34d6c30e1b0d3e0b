# A thin front over CMake: each goal installs what it needs, configures, builds and runs.

BUILD_DIR ?= build
SANITIZE_DIR ?= build-sanitize
BENCH_DIR ?= build-bench
SOAK_MINUTES ?= 30
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all run install test test-plain test-sanitize soak bench build web pictures deps-build \
	deps-run deps-test deps-bench deps-web deps-pictures deb deb-check clean

all: build

deps-build:
	@./scripts/install-deps.sh build

# Xvfb, xdotool and x11-utils only where there is no display.
deps-run:
	@./scripts/install-deps.sh run

deps-test:
	@./scripts/install-deps.sh test
	@./scripts/fetch-xscreensaver.sh out/xscreensaver-host

deps-bench:
	@./scripts/install-deps.sh bench

deps-web:
	@./scripts/install-deps.sh web

deps-pictures:
	@./scripts/install-deps.sh pictures

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: deps-build $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

# With a display, the window; without one (a server, a container, CI), one cycle on a private
# virtual X server, with a screenshot of each phase in out/headless/.
run: deps-run $(BUILD_DIR)/CMakeCache.txt
	@if [ -n "$${DISPLAY:-}" ]; then \
		cmake --build $(BUILD_DIR) -j $(JOBS) --target tamsel && \
		echo ./$(BUILD_DIR)/tamsel && ./$(BUILD_DIR)/tamsel; \
	else \
		cmake --build $(BUILD_DIR) -j $(JOBS) --target tamsel tamsel-window-shot && \
		echo "No display: running on a private virtual X server" && \
		./scripts/with-xvfb.sh ./scripts/headless-run.sh $(BUILD_DIR) out/headless; \
	fi

# The browser page, built with Emscripten and copied to out/web/ once it has built: tamsel.html
# plays from the disk; index.html with tamsel.js and tamsel.wasm is for a web server.
WEB_FILES = tamsel.html index.html tamsel.js tamsel.wasm
web: deps-web
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WEB=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tamsel-web
	@mkdir -p out/web/.new
	@cd $(BUILD_DIR)/web && cp $(WEB_FILES) $(CURDIR)/out/web/.new/
	@cd out/web/.new && mv $(WEB_FILES) ..
	@rmdir out/web/.new
	@echo "The page is in out/web/: tamsel.html is one file that plays when opened from the disk;"
	@echo "index.html, tamsel.js and tamsel.wasm are the same page for a web server."

# The pictures of docs/ made anew: the README's preview and contact sheet and the metainfo's
# screenshot by the capture tool, the browser page's picture by the page in headless Chromium.
# The test Pictures.* fails when a committed one differs from what this makes.
pictures: deps-pictures
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WEB=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tamsel-capture tamsel-web
	./scripts/make-pictures.sh $(BUILD_DIR) docs

# PREFIX as for CMake (default /usr/local); DESTDIR is honoured for staged installs.
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# The suite twice: as built for users, then under AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests that open windows start a private virtual X server each, whether a display is set or not.
test: deps-test
	@$(MAKE) --no-print-directory test-plain
	@$(MAKE) --no-print-directory test-sanitize

test-plain:
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON -DTAMSEL_TESTS=ON -DTAMSEL_ALL_TESTS=ON -DTAMSEL_WEB=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS)
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

test-sanitize:
	cmake -S . -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=Debug -DTAMSEL_SANITIZE=ON -DTAMSEL_WERROR=ON -DTAMSEL_TESTS=ON -DTAMSEL_ALL_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# The long run of the test suite, for SOAK_MINUTES (30 unless set) on a private virtual X server:
# no GL error, flat resident memory after the first cycle, and a key still ends it.
soak: deps-test
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_WERROR=ON -DTAMSEL_TESTS=ON -DTAMSEL_ALL_TESTS=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR) -j $(JOBS) --target tamsel_long_run_tests
	TAMSEL_RUN_SECONDS=$$(($(SOAK_MINUTES) * 60)) ./scripts/with-xvfb.sh \
		$(BUILD_DIR)/tests/tamsel_long_run_tests

# Micro-benchmarks, then the whole program against its references on a private virtual X server;
# prints one table and leaves it in $(BENCH_DIR)/bench-table.md. Not part of the tests.
bench: deps-bench
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAMSEL_BENCH=ON -DTAMSEL_TESTS=OFF \
		-DTAMSEL_WEB=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	./scripts/with-xvfb.sh -s 1920x1080 ./scripts/bench.sh $(BENCH_DIR)

# The Debian package, built from the checkout as it is into out/deb/, which it prints.
deb:
	@./scripts/install-deps.sh deb
	./scripts/build-deb.sh out/deb $(JOBS)

# The package checked end to end from a fresh clone of HEAD: lintian, hardening, its files against
# a staged install, installing it, its autopkgtests, removing and purging it. Needs root or sudo.
deb-check:
	@./scripts/install-deps.sh deb-check
	./scripts/deb-check.sh out/deb-check $(JOBS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZE_DIR) $(BENCH_DIR)
