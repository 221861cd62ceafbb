# make demo   builds and runs a session against the simulated engine
# make test   builds and runs the whole test suite
# make docs   the API reference in build/docs/html (Doxygen)
# make packages  the Debian packages in build-deb/packages (scripts/build-packages.sh)
# make fuzz   runs each fuzzer for FUZZ_SECONDS (default 300)
BUILD ?= build
JOBS ?= $(shell nproc)
# Tests mostly wait on the line and the engine (a run at -j4 keeps a third of
# one core busy): twice as many run side by side as there are cores, from
# eight to sixteen.
TEST_JOBS ?= $(shell n=$$(( $(JOBS) * 2 )); [ $$n -lt 8 ] && n=8; [ $$n -gt 16 ] && n=16; echo $$n)
CMAKE_FLAGS ?=

.PHONY: all setup configure build demo test docs packages fuzz clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The demo builds quietly: nothing when nothing changed, one line when
# something did, the whole log when the build fails.
demo: configure
	@cmake --build $(BUILD) -j $(JOBS) --target ovscanner-demo >$(BUILD)/demo-build.log 2>&1 \
	  || { cat $(BUILD)/demo-build.log; exit 1; }
	@n=$$(grep -c -e 'Building C' -e 'Linking C' $(BUILD)/demo-build.log); \
	  [ "$$n" -eq 0 ] || echo "(built: $$n steps; log in $(BUILD)/demo-build.log)"
	@$(BUILD)/tools/ovscanner-demo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(TEST_JOBS) --timeout 180

docs: configure
	@cmake --build $(BUILD) --target docs

packages: setup
	@JOBS=$(JOBS) sh scripts/build-packages.sh

fuzz:
	@FUZZ_SECONDS=$(or $(FUZZ_SECONDS),300) JOBS=$(JOBS) sh scripts/run-fuzzers.sh

clean:
	rm -rf $(BUILD) build-fuzz
