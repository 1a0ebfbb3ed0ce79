# The two set-up commands: `make run` and `make test`. Both install what is missing first.
BUILD      ?= build
SAN_BUILD  ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 30
GENERATOR  ?= Ninja
PREFIX     ?= /usr/local

.PHONY: deps configure build run test test-main test-sanitize fuzz fuzz-nightly fuzz-build package install bench screenshot clean

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	./$(BUILD)/app/vantrel

test: test-main test-sanitize

test-main: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

test-sanitize: deps
	@cmake -S . -B $(SAN_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DVANTREL_SANITIZE=ON >/dev/null
	@cmake --build $(SAN_BUILD)
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure

# Every decoder under libFuzzer for FUZZ_SECONDS each (clang is installed on
# demand); fuzz-nightly: 10 million executions in all, shared by speed.
fuzz: fuzz-build
	tests/fuzz/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

fuzz-nightly: fuzz-build
	tests/fuzz/run-fuzz.sh $(FUZZ_BUILD) nightly

fuzz-build: deps
	@scripts/install-deps.sh clang-14 libclang-rt-14-dev
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_BUILD) --target fuzz_targets

package: build
	cd $(BUILD) && cpack -G DEB

install: build
	cmake --install $(BUILD)

bench: build
	bench/run-bench.sh $(BUILD)

screenshot: build
	scripts/make-screenshot.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
