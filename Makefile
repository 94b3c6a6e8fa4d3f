# Front for the CMake build. `make run` and `make test` install any missing
# Debian packages first (scripts/install-deps.sh).

JOBS      ?= $(shell nproc)
BUILD     := build
RELEASE   := $(BUILD)/release
ASAN      := $(BUILD)/asan
FUZZ      := $(BUILD)/fuzz
PREFIX    ?= /usr/local
FUZZ_SECONDS ?= 20

CMAKE_CONFIGURE = cmake -S . -B $(1) -DCMAKE_BUILD_TYPE=$(2) $(3) >/dev/null

.PHONY: all deps build run test test-release test-asan fuzz bench install package clean

all: build

deps:
	@scripts/install-deps.sh

build: deps
	$(call CMAKE_CONFIGURE,$(RELEASE),Release,-DCMAKE_INSTALL_PREFIX=$(PREFIX))
	cmake --build $(RELEASE) -j $(JOBS)

run: build
	$(RELEASE)/bytecarve

test: test-release test-asan fuzz

test-release: build
	cd $(RELEASE) && ctest --output-on-failure -j $(JOBS)

# The same tests once more under AddressSanitizer and UBSan.
test-asan: deps
	$(call CMAKE_CONFIGURE,$(ASAN),Debug,-DBYTECARVE_SANITIZE=ON)
	cmake --build $(ASAN) -j $(JOBS)
	cd $(ASAN) && ctest --output-on-failure -j $(JOBS) -LE install

# Field conversion and range resolution under libFuzzer, for a bounded time.
fuzz: deps
	$(call CMAKE_CONFIGURE,$(FUZZ),RelWithDebInfo,-DBYTECARVE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++)
	cmake --build $(FUZZ) -j $(JOBS)
	mkdir -p $(FUZZ)/corpus
	@echo "fuzzing field conversion and range resolution for $(FUZZ_SECONDS) s"
	@$(FUZZ)/fuzz_block_range -max_total_time=$(FUZZ_SECONDS) -print_final_stats=0 \
	    $(FUZZ)/corpus fuzz/corpus > $(FUZZ)/fuzz.log 2>&1 || { cat $(FUZZ)/fuzz.log; exit 1; }
	@tail -n 1 $(FUZZ)/fuzz.log

bench: build
	bench/bench.sh $(RELEASE)

install: build
	cmake --install $(RELEASE)

package: build
	cd $(RELEASE) && cpack -G DEB

clean:
	rm -rf $(BUILD)
