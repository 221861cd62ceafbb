# make demo   builds and runs a session against the simulated engine
# make test   builds and runs the whole test suite
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all setup configure build demo test clean

all: build

setup:
	@sh scripts/setup.sh

configure: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@$(BUILD)/tools/ovscanner-demo

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 180

clean:
	rm -rf $(BUILD)
