# Two set-up commands: `make run` builds and starts Kestavo, `make test` builds and runs every test.
# Both install what is missing first (scripts/install-deps).
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
# A newer Node.js than the system's, when scripts/install-deps had to fetch one.
export PATH := $(CURDIR)/.tools/node/bin:$(PATH)

.PHONY: run test build bench accuracy deps clean

deps:
	@scripts/install-deps

# scripts/configure configures a build folder only when its settings are not those already.
build: deps
	@scripts/configure $(RELEASE) -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF
	@cmake --build $(RELEASE) -j $(JOBS)

run: build
	$(RELEASE)/kestavo $(ARGS)

# Tests build optimised, with debugging information, AddressSanitizer and UndefinedBehaviorSanitizer
# and the test hooks: the warnings only the optimiser finds are seen, and the tests run faster.
test: deps
	@scripts/configure $(TEST) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVX_SANITIZE=ON -DKVX_TEST_HOOKS=ON -DKVX_BUILD_BENCH=ON
	@cmake --build $(TEST) -j $(JOBS)
	@cd $(TEST) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Every benchmark program in turn; a program that fails or has a benchmark report an error makes
# the run fail once all have run. Those that look at a display start a virtual one of their own.
bench: deps
	@scripts/configure build/bench -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF -DKVX_BUILD_BENCH=ON
	@cmake --build build/bench -j $(JOBS)
	@failed=; for b in build/bench/bench/bench_*; do \
	  echo "== $$b"; \
	  { $$b; echo $$? >build/bench/status; } | tee build/bench/output; \
	  if [ "$$(cat build/bench/status)" != 0 ] || grep -q "ERROR OCCURRED" build/bench/output; then failed="$$failed $${b##*/}"; fi; \
	done; \
	if [ -n "$$failed" ]; then echo "make bench: failed:$$failed"; exit 1; fi

# Real OCR over every generated test page, every size, face and variant (Release, $(JOBS) engines
# at once): prints the accuracy tables, of the words and of the page readers. ARGS narrows the
# words' matrix (page_accuracy --help), READER_ARGS the readers' (reader_accuracy --help).
accuracy: deps
	@scripts/configure build/bench -DCMAKE_BUILD_TYPE=Release -DKVX_BUILD_TESTS=OFF -DKVX_BUILD_BENCH=ON
	@cmake --build build/bench -j $(JOBS) --target page_accuracy reader_accuracy
	build/bench/page_accuracy --jobs $(JOBS) $(ARGS)
	build/bench/reader_accuracy --jobs $(JOBS) $(READER_ARGS)

clean:
	rm -rf build
