# The two entry points of the README; the work is done by the scripts in tools/.
.PHONY: run test

# Build the release program and run it on examples/messages.gls in build/run/.
run:
	@bash tools/run.sh

# Build and run every test under the release and asan presets.
test:
	@bash tools/test.sh
