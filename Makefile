# Korvane: `make run` starts the application, `make test` runs every test.
SHELL := /bin/bash
JOBS ?= $(shell scripts/cpus)

.PHONY: setup build build-asan build-fuzz web run test test-core test-asan test-web test-e2e test-fuzz fuzz bench package clean

setup:
	@scripts/install-deps

web: setup
	@if [ -f web/package.json ]; then cd web && npm run build; fi

build: setup web
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

build-asan: setup web
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)

run: build
	@scripts/run

test-core: build
	scripts/with-test-env ctest --preset default -j $(JOBS)

test-asan: build-asan
	scripts/with-test-env ctest --preset asan -j $(JOBS)

test-web: setup
	@if [ -f web/package.json ]; then scripts/test-web $(JOBS); fi

test-e2e: build
	@if [ -f e2e/run ]; then scripts/with-test-env e2e/run; fi

# The parsers' fuzz targets (clang-16 and libFuzzer): a few seconds each in `make test`,
# a minute each in `make fuzz`.
build-fuzz: setup
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	cmake --build build-fuzz -j $(JOBS)

test-fuzz: build-fuzz
	fuzz/run 5

fuzz: build-fuzz
	fuzz/run 60

# Every stage runs even when an earlier one failed, so one failure never hides the results of the
# others; the run fails at the end and names the stages that failed, and under them the tests each
# stage's log names as failed (each stage's whole output is kept in build/test-logs). The copy to the
# log is a process substitution, not a pipe, so a test's leftover process that keeps the output open
# cannot hold up the run; its last lines get five seconds to reach the log.
# Each stage has a time limit (minutes, its build included, on two cores; installing comes first), so one that hangs fails
# on its own and the stages after it still run.
TEST_STAGES := test-core:30 test-web:25 test-e2e:25 test-asan:35 test-fuzz:15
test: setup
	@failed=""; logs=build/test-logs; mkdir -p $$logs; \
	for entry in $(TEST_STAGES); do \
	  stage=$${entry%%:*}; minutes=$${entry##*:}; \
	  timeout -k 30 $${minutes}m $(MAKE) --no-print-directory $$stage > >(tee $$logs/$$stage.log) 2>&1; \
	  rc=$$?; copier=$$!; \
	  for _ in $$(seq 50); do kill -0 $$copier 2>/dev/null || break; sleep 0.1; done; \
	  if [ $$rc -eq 124 ] || [ $$rc -eq 137 ]; then \
	    echo "make test: $$stage did not finish within $$minutes minutes" | tee -a $$logs/$$stage.log >&2; \
	  fi; \
	  [ $$rc -eq 0 ] || failed="$$failed $$stage"; \
	done; \
	for stage in $$failed; do scripts/failure-summary $$stage $$logs/$$stage.log >&2; done; \
	if [ -n "$$failed" ]; then echo "make test: failed:$$failed" >&2; exit 1; fi; \
	echo "make test: every stage passed"

bench: build
	@for b in build/bench/*_bench; do [ -x "$$b" ] && "$$b"; done
	build/bench/korvane_peers
	scripts/with-test-env e2e/run bench/browser/search.bench.mjs bench/browser/startup.bench.mjs bench/browser/open-note.bench.mjs bench/browser/costly-notes.bench.mjs bench/browser/typing.bench.mjs bench/browser/paste.bench.mjs bench/browser/heap.bench.mjs
	bench/idle_window.sh build/korvane build/bench/korvane_bare_webview build/bench/idle-vault-10k 240 60 3

package: build
	cd build && cpack

clean:
	rm -rf build build-asan build-fuzz generated web/dist
