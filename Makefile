# Lumacast: `make demo` runs the program against the bundled simulator; `make test` builds
# and runs every test. Both install what they need first (`make deps`).

BUILD ?= build
BENCH_BUILD ?= build-release
FUZZ_BUILD ?= build-fuzz
SAFETY_BUILD ?= build-safety
PACKAGE_BUILD ?= build-package
# Kills of the program in `make data-safety`.
SAFETY_KILLS ?= 300
# Seconds each fuzz target runs in `make fuzz`.
FUZZ_SECONDS ?= 600
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# Debian 12 packages: compilers and build tools, the libraries the program links, and what
# the tests run (a virtual X server, an IRC server to talk to, fonts for screenshots).
PACKAGES := cmake make g++ pkg-config git \
  qt6-base-dev qtkeychain-qt6-dev \
  libcurl4-openssl-dev libssl-dev libasio-dev libcpp-httplib-dev libsimdjson-dev libboost-dev \
  nlohmann-json3-dev \
  libcanberra-dev sound-theme-freedesktop dbus-daemon gnome-keyring \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth x11-apps xdotool imagemagick fonts-dejavu-core \
  ngircd libyaml-cpp-dev curl jq clang libclang-rt-14-dev desktop-file-utils \
  help2man appstream dpkg-dev

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
CONFIGURE_FLAGS := -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS=-O1 \
  -DLUMACAST_SANITIZE=ON -DLUMACAST_WERROR=ON

.PHONY: all deps build test demo screenshots bench fuzz data-safety package package-test format format-check \
  clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -q && \
	  $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $$missing; \
	fi

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CONFIGURE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

demo: build
	tools/demo.sh $(BUILD)

# The README's pictures in docs/, taken by a demo run under a virtual X server.
screenshots: build
	env -u DISPLAY tools/demo.sh $(BUILD)
	cp $(BUILD)/demo/main-window.png $(BUILD)/demo/info-window.png docs/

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
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(SAFETY_BUILD) $(PACKAGE_BUILD)
