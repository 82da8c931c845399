#!/bin/sh
# run_as_user.sh PRIVATE_DEV_RUN PROGRAM [ARGUMENT...]
# Runs a test program as the user whose uid and gid LOGTOOL_TEST_USER
# holds, without supplementary groups, in the working directory, which is
# given to that user first. The program gets a /dev of its own that the
# user owns (PRIVATE_DEV_RUN, the built private_dev_run), so that its tests
# can receive the system log as root's do. Without LOGTOOL_TEST_USER, or
# when the caller is not root and so an ordinary user already, the program
# runs as it is.
set -eu
private_dev_run=$1
shift
if [ -z "${LOGTOOL_TEST_USER:-}" ] || [ "$(id -u)" != 0 ]; then
  exec "$@"
fi
chown "$LOGTOOL_TEST_USER:$LOGTOOL_TEST_USER" .
HOME=$PWD exec "$private_dev_run" --owner="$LOGTOOL_TEST_USER" \
  setpriv --reuid="$LOGTOOL_TEST_USER" --regid="$LOGTOOL_TEST_USER" --clear-groups "$@"
