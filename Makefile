# Orvella — top-level commands. `make demo` runs the player against a local
# demo service; `make test` builds everything and runs every test.
SHELL := /bin/bash
BUILD ?= build/cmake
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo $(if $(CI),-DORVELLA_WERROR=ON)
# A release's update key (minisign's public key line), from the environment or the command line.
CMAKE_FLAGS += $(if $(ORVELLA_UPDATE_PUBLIC_KEY),-DORVELLA_UPDATE_PUBLIC_KEY=$(ORVELLA_UPDATE_PUBLIC_KEY))
# A release's station directory for the packaged service, likewise.
CMAKE_FLAGS += $(if $(ORVELLA_DIRECTORY_SOURCE),-DORVELLA_DIRECTORY_SOURCE=$(ORVELLA_DIRECTORY_SOURCE))
DEMO_PORT ?= 8765

.PHONY: all deps build client native test unit-test e2e-test test-e2e-repeat package package-test demo bench fmt clean

all: build

deps:
	@scripts/setup

client: deps
	@cd client && npm run --silent build

native: deps client
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: native

unit-test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd client && npm run --silent check && npm test --silent

e2e-test: build
	@if [ -f e2e/package.json ]; then cd e2e && npm test --silent; fi

# One end-to-end file N times in a row (FILE relative to e2e/, e.g. FILE=tests/account.test.mjs);
# stops at the first failing run and exits non-zero. Builds first, like e2e-test.
N ?= 3
test-e2e-repeat: build
	@if [ -z "$(FILE)" ]; then echo "usage: make test-e2e-repeat N=3 FILE=tests/x.test.mjs" >&2; exit 2; fi
	@if ! [[ "$(N)" =~ ^[1-9][0-9]*$$ ]]; then echo "N must be a whole number of runs (1 or more), not '$(N)'" >&2; exit 2; fi
	@cd e2e && test -f "$(FILE)" || { echo "no such test file: e2e/$(FILE)" >&2; exit 2; }
	@cd e2e && for i in $$(seq 1 $(N)); do \
	  echo "== run $$i of $(N): $(FILE)"; \
	  node --test "$(FILE)" || { echo "== run $$i of $(N) failed" >&2; exit 1; }; \
	done; echo "== $(N) of $(N) runs passed: $(FILE)"

# .deb and .rpm packages of the player and the service, in $(BUILD)/packages.
package: build
	@packaging/check-update-key.sh $(BUILD)
	@packaging/check-directory-source.sh $(BUILD)
	@cd $(BUILD) && cpack -G "DEB;RPM" >/dev/null && ls packages/*.deb packages/*.rpm

# The built packages unpacked into a throw-away root, their programs started from there.
package-test: package
	@scripts/test-package $(BUILD)/packages

test: unit-test package-test e2e-test

demo: build
	@scripts/demo $(BUILD) $(DEMO_PORT)

bench: build
	@scripts/bench $(BUILD)

fmt:
	@git ls-files '*.cpp' '*.hpp' '*.h' | xargs -r clang-format -i

clean:
	rm -rf build client/dist
