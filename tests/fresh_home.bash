# Sourced by the display wrappers: a fresh, empty home and configuration folder for the test,
# so that what the app remembers between runs (the dialogs' folders) never leaks from one test
# into another or into the developer's own home. The wrapper removes "$fresh_home" at exit.
fresh_home=$(mktemp -d /tmp/quorvex-home-XXXXXX)
mkdir -p "$fresh_home/home"
export HOME="$fresh_home/home" XDG_CONFIG_HOME="$fresh_home/config"
unset XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
# Settings (GTK's file chooser keeps some) in a key file of that folder: the tests have no session
# bus, so no dconf, which would warn on every write.
export GSETTINGS_BACKEND=keyfile
