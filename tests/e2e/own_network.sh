#!/bin/sh
# Runs a command in a network namespace of its own, with its loopback up: the command has a port 8080
# and every 127.0.0.x address to itself, so end-to-end tests run this way go side by side and never
# meet the servers of other tests or other checkouts. Needs the right to make a network namespace
# (root, as in CI); ctest runs the tests this way only when configure found that it has it.
#   tests/e2e/own_network.sh /usr/bin/python3 tests/e2e/test_x.py build/release/voskel-server
set -eu
export VOSKEL_E2E_OWN_NETWORK=1
exec unshare -n sh -c 'ip link set lo up && exec "$@"' own_network "$@"
