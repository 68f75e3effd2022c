# Lumacast: `make demo` runs the program against the bundled simulator; `make test` builds
# and runs every test. Both install what they need first (`make deps`).

BUILD ?= build
DEMO_BUILD ?= build-demo
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
SAFETY_BUILD ?= build-safety
PACKAGE_BUILD ?= build-package
# Kills of the program in `make data-safety`.
SAFETY_KILLS ?= 300
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Tests at once: one more than the processors, as several tests spend most of their time
# waiting (a minute-long sign-in renewal race, a wait for the request budget).
TEST_JOBS ?= $(shell echo $$(( $(JOBS) + 1 )))

# Debian 12 packages. What the program and the simulator build with, and what the demo runs
# with (a virtual X server and screenshots when there is no display, curl for a live follow):
DEMO_PACKAGES := cmake make g++ pkg-config \
  qt6-base-dev qtkeychain-qt6-dev \
  libcurl4-openssl-dev libssl-dev libasio-dev libcpp-httplib-dev libsimdjson-dev libboost-dev \
  nlohmann-json3-dev libcanberra-dev sound-theme-freedesktop \
  xvfb xauth x11-apps xdotool imagemagick fonts-dejavu-core curl
# ... and what the tests, benchmarks, fuzzing and packaging need besides (a compiler cache, so
# the optimised builds after the first are quick; a session bus with a
# secret service, an IRC server to talk to, clang with its sanitizer run-time and lld for the
# test build and the fuzzers, a browser for the alert page).
PACKAGES := $(DEMO_PACKAGES) git ccache dbus-daemon gnome-keyring \
  libgtest-dev libgmock-dev libbenchmark-dev \
  ngircd libyaml-cpp-dev jq clang libclang-rt-14-dev lld desktop-file-utils \
  help2man appstream dpkg-dev chromium chromium-driver

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
# The test build, made for a short wait from a clean clone:
# - -O0: the sanitizers catch as much as at -O1, and it compiles in less than half the time;
# - clang: half of g++'s compile time for the same files (two fifths for Boost.Beast's), and its
#   sanitizers are the ones the fuzz build uses;
# - a unity build: the files of a folder compile a few at a time as one, so the shared
#   headers (Qt, asio, GoogleTest) are read once a batch;
# - lld links the sanitized test programs in a fraction of ld's time.
TEST_CXX ?= clang++
CONFIGURE_FLAGS := -DCMAKE_CXX_COMPILER=$(TEST_CXX) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O0 \
  -DLUMACAST_SANITIZE=ON -DLUMACAST_WERROR=ON -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld

.PHONY: all deps deps-demo build test demo demo-build screenshots bench fuzz data-safety package package-test format format-check \
  clean

all: build

# Runs the shell command $(2) and says how long step $(1) took.
timed = @start=$$(date +%s); $(2); status=$$?; \
  echo "[$(1): $$(( $$(date +%s) - start )) s]"; exit $$status

# Installs the packages of $(1) that are missing (apt-get update only when some are).
define install_missing
	@start=$$(date +%s); missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing || exit 1; \
	  echo "[packages: $$(( $$(date +%s) - start )) s]"; \
	fi
endef

deps:
	$(call install_missing,$(PACKAGES))

deps-demo:
	$(call install_missing,$(DEMO_PACKAGES))

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CONFIGURE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	$(call timed,build,cmake --build $(BUILD) -j $(JOBS))

test: build
	$(call timed,tests,cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 300)

# The demo builds only what it runs (the program, its window program and keyring module, the
# simulator), optimised and without tests, in a folder of its own.
# -O1: the demo's world is small, and it builds in three quarters of the time of -O2; a unity
# build, as the test build's.
$(DEMO_BUILD)/CMakeCache.txt:
	cmake -S . -B $(DEMO_BUILD) -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG" \
	  -DLUMACAST_BUILD_TESTS=OFF -DCMAKE_UNITY_BUILD=ON

demo-build: deps-demo $(DEMO_BUILD)/CMakeCache.txt
	$(call timed,demo build,cmake --build $(DEMO_BUILD) --target lumacast lumacast-sim -j $(JOBS))

demo: demo-build
	tools/demo.sh $(DEMO_BUILD)

# The README's pictures in docs/, taken by a demo run under a virtual X server.
screenshots: demo-build
	env -u DISPLAY tools/demo.sh $(DEMO_BUILD)
	cp $(DEMO_BUILD)/demo/main-window.png $(DEMO_BUILD)/demo/info-window.png docs/
	cp $(DEMO_BUILD)/demo/info-growth.png docs/insight-wave-growth.png
	cp $(DEMO_BUILD)/demo/info-churn.png docs/insight-churn.png

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DLUMACAST_BUILD_BENCH=ON \
	  -DLUMACAST_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) --target benchmarks -j $(JOBS)
	bench/run.sh $(BENCH_BUILD)
	bench/whole_sync.sh $(BENCH_BUILD)
	bench/background_sync.sh $(BENCH_BUILD)

# libFuzzer needs clang; the fuzz build has its own folder and the sanitizers on.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DLUMACAST_FUZZ=ON -DLUMACAST_BUILD_GUI=OFF -DLUMACAST_BUILD_TESTS=OFF
	cmake --build $(FUZZ_BUILD) --target fuzzers -j $(JOBS)
	tools/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

# Kills the program at random moments of its syncs and checks that no file is left half
# written (an optimised build of its own; a few minutes for 300 kills).
data-safety: deps
	cmake -S . -B $(SAFETY_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMACAST_BUILD_TESTS=OFF
	cmake --build $(SAFETY_BUILD) --target lumacast lumacast-sim -j $(JOBS)
	tools/data_safety.sh $(SAFETY_BUILD) $(SAFETY_KILLS)

# The Debian package, from an optimised build configured for installation (the program keeps
# its data in $$XDG_DATA_HOME/lumacast). The simulator is built for the package test only.
package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DLUMACAST_INSTALLED_LAYOUT=ON \
	  -DLUMACAST_BUILD_TESTS=OFF
	cmake --build $(PACKAGE_BUILD) --target lumacast lumacast_man lumacast-sim -j $(JOBS)
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/lumacast_*.deb

# Installs the package with apt, runs it against the simulator and removes it (as root).
package-test: package
	tests/install/check_package.sh $(PACKAGE_BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) $(DEMO_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(SAFETY_BUILD) $(PACKAGE_BUILD)
